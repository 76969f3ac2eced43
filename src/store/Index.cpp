/*
 * Keeps a table's record numbers in the order of one field's key, equal keys by record number, and
 * finds places in it by binary search. OrderList holds the numbers in blocks, so an insertion
 * shifts one block's entries, and two side tables lead from a position to its block. Index keeps
 * no keys: it reads them from the table at each comparison, so table and order must change in
 * step. Changes to an index that is not built are ignored, since a build takes in the whole table;
 * a removal that does not find its record drops the order for a rebuild.
 */
#include "Index.h"

#include "Collation.h"
#include "IndexSort.h"
#include "Table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace store
{

// ---------------------------------------------------------------------------------------------
// OrderList

void OrderList::assign(const std::vector<std::uint32_t>& flat)
{
    // Blocks are filled to half, which leaves room for insertions before one must split. With a
    // BlockSize of 8, ten entries would make blocks of 4, 4 and 2.
    m_blocks.clear();
    for (std::size_t at = 0; at < flat.size(); at += BlockSize / 2) {
        const std::size_t end = std::min(flat.size(), at + BlockSize / 2);
        m_blocks.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(at),
                              flat.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // Even an empty list keeps one block, so that blockOf() has a last block to answer with.
    if (m_blocks.empty())
        m_blocks.emplace_back();
    // Set before placeFrom(), which works out the length of the stretch table from it.
    m_size = flat.size();
    placeFrom(0);
}

std::vector<std::uint32_t> OrderList::toVector() const
{
    std::vector<std::uint32_t> flat;
    flat.reserve(m_size);
    for (const auto& b : m_blocks)
        flat.insert(flat.end(), b.begin(), b.end());
    return flat;
}

void OrderList::copyRange(std::size_t from, std::size_t to, std::vector<std::uint32_t>& out) const
{
    out.clear();
    if (from >= to)
        return;
    out.reserve(to - from);
    // Only the first block can be entered midway; later ones are read from their start. With
    // blocks of four, copying 2 to 9 takes 2, then 4, then 1 entries. The end must not exceed the
    // list's size, or b would run past the last block.
    for (std::size_t pos = from, b = blockOf(from); pos < to; ++b) {
        const Placed& p = m_placed[b];
        const std::size_t begin = pos - p.start;
        const std::size_t count = std::min(p.size - begin, to - pos);
        out.insert(out.end(), p.entries + begin, p.entries + begin + count);
        pos += count;
    }
}

// Rebuilds both side tables from block b on, after blocks were added or removed; what they say of
// the blocks before b must still hold. m_placed gives each block's entries, start and size;
// m_stretchBlock[k] names the block that holds position k * Stretch.
void OrderList::placeFrom(std::size_t b)
{
    m_placed.resize(m_blocks.size());
    // With a Stretch of 4, ten entries need 3 places (0, 4 and 8). Eight entries need 3 as well,
    // the last for the position just past the end.
    m_stretchBlock.resize(m_size / Stretch + 1);
    std::size_t at = b == 0 ? 0 : m_placed[b - 1].start + m_placed[b - 1].size;
    // The stretches that start before it start in the blocks before.
    std::size_t k = (at + Stretch - 1) / Stretch;
    // Each block claims the stretches that start inside it. With a Stretch of 4 and at = 5, k
    // begins at 2; a block of 6 entries covers 5 to 10 and claims position 8 alone.
    for (; b < m_blocks.size(); ++b) {
        m_placed[b] = {m_blocks[b].data(), static_cast<std::uint32_t>(at),
                       static_cast<std::uint32_t>(m_blocks[b].size())};
        at += m_blocks[b].size();
        for (; k * Stretch < at; ++k)
            m_stretchBlock[k] = static_cast<std::uint32_t>(b);
    }
    // When the size is a multiple of Stretch, the last stretch starts just past the end, and the
    // last block stands in for it.
    for (; k < m_stretchBlock.size(); ++k)
        m_stretchBlock[k] = static_cast<std::uint32_t>(m_blocks.size() - 1);
}

// The position must lie after block b. Inserts and erases leave blocks of uneven length, so the
// block that starts a stretch need not hold all of it.
std::size_t OrderList::blockOnFrom(std::size_t b, std::size_t pos) const
{
    // Blocks shorter than a stretch are rare (erases leave them): a step or two, else a search.
    for (int step = 0; step < 2 && b + 1 < m_placed.size(); ++step) {
        ++b;
        if (pos - m_placed[b].start < m_placed[b].size)
            return b;
    }
    // Starts ascend, so the block wanted is the last that starts at or before pos: the one before
    // the first that starts later.
    const auto it =
        std::partition_point(m_placed.begin() + static_cast<std::ptrdiff_t>(b), m_placed.end(),
                             [pos](const Placed& p) { return p.start <= pos; });
    return static_cast<std::size_t>(it - m_placed.begin()) - 1;
}

std::size_t OrderList::blockOf(std::size_t pos) const
{
    // A position at the end belongs to the last block, which is what appending needs.
    if (pos >= m_size)
        return m_blocks.size() - 1;
    // The table gives the block where the stretch begins, and pos is there or later. With a
    // Stretch of 4 and blocks of 3 and 5 entries, position 3 is first looked for in block 0, where
    // 3 < 3 fails, and then found in block 1.
    const std::size_t b = m_stretchBlock[pos / Stretch];
    return pos - m_placed[b].start < m_placed[b].size ? b : blockOnFrom(b, pos);
}

void OrderList::insert(std::size_t pos, std::uint32_t record)
{
    // A list that was cleared may have no block at all; this gives it its empty one.
    if (m_blocks.empty())
        assign({});
    const std::size_t b = blockOf(pos);
    auto& block = m_blocks[b];
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(pos - m_placed[b].start), record);
    ++m_size;
    // A block one over the limit is cut in two: with a BlockSize of 8, nine entries become 4 and
    // 5. Inserting the new block may move the others within m_blocks, so the reference must not be
    // used after it.
    if (block.size() > BlockSize) {
        std::vector<std::uint32_t> upper(block.begin() + BlockSize / 2, block.end());
        block.resize(BlockSize / 2);
        m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(upper));
        return placeFrom(b);
    }
    // The insertion may have moved the block's entries to new memory, so the pointer is taken
    // afresh along with the size.
    m_placed[b] = {block.data(), m_placed[b].start, static_cast<std::uint32_t>(block.size())};
    // The blocks after it start one later: a stretch that began with one of them now begins with
    // the last entry of the block before.
    for (std::size_t c = b + 1; c < m_placed.size(); ++c)
        if ((m_placed[c].start++ & (Stretch - 1)) == 0)
            m_stretchBlock[(m_placed[c].start - 1) / Stretch] = static_cast<std::uint32_t>(c - 1);
    // Keeps the table at m_size / Stretch + 1 places: with a Stretch of 4, growing from 7 to 8
    // entries adds the third.
    if (m_size % Stretch == 0)
        m_stretchBlock.push_back(static_cast<std::uint32_t>(m_blocks.size() - 1));
}

