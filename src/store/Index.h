#pragma once

#include "Schema.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace store
{

class TableData;

// Record numbers in index order, kept in blocks so that an insert or an erase moves a few
// thousand entries rather than the whole list. Reading writes nothing, so that threads may read
// one list at once.
class OrderList
{
public:
    // Its places point into its own blocks: a copy would read the original's. A move keeps the
    // blocks' memory, and with it the places.
    OrderList() = default;
    OrderList(const OrderList&) = delete;
    OrderList& operator=(const OrderList&) = delete;
    OrderList(OrderList&&) noexcept = default;
    OrderList& operator=(OrderList&&) noexcept = default;
    ~OrderList() = default;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint32_t operator[](std::size_t pos) const
    {
        // The block of the stretch's first entry, or the one after it: looked at here, without a
        // call.
        const Placed* p = &m_placed[m_stretchBlock[pos / Stretch]];
        if (pos - p->start >= p->size) {
            ++p;
            if (pos - p->start >= p->size)
                p = &m_placed[blockOnFrom(static_cast<std::size_t>(p - m_placed.data()), pos)];
        }
        return p->entries[pos - p->start];
    }
    void assign(const std::vector<std::uint32_t>& flat);
    std::vector<std::uint32_t> toVector() const;
    // The entries at [from, to) into `out`, replacing what it held.
    void copyRange(std::size_t from, std::size_t to, std::vector<std::uint32_t>& out) const;
    void insert(std::size_t pos, std::uint32_t record);
    void erase(std::size_t pos);
    // Puts `with` in place of the entries at [lo, hi): one pass over the blocks it touches.
    void splice(std::size_t lo, std::size_t hi, const std::vector<std::uint32_t>& with);
    void clear() { assign({}); }

private:
    std::size_t blockOf(std::size_t pos) const; // pos == size() gives the last block
    std::size_t blockOnFrom(std::size_t b, std::size_t pos) const; // pos lies in b or after it
    void placeFrom(std::size_t b); // the places and stretches of block b and those after it
    static constexpr std::size_t BlockSize = 2048;
    // Positions in stretches of this many entries: most lie in one block, the rest in two.
    static constexpr std::size_t Stretch = BlockSize / 8;
    std::vector<std::vector<std::uint32_t>> m_blocks;
    // Where each block stands, all that a read looks at in one place: its entries, the position
    // of its first and their count.
    struct Placed {
        const std::uint32_t* entries;
        std::uint32_t start; // record numbers are 32 bits, and so are their places
        std::uint32_t size;
    };
    std::vector<Placed> m_placed;
    // For stretch k, the block holding position k * Stretch (the last block from size() on).
    std::vector<std::uint32_t> m_stretchBlock;
    std::size_t m_size = 0;
};

// An index kept in memory: record numbers of the live records in key order. Text keys compare
// by the order of Collation.h (accents beside their letters, letter case and trailing blanks
// ignored); equal keys keep record order, which is the order records were written.
class Index
{
public:
    Index(const IndexDef& def, int field) : m_def(&def), m_field(field) {}

    const IndexDef& def() const { return *m_def; }
    int field() const { return m_field; } // slot of the key field in the table's layout
    bool built() const { return m_built; }
    // False only when no two live records have equal keys; a delete never clears it.
    bool mayHoldEqualKeys() const { return m_equalKeys; }
    void invalidate();
    // From the cache file when it was saved for these very keys, else sorted anew.
    void build(TableData& table);
    void saveCache(TableData& table);

    const OrderList& order() const { return m_order; }
    // Position of the first entry not less than (key, record); record -1 puts it before all
    // records of that key.
    std::size_t lowerBound(const TableData& table, std::string_view key, std::int64_t record) const;
    // The same, for a (key, record) that every entry before `from` sorts before: searched from
    // there out, so that a walk of sorted keys reads only the stretch of the index it passes.
    std::size_t lowerBoundFrom(const TableData& table, std::string_view key, std::int64_t record,
                               std::size_t from) const;
    // The positions [first, last) of every entry with that key.
    std::pair<std::size_t, std::size_t> equalRange(const TableData& table,
                                                   std::string_view key) const;
    void insert(const TableData& table, std::int64_t record);
    // Inserts many records at once, none of them in the index yet: sorted by key first, each is
    // found from where the one before went in, so that the search stays in the stretch of the
    // index just read.
    void insertMany(const TableData& table, const std::vector<std::uint32_t>& records);
    void erase(const TableData& table, std::int64_t record, std::string_view oldKey);
    // Many records at once, in ascending order, each run of equal keys spliced once: taken out
    // while their bytes still hold the keys they are in the order by, put in once they hold
    // their new ones.
    void eraseRecords(const TableData& table, const std::vector<std::int64_t>& records);
    void insertRecords(const TableData& table, const std::vector<std::int64_t>& records);

    std::string_view keyOf(const TableData& table, std::int64_t record) const;

private:
    void sort(const TableData& table);
    std::string cachePath(const TableData& table) const;
    bool loadCache(TableData& table);
    // Equal keys known once the entry at `at`, of that key, has an equal neighbour.
    void noteEqualNeighbours(const TableData& table, std::size_t at, std::string_view key);

    const IndexDef* m_def;
    int m_field;
    bool m_built = false;
    bool m_equalKeys = false;
    // What the threads taking the key hash do beside it: mark each live record in `live` (record
    // r: bit r % 64 of word r / 64); each, once its slices are done, `after(t, threads)`; and
    // `apart()` on one thread more.
    struct KeyHashWork {
        unsigned threads = 0; // 0: sliceThreads; else the count the caller sized its parts by
        std::vector<std::uint64_t>* live = nullptr;
        std::function<void(unsigned, unsigned)> after;
        std::function<void()> apart;
    };
    std::uint64_t keyHash(const TableData& table, const KeyHashWork& work) const;
    std::uint64_t keyHash(const TableData& table) const;
    std::uint64_t m_cachedHash = 0;    // what the cache file on disk was saved for
    std::uint64_t m_cachedVersion = 0; // table version the file matches; 0 none
    OrderList m_order;
};

} // namespace store
