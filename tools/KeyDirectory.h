#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace store
{
class Cursor;
}

namespace tool
{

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
    std::uint32_t next(std::uint32_t slot) const { return m_equalKeys ? m_next[slot] : None; }

    // Text number `which` of textFields, as Cursor::text reads it.
    std::string_view text(std::uint32_t slot, std::size_t which) const
    {
        const char* p = m_bytes.data() + m_starts[slot];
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
    std::string m_bytes;
    std::vector<std::uint32_t> m_starts; // by slot, where its bytes start
    std::vector<std::int64_t> m_records;
    std::vector<std::uint32_t> m_next;
    // A bucket holds the whole hash and where the slot's bytes start, so that most look-ups
    // touch one cache line of buckets and one of bytes.
    struct Bucket {
        std::uint32_t slot = None; // None: empty
        std::uint32_t start = 0;
        std::uint64_t hash = 0;
    };
    std::vector<Bucket> m_buckets;
    std::uint64_t m_mask = 0;
    bool m_equalKeys = false;
    mutable Probe m_scratch; // of find(key)
};

} // namespace tool
