#pragma once

#include "FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace store
{

// A table's records in one block of address space reserved well beyond its size: an append
// writes into pages already reserved, so the first append after a load costs what any other
// does, and outgrowing the reservation moves page tables (mremap), never the bytes, so memory
// never holds two copies. Only pages written to take memory; huge pages where the system offers
// them, since a million records walked in index order would otherwise spend their time on page
// tables. New bytes are left as they are: records are read over them straight away.
//
// Or the records are the file's own pages, mapped copy-on-write (mapped()): no copy and no new
// memory until a page is written; growing such bytes first copies them into a block of their own.
class RecordBytes
{
public:
    RecordBytes() = default;
    explicit RecordBytes(std::size_t bytes) { resize(bytes); }
    RecordBytes(RecordBytes&& other) noexcept { swap(other); }
    // `bytes` of the file from `offset` on, mapped; empty (size 0, not mapped) when the file
    // cannot be mapped.
    static RecordBytes mapped(File& file, std::uint64_t offset, std::size_t bytes);
    bool isMapped() const { return m_mapping != nullptr; }
    RecordBytes& operator=(RecordBytes&& other) noexcept
    {
        RecordBytes(std::move(other)).swap(*this);
        return *this;
    }
    RecordBytes(const RecordBytes&) = delete;
    RecordBytes& operator=(const RecordBytes&) = delete;
    ~RecordBytes();

    char* data() { return m_p; }
    const char* data() const { return m_p; }
    std::size_t size() const { return m_size; }
    void resize(std::size_t bytes);
    void append(const char* p, std::size_t n);
    bool sameBytes(const RecordBytes& other) const;
    void swap(RecordBytes& other) noexcept;

private:
    void reserve(std::size_t bytes);
    void copyOut(); // a mapping's bytes into a block of their own
    char* m_p = nullptr;
    char* m_mapping = nullptr; // of a mapped file: where the mapping starts, and its length
    std::size_t m_mappingLength = 0;
    std::size_t m_size = 0;
    std::size_t m_reserved = 0;
};

// Reads the records at offset into the bytes (as many as they hold room for), in pieces of
// ReadPiece bytes; a piece of nothing but zero bytes (a hole of a sparse file) gives its memory
// back, so such a table costs memory only for the records that hold data. With more than one
// thread the threads take the pieces in turn, each into its own stretch of the bytes, so that the
// system hands out and clears their pages side by side. Answers the bytes read: what one read
// from the start would have read, up to the first piece the file ended in; a failure is the one a
// single read would have met first.
std::size_t readRecords(File& file, std::uint64_t offset, RecordBytes& data, unsigned threads = 1);

inline constexpr std::size_t ReadPiece = std::size_t(2) << 20;

// The threads a read of that many records in these bytes is given: as many as the index sort
// takes for them (indexsort::threadsFor), no more than the read has pieces.
unsigned readThreadsFor(std::int64_t records, std::size_t bytes);

// What the deletion flags of loaded records say.
struct RecordFlags {
    std::int64_t count = 0; // the records before an end-of-file marker; all when none stands
    bool endMarker = false; // one stands where record `count` should begin
    std::int64_t live = 0;  // of those, live ones (an unknown flag made live)
    std::int64_t holes = 0; // nothing but zero bytes, as a hole of a sparse file reads
    bool oddFlags = false;  // some flag was neither live nor deleted: made live
};

// Looks at the flags of `count` records of `length` bytes each, by `threads` threads in shares of
// consecutive records; an unknown flag (not live, deleted, a hole or the end) is made live.
RecordFlags readFlags(char* data, std::int64_t count, std::size_t length, unsigned threads);

// readRecords, and readFlags over the records of `length` bytes it read: each thread looks at the
// records of each piece it read while their bytes are still in its cache, the caller at those
// across two pieces. `count` is the whole records read, up to an end-of-file marker.
RecordFlags readRecordsAndFlags(File& file, std::uint64_t offset, RecordBytes& data,
                                std::size_t length, unsigned threads);

// Whether the bytes are all zero, as a hole of a sparse file reads.
bool allZero(const char* p, std::size_t n);

} // namespace store