// The position must be below the size; blockOf() would answer the last block for one past it.
void OrderList::erase(std::size_t pos)
{
    const std::size_t b = blockOf(pos);
    auto& block = m_blocks[b];
    block.erase(block.begin() + static_cast<std::ptrdiff_t>(pos - m_placed[b].start));
    --m_size;
    // An emptied block goes, unless it is the only one. If it was the last, b now lies past the
    // end, so the rebuild starts from the new last block.
    if (block.empty() && m_blocks.size() > 1) {
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(b));
        return placeFrom(std::min(b, m_blocks.size() - 1));
    }
    m_placed[b] = {block.data(), m_placed[b].start, static_cast<std::uint32_t>(block.size())};
    // The blocks after it start one earlier: a stretch may now begin with one of them.
    for (std::size_t c = b + 1; c < m_placed.size(); ++c)
        if ((--m_placed[c].start & (Stretch - 1)) == 0)
            m_stretchBlock[m_placed[c].start / Stretch] = static_cast<std::uint32_t>(c);
    // The opposite of the step in insert(): going from 8 to 7 entries with a Stretch of 4 takes
    // the third place away.
    if ((m_size + 1) % Stretch == 0)
        m_stretchBlock.pop_back();
}

// Replaces positions lo up to, not including, hi with the given entries, remaking only the blocks
// touched. Many changes in one place thus cost one rebuild of the side tables. With lo equal to hi
// it only inserts.
void OrderList::splice(std::size_t lo, std::size_t hi, const std::vector<std::uint32_t>& with)
{
    if (m_blocks.empty())
        assign({});
    const std::size_t b0 = blockOf(lo);
    // Asks for the last entry replaced, not for hi, which may already be the first of a block that
    // need not be touched.
    const std::size_t b1 = hi > lo ? blockOf(hi - 1) : b0;
    const std::size_t start = m_placed[b0].start;
    const auto& first = m_blocks[b0];
    const auto& last = m_blocks[b1];
    // Holds what stays of the first block, the new entries, and what stays of the last. With
    // blocks 1 2 3 and 4 5 6, lo 1, hi 5 and a new entry 9, it becomes 1 9 6.
    std::vector<std::uint32_t> flat;
    flat.reserve((lo - start) + with.size() + (m_placed[b1].start + last.size() - hi));
    flat.insert(flat.end(), first.begin(), first.begin() + static_cast<std::ptrdiff_t>(lo - start));
    flat.insert(flat.end(), with.begin(), with.end());
    flat.insert(flat.end(), last.begin() + static_cast<std::ptrdiff_t>(hi - m_placed[b1].start),
                last.end());
    std::vector<std::vector<std::uint32_t>> pieces;
    for (std::size_t at = 0; at < flat.size(); at += BlockSize / 2)
        pieces.emplace_back(
            flat.begin() + static_cast<std::ptrdiff_t>(at),
            flat.begin() + static_cast<std::ptrdiff_t>(std::min(flat.size(), at + BlockSize / 2)));
    // first and last refer to blocks removed here, so their entries had to be copied out before.
    m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(b0),
                   m_blocks.begin() + static_cast<std::ptrdiff_t>(b1 + 1));
    m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(b0),
                    std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    m_size = m_size - (hi - lo) + with.size();
    if (m_blocks.empty())
        m_blocks.emplace_back();
    placeFrom(std::min(b0, m_blocks.size() - 1));
}

