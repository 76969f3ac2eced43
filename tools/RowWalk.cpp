#include "RowWalk.h"

#include "TableWalk.h"

#include "store/Cursor.h"

namespace tool
{

void walkRowsInRecordOrder(store::Cursor& rows, const KeyDirectory& artists, RowFields fields,
                           const std::function<void(const WalkedRow&)>& each,
                           const std::function<void(const WalkedRow&)>& advanced)
{
    rows.setIndex("");
    const std::size_t compKey = fieldNumber(rows, CompKey);
    std::array<std::size_t, 3> bandKeys{};
    for (std::size_t p = 0; p < 3; ++p)
        bandKeys[p] = fieldNumber(rows, RowBandKeys[p]);
    const std::array<std::size_t, 2> cols = {fieldNumber(rows, RowCols[0]),
                                             fieldNumber(rows, RowCols[1])};
    constexpr std::size_t Ahead = 16;
    std::array<WalkedRow, Ahead> ring;
    std::size_t read = 0, done = 0;
    for (; !rows.eof(); rows.moveNext()) {
        if (read - done == Ahead)
            each(ring[done++ % Ahead]);
        WalkedRow& row = ring[read++ % Ahead];
        row.compKey.clear();
        if (fields.compKey)
            rows.appendText(compKey, row.compKey);
        for (std::size_t p = 0; p < 3; ++p) {
            row.keys[p].clear();
            rows.appendText(bandKeys[p], row.keys[p]);
            row.named[p] = !blank(row.keys[p]);
            if (row.named[p])
                artists.probe(row.keys[p], row.probes[p]);
        }
        for (std::size_t p = 0; p < 2; ++p) {
            row.cols[p].clear();
            if (fields.cols)
                rows.appendText(cols[p], row.cols[p]);
        }
        row.tracks = fields.tracks ? rows.field(RowTracks) : store::Value();
        if (read > Ahead / 2) { // half way: the buckets are in, the records' bytes asked for
            WalkedRow& half = ring[(read - 1 - Ahead / 2) % Ahead];
            for (std::size_t p = 0; p < 3; ++p)
                if (half.named[p])
                    artists.advance(half.probes[p]);
            if (advanced)
                advanced(half);
        }
    }
    // The last rows: their bytes asked for together, then handed on.
    for (std::size_t r = std::max(done, read > Ahead / 2 ? read - Ahead / 2 : 0); r < read; ++r) {
        for (std::size_t p = 0; p < 3; ++p)
            if (ring[r % Ahead].named[p])
                artists.advance(ring[r % Ahead].probes[p]);
        if (advanced)
            advanced(ring[r % Ahead]);
    }
    while (done < read)
        each(ring[done++ % Ahead]);
}

} // namespace tool
