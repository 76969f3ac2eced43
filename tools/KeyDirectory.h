#pragma once

#include "store/RecordBytes.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace store
{
class Cursor;
}

namespace tool
{

// An array of plain values in memory the system may back with huge pages (store::RecordBytes):
// a table looked up at random all over costs a cache miss a look-up, not a page walk as well.
template <typename T> class BigArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    void assign(std::size_t n, const T& value)
    {
        m_bytes.resize(n * sizeof(T));
        m_size = n;
        std::uninitialized_fill_n(data(), n, value);
    }
    void push_back(const T& value)
    {
        m_bytes.resize((m_size + 1) * sizeof(T));
        ::new (static_cast<void*>(data() + m_size)) T(value);
        ++m_size;
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return reinterpret_cast<T*>(m_bytes.data()); }
    const T* data() const { return reinterpret_cast<const T*>(m_bytes.data()); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    const T& back() const { return data()[m_size - 1]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }

private:
    store::RecordBytes m_bytes;
    std::size_t m_size = 0;
};

// A table's live records by key, read in one walk in record order: each key is found by a hash
// of what identifies it in the index's order (Collation.h), so a look-up costs about one cache
// miss, and the texts the caller asked for are decoded once, into one buffer. Records are
// numbered in the order the walk met them ("slots"); keys the index holds equal are chained in
// record order, which is the order the index keeps them in.
class KeyDirectory
{
public:
    static constexpr std::uint32_t None = 0xFFFFFFFF;

    // Walks the cursor's table in record order (the cursor is left at its end) and keeps the key
    // in field `keyField` and the texts of `textFields` (field numbers as fields() lists them);
    // `each`, when given, is called on every record kept, its slot in the order of the calls.
    KeyDirectory(store::Cursor& cursor, std::size_t keyField,
                 const std::vector<std::size_t>& textFields,
                 const std::function<void(const store::Cursor&)>& each = {});

    std::uint32_t size() const { return static_cast<std::uint32_t>(m_records.size()); }
    bool hasEqualKeys() const { return m_equalKeys; }

    // The first slot whose key the index holds equal to `key` (UTF-8), or None; next() the
    // following ones.
    std::uint32_t find(std::string_view key) const;

    // A look-up in steps, so that a walk can ask for the memory of some keys ahead of reading
    // it: probe() starts it (the bucket's memory), advance() some keys later finds the bucket
    // and asks for the record's bytes, find() ends it.
    struct Probe {
        std::string identity;
        std::uint64_t hash = 0;
        std::uint64_t bucket = 0; // where the search stands
    };
    void probe(std::string_view key, Probe& probe) const;
    void advance(Probe& probe) const;
    std::uint32_t find(const Probe& probe) const;
    // As find(), and where the slot's bytes start, for textAt(): the bucket holds it, so that
    // reading the text costs no look-up of its own.
    std::uint32_t find(const Probe& probe, std::uint32_t& start) const;
    std::uint32_t next(std::uint32_t slot) const { return m_equalKeys ? m_next[slot] : None; }

    // Text number `which` of textFields, as Cursor::text reads it.
    std::string_view text(std::uint32_t slot, std::size_t which) const
    {
        return textAt(m_starts[slot], which);
    }
    std::string_view textAt(std::uint32_t start, std::size_t which) const
    {
        const char* p = m_bytes.data() + start;
        p += 1 + static_cast<unsigned char>(*p); // the identity
        for (std::size_t i = 0;; ++i) {
            std::uint16_t size;
            std::memcpy(&size, p, sizeof size);
            if (i == which)
                return {p + sizeof size, size};
            p += sizeof size + size;
        }
    }
    std::int64_t record(std::uint32_t slot) const { return m_records[slot]; }
    // For a walk over slots in an order of its own: where a slot's bytes start, then the bytes,
    // asked for ahead of text(). A slot of None asks for nothing.
    void prefetchStart(std::uint32_t slot) const
    {
        if (slot < m_starts.size())
            __builtin_prefetch(&m_starts[slot]);
    }
    void prefetchText(std::uint32_t slot) const
    {
        if (slot < m_starts.size())
            __builtin_prefetch(m_bytes.data() + m_starts[slot]);
    }

    // Slots in the order of the record numbers given (an index's order); a record not in the
    // directory is left out.
    std::vector<std::uint32_t> slotsOf(const std::vector<std::uint32_t>& records) const;

private:
    std::string_view identity(std::uint32_t slot) const
    {
        const char* p = m_bytes.data() + m_starts[slot];
        return {p + 1, static_cast<unsigned char>(*p)};
    }
    // Whether the bucket is empty or holds the identity; the search goes on past it otherwise.
    bool endsSearch(std::uint64_t bucket, std::string_view identity, std::uint64_t hash) const;
    void insert(std::uint32_t slot, std::uint64_t hash);

    // Per slot, one after another: the identity's size (a byte) and bytes, then each text's
    // size (two bytes) and bytes; a look-up that found its bucket reads one place.
    store::RecordBytes m_bytes;
    BigArray<std::uint32_t> m_starts; // by slot, where its bytes start
    std::vector<std::int64_t> m_records;
    BigArray<std::uint32_t> m_next;
    // A bucket holds the whole hash and where the slot's bytes start, so that most look-ups
    // touch one cache line of buckets and one of bytes.
    struct Bucket {
        std::uint32_t slot = None; // None: empty
        std::uint32_t start = 0;
        std::uint64_t hash = 0;
    };
    BigArray<Bucket> m_buckets;
    std::uint64_t m_mask = 0;
    bool m_equalKeys = false;
    mutable Probe m_scratch; // of find(key)
};

} // namespace tool
