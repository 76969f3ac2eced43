/*
 * Reads table rows through a cursor into a small ring, so that the artist look-ups of several rows
 * are under way at once. A row's keys are probed when it is read, advanced about eight rows later
 * and handed to the caller some sixteen rows after the read, still in the order read. One entry
 * point walks the whole table on the calling thread; the other splits it into shares on several
 * threads and falls back to a single walk when no shares can be placed.
 */
#include "RowWalk.h"

#include "TableWalk.h"

#include "store/Cursor.h"
#include "store/IndexSort.h"

#include <algorithm>

namespace tool
{

// All six fields must be in the table, even those a walk is not asked to read: fieldNumber throws
// a StoreError for a missing one, before any row is read.
RowFieldNumbers::RowFieldNumbers(const store::Cursor& rows)
    : compKey(fieldNumber(rows, CompKey)), bandKeys{fieldNumber(rows, RowBandKeys[0]),
                                                    fieldNumber(rows, RowBandKeys[1]),
                                                    fieldNumber(rows, RowBandKeys[2])},
      cols{fieldNumber(rows, RowCols[0]), fieldNumber(rows, RowCols[1])}
{
}

namespace
{

// The walk from where the cursor stands up to the first record past(record) says is not its
// own; `tracks`, when given, gets each row's tracks as they are read.
template <typename Past, typename Each, typename Advanced>
void walkRange(store::Cursor& rows, const RowFieldNumbers& n, const KeyDirectory& artists,
               RowFields fields, TracksByRecord* tracks, const Past& past, const Each& each,
               const Advanced& advanced)
{
    constexpr std::size_t Ahead = 16;
    // Row r sits in slot r % 16 and slots are reused, so a row passed to `each` or `advanced`
    // keeps its values only until the slot is refilled; a callback must copy what it wants to
    // keep.
    std::array<WalkedRow, Ahead> ring;
    std::size_t read = 0, done = 0;
    for (; !rows.eof(); rows.moveNext()) {
        const std::int64_t record = rows.recordNumber();
        if (past(record))
            break;
        if (read - done == Ahead)
            each(ring[done++ % Ahead]);
        WalkedRow& row = ring[read++ % Ahead];
        row.record = record;
        row.compKey.clear();
        if (fields.compKey)
            rows.appendText(n.compKey, row.compKey);
        for (std::size_t p = 0; p < 3; ++p) {
            row.keys[p].clear();
            rows.appendText(n.bandKeys[p], row.keys[p]);
            row.named[p] = !blank(row.keys[p]);
            // A blank key is not probed, and its probe still holds what an earlier row left in the
            // slot, so `named` must be tested before a probe is used.
            if (row.named[p])
                artists.probe(row.keys[p], row.probes[p]);
        }
        for (std::size_t p = 0; p < 2; ++p) {
            row.cols[p].clear();
            if (fields.cols)
                rows.appendText(n.cols[p], row.cols[p]);
        }
        row.tracks = fields.tracks || tracks ? rows.field(RowTracks) : store::Value();
        if (tracks)
            tracks->add(record, row.tracks);
        if (read > Ahead / 2) { // half way: the buckets are in, the records' bytes asked for
            // With nine rows read, (9 - 1 - 8) % 16 picks row 0; each later read advances the row
            // eight before it.
            WalkedRow& half = ring[(read - 1 - Ahead / 2) % Ahead];
            for (std::size_t p = 0; p < 3; ++p)
                if (half.named[p])
                    artists.advance(half.probes[p]);
            advanced(half);
        }
    }
    // The last rows: their bytes asked for together, then handed on.
    for (std::size_t r = std::max(done, read > Ahead / 2 ? read - Ahead / 2 : 0); r < read; ++r) {
        // After 20 rows the loop has advanced rows 0 to 11, so r runs from 12 to 19; after 5 rows
        // it has advanced none, and r starts at 0.
        for (std::size_t p = 0; p < 3; ++p)
            if (ring[r % Ahead].named[p])
                artists.advance(ring[r % Ahead].probes[p]);
        advanced(ring[r % Ahead]);
    }
    while (done < read)
        each(ring[done++ % Ahead]);
}

} // namespace

void walkRowsInRecordOrder(store::Cursor& rows, const KeyDirectory& artists, RowFields fields,
                           const std::function<void(const WalkedRow&)>& each,
                           const std::function<void(const WalkedRow&)>& advanced)
{
    rows.setIndex("");
    const RowFieldNumbers n(rows);
    walkRange(
        rows, n, artists, fields, nullptr, [](std::int64_t) { return false; }, each,
        [&advanced](const WalkedRow& row) {
            // Calling an empty std::function would throw, and `advanced` is empty when the caller
            // gave none.
            if (advanced)
                advanced(row);
        });
}

std::string TracksByRecord::text(std::int64_t record) const
{
    if (isNumber(record))
        return store::formatNumber(number(record));
    if (record >= std::ssize(m_kinds) || m_kinds[static_cast<std::size_t>(record)] != Other)
        return {};
    // The binary search needs m_others in ascending record order, which holds as long as add is
    // called in that order.
    const auto at = std::lower_bound(
        m_others.begin(), m_others.end(), record,
        [](const std::pair<std::int64_t, std::string>& o, std::int64_t r) { return o.first < r; });
    return at != m_others.end() && at->first == record ? at->second : std::string();
}

void TracksByRecord::add(std::int64_t record, const store::Value& value)
{
    const auto r = static_cast<std::size_t>(record);
    if (r >= m_kinds.size()) {
        m_kinds.resize(r + 1, Null);
        m_numbers.resize(r + 1, 0);
    }
    if (value.isNumber()) {
        m_kinds[r] = Number;
        m_numbers[r] = value.number();
    } else if (!value.isNull()) {
        m_kinds[r] = Other;
        m_others.emplace_back(record, value.toText());
    }
}

void walkRowsInShares(store::Cursor& rows, const OpenCursor& open, const KeyDirectory& artists,
                      RowFields fields, const std::function<void(unsigned)>& shares,
                      const std::function<void(unsigned, const WalkedRow&)>& each,
                      TracksByRecord* tracks, const std::function<void()>& beside)
{
    rows.setIndex("");
    const RowFieldNumbers n(rows);
    std::vector<std::size_t> read(n.bandKeys.begin(), n.bandKeys.end());
    if (fields.compKey)
        read.push_back(n.compKey);
    if (fields.cols)
        read.insert(read.end(), n.cols.begin(), n.cols.end());
    fields.tracks = false;
    const auto placed = RecordShares::place(rows, open, read);
    const auto none = [](const WalkedRow&) {};
    if (!placed) {
        shares(1);
        walkRange(
            rows, n, artists, fields, tracks, [](std::int64_t) { return false; },
            [&each](const WalkedRow& row) { each(0, row); }, none);
        if (beside)
            beside();
        return;
    }
    const unsigned count = placed->count();
    shares(count);
    // The tracks on a thread of their own, in record order.
    std::unique_ptr<store::Cursor> numbers;
    if (tracks) {
        // One thread alone calls add, because it grows the vectors without a lock.
        numbers = open();
        numbers->setIndex("");
    }
    const unsigned numbersThread = tracks ? count : 0;
    // With 4 shares, tracks and `beside`, the shares are threads 0 to 3, the tracks 4 and `beside`
    // 5, six in all; without tracks `beside` is 4.
    const unsigned besideThread = count + (tracks ? 1 : 0);
    store::indexsort::onThreads(besideThread + (beside ? 1 : 0), [&](unsigned k) {
        // numbersThread is 0 when there are no tracks, so `tracks` is tested too, or share 0 would
        // be taken for it.
        if (tracks && k == numbersThread) {
            for (; !numbers->eof(); numbers->moveNext())
                tracks->add(numbers->recordNumber(), numbers->field(RowTracks));
            return;
        }
        if (beside && k == besideThread) {
            beside();
            return;
        }
        walkRange(
            placed->cursor(k), n, artists, fields, nullptr,
            [&](std::int64_t record) { return placed->past(k, record); },
            [&each, k](const WalkedRow& row) { each(k, row); }, none);
    });
}

} // namespace tool