// ---------------------------------------------------------------------------------------------
// Index

void Index::invalidate()
{
    // With m_built off, inserts and erases return at once. The flag for equal keys falls too, as
    // it speaks of an order that is gone.
    m_built = false;
    m_equalKeys = false;
    m_order.clear();
}

std::string_view Index::keyOf(const TableData& table, std::int64_t record) const
{
    return table.fieldBytes(record, m_field);
}

void Index::build(TableData& table)
{
    // A fresh sort is saved when the catalogue closes, not while the user waits for the list.
    if (!loadCache(table))
        sort(table);
}

void Index::sort(const TableData& table)
{
    // Order and equal-keys flag come from the same sort, so they agree; m_built is set only once
    // the order is in place.
    const indexsort::Sorted sorted =
        indexsort::sortRecords(table, m_field, indexsort::threadsFor(table.liveCount()));
    m_order.assign(sorted.order);
    m_built = true;
    m_equalKeys = sorted.equalKeys;
}

namespace
{
// First position whose entry is not less than the target, by the given comparison.
template <typename Less> std::size_t firstNotLess(const OrderList& order, Less less)
{
    // The test must hold for a front part of the order and for nothing after it. Entries before lo
    // pass it, those from hi on do not. With five entries of which three pass, mid is 2, 4, then
    // 3, and the answer is 3.
    std::size_t lo = 0, hi = order.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (less(order[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
} // namespace

std::size_t Index::lowerBound(const TableData& table, std::string_view key,
                              std::int64_t record) const
{
    return firstNotLess(m_order, [&](std::uint32_t r) {
        const int c = table.compareKey(keyOf(table, r), key);
        if (c != 0)
            return c < 0;
        // Equal keys are ordered by record number, which gives each record one definite place and
        // lets erase() find exactly that one among many equal keys.
        return static_cast<std::int64_t>(r) < record;
    });
}

// The table must already hold the record's new bytes, as the key is read from there, and the
// record must not be in the order yet.
void Index::insert(const TableData& table, std::int64_t record)
{
    if (!m_built)
        return;
    const std::string_view key = keyOf(table, record);
    const std::size_t at = lowerBound(table, key, record);
    m_order.insert(at, static_cast<std::uint32_t>(record));
    noteEqualNeighbours(table, at, key);
}

void Index::noteEqualNeighbours(const TableData& table, std::size_t at, std::string_view key)
{
    // Equal keys stand side by side, so looking at both neighbours is enough. Inserting only ever
    // raises the flag and erasing does not lower it, so true can outlast the last equal pair.
    if (!m_equalKeys &&
        ((at > 0 && table.compareKey(keyOf(table, m_order[at - 1]), key) == 0) ||
         (at + 1 < m_order.size() && table.compareKey(keyOf(table, m_order[at + 1]), key) == 0)))
        m_equalKeys = true;
}

namespace
{
// Only a hint to the processor: results are the same without it.
void prefetch(const char* bytes)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(bytes);
#else
    (void)bytes;
#endif
}
} // namespace

// Gives the same place as lowerBound(), provided every entry before from sorts before the record.
// It is quick when the place lies close to from.
std::size_t Index::lowerBoundFrom(const TableData& table, std::string_view key, std::int64_t record,
                                  std::size_t from) const
{
    auto less = [&](std::uint32_t r) {
        const int c = table.compareKey(keyOf(table, r), key);
        return c != 0 ? c < 0 : static_cast<std::int64_t>(r) < record;
    };
    const std::size_t size = m_order.size();
    // The records the gallop may look at lie all over the table: asked for together, they
    // arrive together.
    for (std::size_t ahead = 0; ahead < 64 && from + ahead < size; ahead = 2 * ahead + 1)
        prefetch(keyOf(table, m_order[from + ahead]).data());
    // Gallop while the place is near; past a few thousand entries halving all the rest is as
    // cheap.
    std::size_t lo = from, hi = from, step = 1;
    // Looks at from, then 1, 3, 7 and so on beyond it, the same entries prefetched above. If from
    // is 10 and the place is 15, entries 10, 11 and 13 are less and 17 is not, which leaves 14 to
    // 17 to halve. If even the one 4095 on is less, the whole rest is halved.
    for (int steps = 0; hi < size && less(m_order[hi]); ++steps) {
        lo = hi + 1;
        if (steps == 12) {
            hi = size;
            break;
        }
        hi += step;
        step *= 2;
    }
    // The last jump may have gone past the end.
    hi = std::min(hi, size);
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // Whichever half it goes on in, its middle record is on its way.
        if (mid > lo)
            prefetch(keyOf(table, m_order[lo + (mid - lo) / 2]).data());
        if (mid + 1 < hi)
            prefetch(keyOf(table, m_order[mid + 1 + (hi - mid - 1) / 2]).data());
        if (less(m_order[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Sorts the new records as the index does, then places them in one forward pass, each search
// starting where the last one ended. As with insert(), their bytes must already be in the table.
void Index::insertMany(const TableData& table, const std::vector<std::uint32_t>& records)
{
    if (!m_built)
        return;
    struct Entry {
        // The first bytes of the sort key, where most comparisons end ("The ..." takes eight).
        std::uint64_t chunk[2];
        std::uint32_t record;
    };
    std::vector<Entry> entries;
    entries.reserve(records.size());
    for (const std::uint32_t r : records) {
        const std::string_view key = keyOf(table, r);
        entries.push_back({{collation::keyChunk(table.codePage(), key, 0),
                            collation::keyChunk(table.codePage(), key, 8)},
                           r});
    }
    auto before = [&](const Entry& a, const Entry& b) {
        // Two whole numbers decide most pairs without touching the table; only keys alike in both
        // chunks are compared in full, and wholly equal ones by record number.
        if (a.chunk[0] != b.chunk[0])
            return a.chunk[0] < b.chunk[0];
        if (a.chunk[1] != b.chunk[1])
            return a.chunk[1] < b.chunk[1];
        const int c = table.compareKey(keyOf(table, a.record), keyOf(table, b.record));
        return c != 0 ? c < 0 : a.record < b.record;
    };
    // Keys handed out in order (the key index's) come sorted already.
    if (!std::is_sorted(entries.begin(), entries.end(), before))
        std::sort(entries.begin(), entries.end(), before);
    std::size_t from = 0; // every entry before it sorts before the records still to come
    for (const Entry& e : entries) {
        const std::string_view key = keyOf(table, e.record);
        const std::size_t lo = lowerBoundFrom(table, key, e.record, from);
        m_order.insert(lo, e.record);
        noteEqualNeighbours(table, lo, key);
        // The record now stands at lo and the next sorts after it: one placed at 5 lets the next
        // search start at 6.
        from = lo + 1;
    }
}

void Index::erase(const TableData& table, std::int64_t record, std::string_view oldKey)
{
    if (!m_built)
        return;
    // The record's bytes may already hold the new key, so search with the old one.
    const std::size_t at = firstNotLess(m_order, [&](std::uint32_t r) {
        // If record 7 went from "Ada" to "Zoe", its entry still stands among the "Ada" ones.
        // Reading it as "Ada" keeps the order sorted for the search; the other records' bytes must
        // match their places.
        const std::string_view k =
            static_cast<std::int64_t>(r) == record ? oldKey : keyOf(table, r);
        const int c = table.compareKey(k, oldKey);
        if (c != 0)
            return c < 0;
        return static_cast<std::int64_t>(r) < record;
    });
    if (at < m_order.size() && static_cast<std::int64_t>(m_order[at]) == record)
        m_order.erase(at);
    else
        invalidate(); // should not happen; rebuilding is always correct
}

namespace
{
// The records grouped by their key's bytes, each group in the order given.
std::vector<std::vector<std::int64_t>> byKey(const TableData& table, int field,
                                             const std::vector<std::int64_t>& records)
{
    std::vector<std::vector<std::int64_t>> groups;
    std::unordered_map<std::string_view, std::size_t> group;
    for (const std::int64_t r : records) {
        // A key seen before keeps its group number; a new one gets the next. The map's keys are
        // views, so the table's bytes must stay put meanwhile. Keys that differ in bytes but
        // compare equal form separate groups over the same run, handled one after the other.
        const auto [it, added] = group.emplace(table.fieldBytes(r, field), groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(r);
    }
    return groups;
}
} // namespace

std::pair<std::size_t, std::size_t> Index::equalRange(const TableData& table,
                                                      std::string_view key) const
{
    // Record numbers lie between -1 and the largest value, so the two searches land on the run's
    // first entry and just past its last. A key not present gives an empty range at the place
    // where it belongs.
    return {lowerBound(table, key, -1),
            lowerBound(table, key, std::numeric_limits<std::int64_t>::max())};
}

// The records must come in ascending order, and the table must still hold the keys they are filed
// under. Each group costs one splice instead of an erase per record.
void Index::eraseRecords(const TableData& table, const std::vector<std::int64_t>& records)
{
    if (!m_built)
        return;
    for (const auto& group : byKey(table, m_field, records)) {
        // Equal keys stand in record order, so a walk over the run finds the group in order.
        const std::string_view key = keyOf(table, group.front());
        const auto [lo, hi] = equalRange(table, key);
        std::vector<std::uint32_t> kept;
        // The smaller of the two is taken off, so the unsigned subtraction cannot wrap when the
        // group is larger than the run.
        kept.reserve(hi - lo - std::min(hi - lo, group.size()));
        std::size_t next = 0;
        // Both sides ascend, so one pass is enough: a run of 2 5 9 12 and a group of 5 12 leave 2
        // 9.
        for (std::size_t pos = lo; pos < hi; ++pos) {
            const std::uint32_t r = m_order[pos];
            if (next < group.size() && static_cast<std::int64_t>(r) == group[next])
                ++next;
            else
                kept.push_back(r);
        }
        // Some record was not in its run, or came out of order. Groups already removed do not
        // matter, as the whole order is dropped.
        if (next != group.size())
            return invalidate(); // should not happen; rebuilding is always correct
        m_order.splice(lo, hi, kept);
    }
}

// Merges each group into the run of its key. The records must ascend, be absent from the order,
// and already have their bytes in the table.
void Index::insertRecords(const TableData& table, const std::vector<std::int64_t>& records)
{
    if (!m_built)
        return;
    for (const auto& group : byKey(table, m_field, records)) {
        const std::string_view key = keyOf(table, group.front());
        const auto [lo, hi] = equalRange(table, key);
        std::vector<std::uint32_t> run;
        run.reserve(hi - lo + group.size());
        std::size_t next = 0;
        for (std::size_t pos = lo; pos < hi; ++pos) {
            const std::uint32_t r = m_order[pos];
            // Puts in the new records that come before r: a run of 2 9 and a group of 5 12 give 2
            // 5 9, and the loop after adds 12.
            for (; next < group.size() && group[next] < static_cast<std::int64_t>(r); ++next)
                run.push_back(static_cast<std::uint32_t>(group[next]));
            run.push_back(r);
        }
        for (; next < group.size(); ++next)
            run.push_back(static_cast<std::uint32_t>(group[next]));
        // The whole run shares one key, so two entries in it already mean equal keys.
        m_equalKeys = m_equalKeys || run.size() > 1;
        m_order.splice(lo, hi, run);
    }
}

} // namespace store
