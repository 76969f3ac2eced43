#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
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

// An array of plain values in memory of its own, on the system's ordinary pages: a first touch
// of a huge page costs several times what the same bytes cost in ordinary pages on the machines
// measured, more than the page walks they spare the look-ups. New elements are not cleared.
template <typename T> class BigArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    void assign(std::size_t n, const T& value)
    {
        m_data = allocate(n);
        m_size = m_capacity = n;
        std::uninitialized_fill_n(data(), n, value);
    }
    void reserve(std::size_t n)
    {
        if (n > m_capacity)
            grow(n);
    }
    void push_back(const T& value)
    {
        if (m_size == m_capacity)
            grow(std::max<std::size_t>(16, 2 * m_capacity));
        ::new (static_cast<void*>(data() + m_size)) T(value);
        ++m_size;
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return reinterpret_cast<T*>(m_data.get()); }
    const T* data() const { return reinterpret_cast<const T*>(m_data.get()); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    const T& back() const { return data()[m_size - 1]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }

private:
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static std::unique_ptr<std::byte[]> allocate(std::size_t n)
    {
        return std::unique_ptr<std::byte[]>(new std::byte[n * sizeof(T)]);
    }
    void grow(std::size_t capacity)
    {
        auto bigger = allocate(capacity);
        if (m_size > 0)
            std::memcpy(bigger.get(), m_data.get(), m_size * sizeof(T));
        m_data = std::move(bigger);
        m_capacity = capacity;
    }
    std::unique_ptr<std::byte[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Another read-only cursor on a table, for one thread of a walk.
using OpenCursor = std::function<std::unique_ptr<store::Cursor>()>;

// A walk of a table in record order shared among a few threads: each share's records on a cursor
// of its own, placed on the calling thread where the share begins; the last share's is the
// caller's cursor, which the walk leaves at its end. Shares are numbered in record order, so
// that what each makes, joined in that order, is what one walk makes.
class RecordShares
{
public:
    // A thread for each processor, up to eight (FieldShares.h): the walks wait on memory more than
    // on the processors. Nothing (a walk on one thread) for a small table, a table in UTF-8 (whose
    // reads may note in the table the bytes they cannot read), `fields` that are not all text (a
    // number's read may note a bad value), or shares that could not be placed (the caller's cursor
    // then stands on its first record again).
    static std::optional<RecordShares> place(store::Cursor& cursor, const OpenCursor& open,
                                             const std::vector<std::size_t>& fields);

    unsigned count() const { return static_cast<unsigned>(m_begins.size() - 1); }
    store::Cursor& cursor(unsigned share) const
    {
        return share + 1 == count() ? *m_caller : *m_cursors[share];
    }
    // Whether record number `record` (reached on the share's cursor) is past the share.
    bool past(unsigned share, std::int64_t record) const { return record >= m_begins[share + 1]; }
    // About how many records the share holds, for the room to make.
    std::size_t expected(unsigned share) const;

private:
    store::Cursor* m_caller = nullptr;
    std::vector<std::unique_ptr<store::Cursor>> m_cursors; // of the shares but the last
    std::vector<std::int64_t> m_begins;                    // the last: past every record
    std::int64_t m_live = 0;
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

    using OpenCursor = tool::OpenCursor;
    // The same directory, a large table read by a few threads, each its share of the records in
    // record order on a cursor of its own, the shares joined in that order. A table in UTF-8
    // (whose bytes a read may find wanting, which the table notes) is read by one.
    KeyDirectory(store::Cursor& cursor, std::size_t keyField,
                 const std::vector<std::size_t>& textFields, const OpenCursor& open);

    std::uint32_t size() const { return static_cast<std::uint32_t>(m_records.size()); }
    bool hasEqualKeys() const { return !m_next.empty(); }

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
        // After advance(): the slot find() will most likely answer (None: none), so that the
        // caller can ask for memory of its own it keeps by slot.
        std::uint32_t slot = None;
    };
    void probe(std::string_view key, Probe& probe) const;
    void advance(Probe& probe) const;
    std::uint32_t find(const Probe& probe) const;
    // As find(), and where the slot's bytes start, for textAt(): the bucket holds it, so that
    // reading the text costs no look-up of its own.
    std::uint32_t find(const Probe& probe, std::uint32_t& start) const;
    std::uint32_t next(std::uint32_t slot) const { return m_next.empty() ? None : m_next[slot]; }

    // Text number `which` of textFields, as Cursor::text reads it.
    std::string_view text(std::uint32_t slot, std::size_t which) const
    {
        return textAt(m_starts[slot], which);
    }
    std::string_view textAt(std::uint32_t start, std::size_t which) const
    {
        const char* p = at(start);
        p += 1 + static_cast<unsigned char>(*p); // the identity
        for (std::size_t i = 0;; ++i) {
            std::uint16_t size;
            std::memcpy(&size, p, sizeof size);
            if (i == which)
                return {p + sizeof size, size};
            p += sizeof size + size;
        }
    }
    std::uint32_t start(std::uint32_t slot) const { return m_starts[slot]; }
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
            __builtin_prefetch(at(m_starts[slot]));
    }
    void prefetchAt(std::uint32_t start) const { __builtin_prefetch(at(start)); }

    // Slots in the order of the record numbers given (an index's order); a record not in the
    // directory is left out.
    std::vector<std::uint32_t> slotsOf(const std::vector<std::uint32_t>& records) const;

private:
    struct Part;
    void prepare(store::Cursor& cursor, std::size_t keyField,
                 const std::vector<std::size_t>& textFields);
    // Appends the current record's identity and texts to `bytes`; answers its identity's hash.
    static std::uint64_t appendRecord(const store::Cursor& cursor, std::size_t keyField,
                                      const std::vector<std::size_t>& textFields, std::string& key,
                                      std::string& bytes);
    void walk(store::Cursor& cursor, std::size_t keyField,
              const std::vector<std::size_t>& textFields,
              const std::function<void(const store::Cursor&)>& each);
    bool walkInShares(store::Cursor& cursor, std::size_t keyField,
                      const std::vector<std::size_t>& textFields, const OpenCursor& open);
    void insertAll(const std::uint64_t* hashes, std::uint32_t from, std::uint32_t to);
    // Whether the bucket is empty or holds the identity; the search goes on past it otherwise.
    bool endsSearch(std::uint64_t bucket, std::string_view identity, std::uint32_t tag) const;
    void insert(std::uint32_t slot, std::uint64_t hash);

    // Per slot, one after another: the identity's size (a byte) and bytes, then each text's
    // size (two bytes) and bytes; a look-up that found its bucket reads one place.
    std::string m_bytes; // room for all reserved at once: pages never written take no memory
    // A directory read in shares keeps each share's bytes where its thread wrote them: a start
    // names the block in its upper bits (m_shift on), the place in it below.
    std::vector<std::string> m_blocks;
    std::vector<const char*> m_bases; // of m_blocks
    unsigned m_shift = 32;
    std::size_t m_perRecord = 0; // the room a record's bytes most likely take
    std::size_t m_expected = 0;  // records
    const char* at(std::uint32_t start) const
    {
        if (m_bases.empty())
            return m_bytes.data() + start;
        return m_bases[start >> m_shift] + (start & ((std::uint32_t(1) << m_shift) - 1));
    }
    BigArray<std::uint32_t> m_starts; // by slot, where its bytes start
    BigArray<std::uint32_t> m_records;
    BigArray<std::uint32_t> m_next; // made at the first keys held equal
    // A bucket holds its slot, where the slot's bytes start and the upper half of the hash (the
    // lower picks the bucket), so that most look-ups touch one cache line of buckets and one of
    // bytes.
    struct Bucket {
        std::uint32_t start = None; // None: empty
        std::uint32_t slot = None;
        std::uint32_t tag = 0;
    };
    BigArray<Bucket> m_buckets;
    std::uint64_t m_mask = 0;
    mutable Probe m_scratch; // of find(key)
};

} // namespace tool
