#pragma once

#include <cstdint>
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

    // A look-up in two steps, so that a walk can ask for the bucket's memory some keys ahead of
    // reading it: probe() starts it, find() ends it.
    struct Probe {
        std::string identity;
        std::uint64_t hash = 0;
    };
    void probe(std::string_view key, Probe& probe) const;
    std::uint32_t find(const Probe& probe) const;
    std::uint32_t next(std::uint32_t slot) const { return m_equalKeys ? m_next[slot] : None; }

    // Text number `which` of textFields, as Cursor::text reads it.
    std::string_view text(std::uint32_t slot, std::size_t which) const
    {
        return piece(static_cast<std::size_t>(slot) * m_pieces + 1 + which);
    }
    std::int64_t record(std::uint32_t slot) const { return m_records[slot]; }

    // Slots in the order of the record numbers given (an index's order); a record not in the
    // directory is left out.
    std::vector<std::uint32_t> slotsOf(const std::vector<std::uint32_t>& records) const;

private:
    std::string_view piece(std::size_t p) const
    {
        return std::string_view(m_bytes).substr(m_starts[p], m_starts[p + 1] - m_starts[p]);
    }
    std::string_view identity(std::uint32_t slot) const
    {
        return piece(static_cast<std::size_t>(slot) * m_pieces);
    }
    // The bucket of the identity, or the empty one where it would go.
    std::size_t bucketOf(std::string_view identity, std::uint64_t hash) const;

    std::size_t m_pieces;                // identity, then the texts
    std::string m_bytes;                 // per slot its identity and texts, one after another
    std::vector<std::uint32_t> m_starts; // where each piece starts, and where the last ends
    std::vector<std::int64_t> m_records;
    std::vector<std::uint32_t> m_next;
    // A bucket holds a short identity itself, so that most look-ups touch one cache line.
    struct Bucket {
        std::uint32_t slot = None; // None: empty
        std::uint8_t size = 0;     // of the identity
        char inline_[11] = {};     // the identity, when it fits
    };
    static constexpr std::size_t InlineSize = sizeof(Bucket::inline_);
    bool matches(const Bucket& b, std::string_view identity) const;
    std::vector<Bucket> m_buckets;
    std::uint64_t m_mask = 0;
    bool m_equalKeys = false;
    mutable std::string m_scratch; // the identity of the key looked up
};

} // namespace tool
