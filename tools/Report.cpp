#include "Report.h"

#include "KeyDirectory.h"
#include "RowWalk.h"
#include "TableWalk.h"

#include "store/Catalogue.h"
#include "store/Collation.h"
#include "store/Conjunctions.h"
#include "store/Cursor.h"
#include "store/FieldShares.h"
#include "store/IndexSort.h"
#include "store/Schema.h"
#include "store/TextColumn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tool
{

namespace
{

namespace sc = store::schema;

std::string counted(std::int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

class Progress
{
public:
    Progress(ReportProgress report, std::int64_t total)
        : m_report(std::move(report)), m_total(total)
    {
    }
    void step()
    {
        if (m_report && (++m_done & 0xFFFF) == 0)
            m_report(m_done, m_total);
    }
    void stepBy(std::size_t n)
    {
        const std::int64_t before = m_done;
        m_done += static_cast<std::int64_t>(n);
        if (m_report && (before >> 16) != (m_done >> 16))
            m_report(m_done, m_total);
    }
    void finish()
    {
        if (m_report)
            m_report(m_total, m_total);
    }

private:
    ReportProgress m_report;
    std::int64_t m_total;
    std::int64_t m_done = 0;
};

void appendConjunction(std::string_view code, std::string& text)
{
    const int index = store::conjunctionIndex(code);
    if (index > 0) {
        text += store::Conjunctions[static_cast<std::size_t>(index)].word;
        return;
    }
    text += '[';
    text += code.empty() ? std::string_view("?") : code;
    text += ']';
}

void appendArtistRow(std::string_view shown1, std::string_view col1, std::string_view shown2,
                     std::string_view col2, std::string_view shown3, std::string& text)
{
    text += shown1;
    const auto join = [&](std::string_view code, std::string_view next) {
        if (next.empty())
            return;
        if (!text.empty())
            text += ' ';
        appendConjunction(code, text);
        text += ' ';
        text += next;
    };
    join(col1, shown2);
    join(col2, shown3);
}

// The artists by key, each with its name read once. Of artists whose keys the index holds
// equal, the first in name order is the one a row names, as a seek on the name order finds it.
class ArtistNames
{
public:
    ArtistNames(store::Cursor& bands, const KeyDirectory::OpenCursor& open)
        : m_directory(bands, fieldNumber(bands, BandKey), {fieldNumber(bands, BandName)}, open)
    {
        if (!m_directory.hasEqualKeys())
            return;
        bands.setIndex(name(sc::bands::NameIndex));
        const auto byName = m_directory.slotsOf(bands.recordsInOrder());
        m_rank.assign(m_directory.size(), KeyDirectory::None);
        for (std::size_t r = 0; r < byName.size(); ++r)
            m_rank[byName[r]] = static_cast<std::uint32_t>(r);
    }
    const KeyDirectory& directory() const { return m_directory; }
    // Where the name of the artist with the probe's key starts (for nameAt()), or None when no
    // artist has it.
    std::uint32_t find(const KeyDirectory::Probe& p) const
    {
        std::uint32_t start = 0;
        std::uint32_t best = m_directory.find(p, start);
        if (best == KeyDirectory::None || m_rank.empty())
            return best == KeyDirectory::None ? KeyDirectory::None : start;
        for (auto s = m_directory.next(best); s != KeyDirectory::None; s = m_directory.next(s))
            if (m_rank[s] < m_rank[best])
                best = s;
        return m_directory.start(best);
    }
    std::string_view nameAt(std::uint32_t start) const { return m_directory.textAt(start, 0); }
    void prefetch(std::uint32_t start) const
    {
        if (start != KeyDirectory::None)
            m_directory.prefetchAt(start);
    }

private:
    KeyDirectory m_directory;
    std::vector<std::uint32_t> m_rank; // by slot, its place in name order; only with equal keys
};

// ---- compilations ------------------------------------------------------------------------------

// What a compilation's line shows of one of its rows, made in the walk of the rows while its
// artists' bytes are at hand, into one block: a header, then the artists' text. The tracks are
// read beside the walk, by the row's record number.
struct ShownRow {
    std::uint32_t compilation = 0; // the first slot of its key
    std::uint32_t record = 0;
    std::uint16_t artistsSize = 0;
};

// Bytes appended one after another in memory of their own; pages never written take none.
class ByteBlock
{
public:
    explicit ByteBlock(std::size_t capacity)
        : m_bytes(new char[std::max<std::size_t>(capacity, 64)]),
          m_capacity(std::max<std::size_t>(capacity, 64))
    {
    }
    std::size_t size() const { return m_size; }
    const char* at(std::size_t offset) const { return m_bytes.get() + offset; }
    void append(const void* p, std::size_t n)
    {
        if (m_size + n > m_capacity) {
            m_capacity = 2 * (m_size + n);
            std::unique_ptr<char[]> bigger(new char[m_capacity]);
            std::memcpy(bigger.get(), m_bytes.get(), m_size);
            m_bytes = std::move(bigger);
        }
        std::memcpy(m_bytes.get() + m_size, p, n);
        m_size += n;
    }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_capacity;
    std::size_t m_size = 0;
};

// What one share of the walk of the rows shows, in record order.
struct ShownShare {
    explicit ShownShare(std::size_t capacity) : block(capacity) {}
    ByteBlock block;
    std::vector<std::uint32_t> at; // where each row shown stands in the block
    // Rows of one compilation mostly follow one another: its key is looked up once for them.
    std::string lastKey;
    std::uint32_t lastCompilation = KeyDirectory::None;
    bool first = true;
    KeyDirectory::Probe probe;
    std::string artistsText;
    std::array<std::string, 3> missing;
};

void compilationsReport(store::Catalogue& db, const ReportRequest& rq, std::ostream& out)
{
    auto comps = openRead(db, sc::Comps);
    std::optional<ArtistNames> artists;
    {
        auto bands = openRead(db, sc::Bands);
        artists.emplace(*bands, [&db] { return openRead(db, sc::Bands); });
    }
    const std::size_t compKey = fieldNumber(*comps, CompKey);
    const std::size_t compName = fieldNumber(*comps, name(sc::comps::CompName));
    const std::string compYear = name(sc::comps::CompYear);
    const std::size_t compFmt = fieldNumber(*comps, name(sc::comps::CompFmt));
    const KeyDirectory compilations(*comps, compKey, {}, [&db] { return openRead(db, sc::Comps); });

    // The compilations in name order, their cells read once on one thread (where the table
    // notes a bad value, in that order) beside the walk of the rows, each with the first slot of
    // its key. The order is chosen here, on this thread: that brings the tables up to date.
    std::string cellBytes;
    std::vector<std::uint32_t> cellEnds;    // four a compilation
    std::vector<std::uint32_t> listedSlots; // of each, in name order
    comps->setIndex(name(sc::comps::NameIndex));
    const auto readCells = [&] {
        std::string key;
        KeyDirectory::Probe probe;
        for (; !comps->eof(); comps->moveNext()) {
            comps->appendText(compName, cellBytes);
            cellEnds.push_back(static_cast<std::uint32_t>(cellBytes.size()));
            comps->appendText(compKey, cellBytes);
            cellEnds.push_back(static_cast<std::uint32_t>(cellBytes.size()));
            key.assign(cellBytes, cellEnds[cellEnds.size() - 2],
                       cellBytes.size() - cellEnds[cellEnds.size() - 2]);
            cellBytes += comps->field(compYear).toText();
            cellEnds.push_back(static_cast<std::uint32_t>(cellBytes.size()));
            comps->appendText(compFmt, cellBytes);
            cellEnds.push_back(static_cast<std::uint32_t>(cellBytes.size()));
            if (cellBytes.size() >= 0xFFFFFFFF - 0x10000)
                throw store::StoreError("Table COMPS holds more text than one pass can show.");
            compilations.probe(key, probe);
            listedSlots.push_back(compilations.find(probe));
        }
    };

    // The rows that name a compilation, read in one walk in record order (in shares) and shown
    // as they are read; those of one key then gathered in record order, the order the index
    // keeps equal keys in, as the tracks window finds them.
    std::vector<ShownShare> shares;
    TracksByRecord tracks;
    auto table = openRead(db, sc::CompTrks);
    const auto count = static_cast<std::size_t>(table->recordCount());
    walkRowsInShares(
        *table, [&db] { return openRead(db, sc::CompTrks); }, artists->directory(),
        {true, true, false},
        [&](unsigned n) {
            for (unsigned k = 0; k < n; ++k)
                shares.emplace_back(count / n * 64); // a row takes about 50 bytes
        },
        [&](unsigned k, const WalkedRow& row) {
            ShownShare& share = shares[k];
            if (share.first || row.compKey != share.lastKey) {
                share.lastKey = row.compKey;
                compilations.probe(row.compKey, share.probe);
                share.lastCompilation = compilations.find(share.probe);
                share.first = false;
            }
            if (share.lastCompilation == KeyDirectory::None)
                return;
            // A key that names no artist is shown as missing.
            std::array<std::string_view, 3> names;
            for (std::size_t p = 0; p < 3; ++p) {
                if (!row.named[p])
                    continue;
                const std::uint32_t start = artists->find(row.probes[p]);
                if (start != KeyDirectory::None) {
                    names[p] = artists->nameAt(start);
                    continue;
                }
                share.missing[p] = "(missing artist ";
                share.missing[p] += trimmedRight(row.keys[p]);
                share.missing[p] += ')';
                names[p] = share.missing[p];
            }
            std::string& artistsText = share.artistsText;
            artistsText.clear();
            appendArtistRow(names[0], row.cols[0], names[1], row.cols[1], names[2], artistsText);
            if (artistsText.size() > 0xFFFF)
                throw store::StoreError("Table COMPTRKS holds a row too long to show.");
            ShownRow shown;
            shown.compilation = share.lastCompilation;
            shown.record = static_cast<std::uint32_t>(row.record);
            shown.artistsSize = static_cast<std::uint16_t>(artistsText.size());
            if (share.block.size() > 0xFFFFFFFF - 0x10000)
                throw store::StoreError("Table COMPTRKS holds more rows than one pass can show.");
            share.at.push_back(static_cast<std::uint32_t>(share.block.size()));
            share.block.append(&shown, sizeof shown);
            share.block.append(artistsText.data(), artistsText.size());
        },
        &tracks, readCells);
    table.reset();
    // By compilation (a counting sort over the shares in order, which keeps record order within
    // each).
    std::vector<std::uint32_t> starts(static_cast<std::size_t>(compilations.size()) + 1, 0);
    const auto compilationOf = [](const char* row) {
        ShownRow shown;
        std::memcpy(&shown, row, sizeof shown);
        return shown.compilation;
    };
    std::size_t shownRows = 0;
    for (const ShownShare& share : shares) {
        shownRows += share.at.size();
        for (const auto at : share.at)
            ++starts[compilationOf(share.block.at(at)) + 1];
    }
    for (std::size_t c = 1; c < starts.size(); ++c)
        starts[c] += starts[c - 1];
    BigArray<const char*> byCompilation;
    byCompilation.assign(shownRows, nullptr);
    {
        std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
        for (ShownShare& share : shares) {
            for (const auto at : share.at) {
                const char* row = share.block.at(at);
                byCompilation[fill[compilationOf(row)]++] = row;
            }
            std::vector<std::uint32_t>().swap(share.at);
        }
    }

    const ReportLayout layout{"Compilations",
                              rq.catalogueName,
                              rq.date,
                              {{"Name"}, {"Key"}, {"Year", true}, {"Format"}},
                              {{"Artists"}, {"Tracks", true}}};
    // The rows of each compilation in the order their lines come.
    std::vector<std::size_t> firstLine; // of each compilation in `lines`, and the end
    std::vector<const char*> lines;
    lines.reserve(byCompilation.size());
    for (const std::uint32_t c : listedSlots) {
        firstLine.push_back(lines.size());
        if (c != KeyDirectory::None)
            lines.insert(lines.end(), byCompilation.begin() + starts[c],
                         byCompilation.begin() + starts[c + 1]);
    }
    firstLine.push_back(lines.size());
    const std::size_t listed = firstLine.size() - 1;
    const auto cell = [&](std::size_t i, std::size_t j) {
        const std::size_t at = i * 4 + j;
        const std::size_t begin = at == 0 ? 0 : cellEnds[at - 1];
        return std::string_view(cellBytes).substr(begin, cellEnds[at] - begin);
    };
    // A share of the compilations, each with its rows' lines.
    const auto write = [&](ReportSheet& sheet, bool withDetails, std::size_t from, std::size_t to) {
        constexpr std::size_t Ahead = 16;
        std::string line, tracksText;
        for (std::size_t i = from; i < to; ++i) {
            sheet.record({cell(i, 0), cell(i, 1), cell(i, 2), cell(i, 3)});
            if (!withDetails)
                continue;
            for (std::size_t n = firstLine[i]; n < firstLine[i + 1]; ++n) {
                if (n + Ahead < firstLine[to]) { // the rows' bytes asked for some lines ahead
                    __builtin_prefetch(lines[n + Ahead]);
                    __builtin_prefetch(lines[n + Ahead] + 64);
                }
                const char* row = lines[n];
                ShownRow shown;
                std::memcpy(&shown, row, sizeof shown);
                const std::string_view artistsText(row + sizeof shown, shown.artistsSize);
                tracksText = tracks.text(shown.record);
                line.clear();
                if (sheet.showsDetailLines()) {
                    line.assign(artistsText.empty() ? std::string_view("(no artist)")
                                                    : artistsText);
                    line += " \xE2\x80\x94 ";
                    if (!tracks.isNumber(shown.record)) {
                        line += "no number of tracks";
                    } else {
                        line += tracksText;
                        line += tracks.number(shown.record) == 1 ? " track" : " tracks";
                    }
                }
                sheet.detail({artistsText, tracksText}, line);
            }
        }
    };
    const unsigned threads = store::indexsort::threadsFor(static_cast<std::int64_t>(lines.size()));
    writeSheet(rq.format, out, [&](ReportSheet& sheet, bool withDetails) {
        sheet.begin(layout);
        Progress progress(withDetails ? rq.progress : ReportProgress(),
                          static_cast<std::int64_t>(listed));
        writeInShares(
            sheet, listed, threads,
            [&](ReportSheet& s, std::size_t from, std::size_t to) {
                write(s, withDetails, from, to);
            },
            [&](std::size_t n) { progress.stepBy(n); });
        progress.finish();
        sheet.end({counted(static_cast<std::int64_t>(listed), "compilation", "compilations") +
                   ", " +
                   counted(static_cast<std::int64_t>(lines.size()), "artist row", "artist rows")});
    });
}

// ---- appearances and tracks --------------------------------------------------------------------

struct ArtistTotal {
    double value = 0;
    std::uint32_t rank = 0;                  // place in name order
    std::uint32_t slot = KeyDirectory::None; // in the directory
};

// Most first, ties in name order (totals stand in name order). Counts and track totals are
// whole numbers below 2^32 but for odd tables: those are sorted by a stable radix sort on
// their complement, two passes of 16 bits, a tenth of a comparison sort; any other goes the
// comparison's way.
void sortTotals(std::vector<ArtistTotal>& totals)
{
    std::uint32_t highest = 0;
    bool whole = true;
    for (const auto& t : totals) {
        whole = whole && t.value >= 0 && t.value <= 0xFFFFFFFF && t.value == std::floor(t.value);
        if (!whole)
            break;
        highest = std::max(highest, static_cast<std::uint32_t>(t.value));
    }
    if (!whole) {
        std::sort(totals.begin(), totals.end(), [](const ArtistTotal& a, const ArtistTotal& b) {
            return a.value != b.value ? a.value > b.value : a.rank < b.rank;
        });
        return;
    }
    const auto keyOf = [highest](const ArtistTotal& t) {
        return highest - static_cast<std::uint32_t>(t.value);
    };
    std::vector<ArtistTotal> other(totals.size());
    for (const int shift : {0, 16}) {
        if (shift > 0 && highest < 0x10000)
            break;
        std::vector<std::size_t> starts(1 << 16, 0);
        for (const auto& t : totals)
            ++starts[(keyOf(t) >> shift) & 0xFFFF];
        std::size_t at = 0;
        for (auto& s : starts)
            at += std::exchange(s, at);
        for (const auto& t : totals)
            other[starts[(keyOf(t) >> shift) & 0xFFFF]++] = t;
        totals.swap(other);
    }
}

// Per artist in name order: the compilations it appears on (each once), or the tracks of all
// rows that name it (each row once, whichever places it fills). One walk of the rows in record
// order; the artists are found by their keys and counted by slot, their names' order looked up
// once at the end. A compilation's rows need not stand together in the table: its artists are
// gathered by compilation before each is counted once.
std::vector<ArtistTotal> artistTotals(store::Catalogue& db, const KeyDirectory& artists,
                                      const std::vector<std::uint32_t>& rankOf, bool appearances,
                                      const ReportProgress& report)
{
    BigArray<double> values;
    values.assign(artists.size(), 0);
    std::optional<KeyDirectory> compilations;
    if (appearances) {
        auto comps = openRead(db, sc::Comps);
        compilations.emplace(*comps, fieldNumber(*comps, CompKey), std::vector<std::size_t>{},
                             [&db] { return openRead(db, sc::Comps); });
    }

    auto rows = openRead(db, sc::CompTrks);
    Progress progress(report, rows->recordCount());
    // Appearances: the compilation (the first slot of its key) and artist of each naming;
    // tracks: each artist a row names (once, whichever places it fills) and the row's record.
    struct Naming {
        std::uint32_t compilation, artist;
    };
    struct Counted {
        std::uint32_t record, artist;
    };
    struct Share {
        BigArray<Naming> namings;
        BigArray<Counted> counted;
        std::string lastKey;
        std::uint32_t lastCompilation = KeyDirectory::None;
        bool first = true;
        KeyDirectory::Probe probe;
        std::vector<std::uint32_t> rowSlots;
    };
    std::vector<Share> shares;
    unsigned shareCount = 1;
    TracksByRecord tracks;
    RowFields fields;
    fields.compKey = appearances;
    walkRowsInShares(
        *rows, [&db] { return openRead(db, sc::CompTrks); }, artists, fields,
        [&](unsigned n) {
            shares.resize(n);
            shareCount = n;
        },
        [&](unsigned k, const WalkedRow& row) {
            if (k == 0) // the calling thread's share, about one in shareCount of the rows
                for (unsigned i = 0; i < shareCount; ++i)
                    progress.step();
            Share& share = shares[k];
            if (appearances) {
                // A key that names no compilation is no compilation to appear on. Rows of one
                // compilation mostly follow one another: its key is looked up once for them.
                if (share.first || row.compKey != share.lastKey) {
                    share.lastKey = row.compKey;
                    compilations->probe(row.compKey, share.probe);
                    share.lastCompilation = compilations->find(share.probe);
                    share.first = false;
                }
                if (share.lastCompilation == KeyDirectory::None)
                    return;
                for (std::size_t p = 0; p < 3; ++p)
                    if (row.named[p])
                        for (auto s = artists.find(row.probes[p]); s != KeyDirectory::None;
                             s = artists.next(s))
                            share.namings.push_back(Naming{share.lastCompilation, s});
                return;
            }
            std::vector<std::uint32_t>& rowSlots = share.rowSlots;
            rowSlots.clear();
            for (std::size_t p = 0; p < 3; ++p)
                if (row.named[p])
                    for (auto s = artists.find(row.probes[p]); s != KeyDirectory::None;
                         s = artists.next(s))
                        rowSlots.push_back(s);
            std::sort(rowSlots.begin(), rowSlots.end());
            rowSlots.erase(std::unique(rowSlots.begin(), rowSlots.end()), rowSlots.end());
            for (const auto s : rowSlots)
                share.counted.push_back(Counted{static_cast<std::uint32_t>(row.record), s});
        },
        appearances ? nullptr : &tracks);
    if (appearances) {
        // The namings by compilation (a counting sort over the shares in order), then each
        // artist once per compilation.
        std::vector<std::uint32_t> starts(static_cast<std::size_t>(compilations->size()) + 1, 0);
        std::size_t namings = 0;
        for (const Share& share : shares) {
            namings += share.namings.size();
            for (const auto& n : share.namings)
                ++starts[n.compilation + 1];
        }
        for (std::size_t c = 1; c < starts.size(); ++c)
            starts[c] += starts[c - 1];
        BigArray<std::uint32_t> byCompilation;
        byCompilation.assign(namings, 0);
        std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
        for (Share& share : shares) {
            for (const auto& n : share.namings)
                byCompilation[fill[n.compilation]++] = n.artist;
            share.namings = {};
        }
        BigArray<std::uint32_t> lastCounted;
        lastCounted.assign(artists.size(), KeyDirectory::None);
        for (std::uint32_t c = 0; c + 1 < starts.size(); ++c)
            for (std::uint32_t i = starts[c]; i < starts[c + 1]; ++i) {
                const std::uint32_t s = byCompilation[i];
                if (lastCounted[s] != c) {
                    lastCounted[s] = c;
                    values[s] += 1;
                }
            }
    } else {
        // Each row's tracks to its artists, in record order; the totals, all over memory,
        // asked for some rows ahead.
        constexpr std::size_t Ahead = 16;
        for (const Share& share : shares) {
            const std::size_t n = share.counted.size();
            for (std::size_t i = 0; i < n; ++i) {
                if (i + Ahead < n)
                    __builtin_prefetch(&values[share.counted[i + Ahead].artist]);
                const Counted& c = share.counted[i];
                if (tracks.isNumber(c.record))
                    values[c.artist] += tracks.number(c.record);
            }
        }
    }
    progress.finish();

    // An artist the name order does not hold (none should) is counted nowhere.
    std::vector<ArtistTotal> totals(values.size());
    for (std::uint32_t s = 0; s < values.size(); ++s)
        if (rankOf[s] < totals.size()) {
            totals[rankOf[s]].value = values[s];
            totals[rankOf[s]].slot = s;
        }
    for (std::size_t r = 0; r < totals.size(); ++r)
        totals[r].rank = static_cast<std::uint32_t>(r);
    sortTotals(totals);
    return totals;
}

void totalsReport(store::Catalogue& db, const ReportRequest& rq, std::ostream& out)
{
    const bool appearances = rq.kind == ReportKind::Appearances;
    auto bands = openRead(db, sc::Bands);
    const std::size_t bandKey = fieldNumber(*bands, BandKey);
    // Of each artist its name and key; a blank key is no key a row can name.
    const KeyDirectory artists(*bands, bandKey, {fieldNumber(*bands, BandName), bandKey},
                               [&db] { return openRead(db, sc::Bands); });
    bands->setIndex(name(sc::bands::NameIndex));
    const std::vector<std::uint32_t> byName = artists.slotsOf(bands->recordsInOrder());
    bands.reset();
    std::vector<std::uint32_t> rankOf(artists.size(), KeyDirectory::None);
    for (std::size_t r = 0; r < byName.size(); ++r)
        rankOf[byName[r]] = static_cast<std::uint32_t>(r);
    const auto totals = artistTotals(db, artists, rankOf, appearances, rq.progress);
    const std::string what = appearances ? "Compilations" : "Tracks";
    const ReportLayout layout{appearances ? "Artists by compilations" : "Artists by tracks",
                              rq.catalogueName,
                              rq.date,
                              {{"Artist"}, {"Key"}, {what, true}},
                              {}};
    std::int64_t count = 0;
    for (const auto& t : totals)
        count += t.rank < byName.size() ? 1 : 0;
    // The lines read the artists all over memory: as many threads as the walks, which wait on it.
    const unsigned threads = store::shareThreadsFor(static_cast<std::int64_t>(totals.size()));
    writeSheet(rq.format, out, [&](ReportSheet& sheet, bool withDetails) {
        sheet.begin(layout);
        if (!withDetails) {
            // Measuring: the widths are the same in any order, so the names and keys are read
            // in the directory's order, which streams, rather than in the totals' order, all
            // over memory; the totals after them.
            writeInShares(sheet, artists.size(), threads,
                          [&](ReportSheet& s, std::size_t from, std::size_t to) {
                              for (std::size_t slot = from; slot < to; ++slot)
                                  if (rankOf[slot] < byName.size())
                                      s.record({artists.text(static_cast<std::uint32_t>(slot), 0),
                                                artists.text(static_cast<std::uint32_t>(slot), 1),
                                                {}});
                          });
            writeInShares(sheet, totals.size(), threads,
                          [&](ReportSheet& s, std::size_t from, std::size_t to) {
                              for (std::size_t i = from; i < to; ++i)
                                  if (totals[i].rank < byName.size())
                                      s.record({{}, {}, store::formatNumber(totals[i].value)});
                          });
            sheet.end({counted(count, "artist", "artists")});
            return;
        }
        std::vector<ReportBar> bars;
        for (const auto& t : totals) {
            if (bars.size() == 20 || t.value <= 0)
                break;
            if (t.rank < byName.size())
                bars.push_back({std::string(artists.text(byName[t.rank], 0)), t.value});
        }
        sheet.chart(appearances ? "Top 20 artists by compilations" : "Top 20 artists by tracks",
                    bars);
        // The artists stand in their totals' order, all over memory: each one's place and then
        // its bytes are asked for some lines ahead.
        writeInShares(sheet, totals.size(), threads,
                      [&](ReportSheet& s, std::size_t from, std::size_t to) {
                          constexpr std::size_t Ahead = 16;
                          for (std::size_t i = from; i < to; ++i) {
                              if (i + Ahead < to)
                                  artists.prefetchStart(totals[i + Ahead].slot);
                              if (i + Ahead / 2 < to)
                                  artists.prefetchText(totals[i + Ahead / 2].slot);
                              const ArtistTotal& t = totals[i];
                              if (t.rank >= byName.size())
                                  continue;
                              s.record({artists.text(t.slot, 0), artists.text(t.slot, 1),
                                        store::formatNumber(t.value)});
                          }
                      });
        sheet.end({counted(count, "artist", "artists")});
    });
}

// ---- artists -----------------------------------------------------------------------------------

// The artists' four cells in name order, each field's texts as a column the table reads in
// shares: neither of the text format's passes walks the records again, and the lines are
// formatted on a few threads. False, with nothing written, when a field is not read as a column
// or the table is in UTF-8 (whose reads note bad bytes, field after field, not record by record).
bool artistsFromColumns(store::Cursor& bands, const std::array<std::size_t, 4>& fields,
                        const KeyDirectory& countries, const ReportRequest& rq,
                        const ReportLayout& layout, std::ostream& out)
{
    if (bands.codePage().isUtf8())
        return false;
    bands.setIndex(name(sc::bands::NameIndex));
    std::array<std::shared_ptr<const store::TextColumn>, 4> columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        columns[i] = bands.textColumn(fields[i]);
        if (!columns[i] || columns[i]->size() != columns[0]->size())
            return false;
    }
    const std::size_t rows = columns[0]->size();
    const store::TextColumn& names = *columns[0];
    const store::TextColumn& keys = *columns[1];
    const store::TextColumn& countryKeys = *columns[2];
    const store::TextColumn& details = *columns[3];
    const unsigned threads = store::indexsort::threadsFor(static_cast<std::int64_t>(rows));
    writeSheet(rq.format, out, [&](ReportSheet& sheet, bool withDetails) {
        sheet.begin(layout);
        Progress progress(withDetails ? rq.progress : ReportProgress(), bands.recordCount());
        writeInShares(
            sheet, rows, threads,
            [&](ReportSheet& s, std::size_t from, std::size_t to) {
                KeyDirectory::Probe probe; // of this thread: find(key) keeps one of its own
                std::string unknown;
                for (std::size_t r = from; r < to; ++r) {
                    const std::string_view key = countryKeys.text(r);
                    std::string_view shown;
                    if (!blank(key)) {
                        countries.probe(key, probe);
                        const auto slot = countries.find(probe);
                        if (slot != KeyDirectory::None) {
                            shown = countries.text(slot, 0);
                        } else {
                            unknown = "(unknown country " + std::string(trimmedRight(key)) + ")";
                            shown = unknown;
                        }
                    }
                    s.record({names.text(r), keys.text(r), shown, details.text(r)});
                }
            },
            [&](std::size_t n) { progress.stepBy(n); });
        progress.finish();
        sheet.end({counted(static_cast<std::int64_t>(rows), "artist", "artists")});
    });
    return true;
}

void artistsReport(store::Catalogue& db, const ReportRequest& rq, std::ostream& out)
{
    // Countries are few: their names are kept by key, the first of keys the index holds equal.
    std::optional<KeyDirectory> countries;
    {
        auto c = openRead(db, sc::Countrys);
        countries.emplace(*c, fieldNumber(*c, name(sc::countrys::CntryKey)),
                          std::vector<std::size_t>{fieldNumber(*c, name(sc::countrys::CntryName))});
    }
    auto bands = openRead(db, sc::Bands);
    const std::size_t country = fieldNumber(*bands, name(sc::bands::BandCntry));
    const std::size_t details = fieldNumber(*bands, name(sc::bands::BandDtls));
    const std::size_t bandName = fieldNumber(*bands, BandName);
    const std::size_t bandKey = fieldNumber(*bands, BandKey);
    const ReportLayout layout{
        "Artists", rq.catalogueName, rq.date, {{"Name"}, {"Key"}, {"Country"}, {"Details"}}, {}};
    if (artistsFromColumns(*bands, {bandName, bandKey, country, details}, *countries, rq, layout,
                           out))
        return;
    std::string key, nameText, keyText, detailsText, unknown;
    writeSheet(rq.format, out, [&](ReportSheet& sheet, bool withDetails) {
        sheet.begin(layout);
        bands->setIndex(name(sc::bands::NameIndex));
        Progress progress(withDetails ? rq.progress : ReportProgress(), bands->recordCount());
        std::int64_t count = 0;
        for (; !bands->eof(); bands->moveNext()) {
            key.clear();
            bands->appendText(country, key);
            std::string_view shown;
            if (!blank(key)) {
                const auto slot = countries->find(key);
                if (slot != KeyDirectory::None) {
                    shown = countries->text(slot, 0);
                } else {
                    unknown = "(unknown country " + std::string(trimmedRight(key)) + ")";
                    shown = unknown;
                }
            }
            nameText.clear();
            keyText.clear();
            detailsText.clear();
            bands->appendText(bandName, nameText);
            bands->appendText(bandKey, keyText);
            bands->appendText(details, detailsText);
            sheet.record({nameText, keyText, shown, detailsText});
            ++count;
            progress.step();
        }
        progress.finish();
        sheet.end({counted(count, "artist", "artists")});
    });
}

} // namespace

std::optional<ReportKind> reportKindNamed(std::string_view n)
{
    // Goes through reportKindName, so each name is spelled in one place. The match is exact,
    // including letter case, and a new kind has to be added to this list to be found.
    for (auto kind : {ReportKind::Compilations, ReportKind::Appearances, ReportKind::Tracks,
                      ReportKind::Artists})
        if (reportKindName(kind) == n)
            return kind;
    return std::nullopt;
}

std::string_view reportKindName(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Compilations:
        return "compilations";
    case ReportKind::Appearances:
        return "appearances";
    case ReportKind::Tracks:
        return "tracks";
    case ReportKind::Artists:
        return "artists";
    }
    // Reached only by a value that is none of the enumerators; the name is then empty.
    return {};
}

std::optional<ReportFormat> reportFormatNamed(std::string_view n)
{
    if (n == "text")
        return ReportFormat::Text;
    if (n == "csv")
        return ReportFormat::Csv;
    if (n == "html")
        return ReportFormat::Html;
    return std::nullopt;
}

// Gives "tracks-" + date + ".html" for the tracks report as HTML. The date goes in as it is, so it
// must already be fit for a file name.
std::string reportFileName(ReportKind kind, ReportFormat format, const std::string& date)
{
    const char* extension = format == ReportFormat::Csv    ? ".csv"
                            : format == ReportFormat::Html ? ".html"
                                                           : ".txt";
    return std::string(reportKindName(kind)) + '-' + date + extension;
}

std::string artistRowText(const std::string& shown1, const std::string& col1,
                          const std::string& shown2, const std::string& col2,
                          const std::string& shown3)
{
    std::string text;
    // The same joining as in the compilations report, so a row reads alike in both places; text
    // starts empty, as appendArtistRow expects.
    appendArtistRow(shown1, col1, shown2, col2, shown3, text);
    return text;
}

void writeReport(store::Catalogue& catalogue, const ReportRequest& request, std::ostream& out)
{
    // There is no default, so a value outside the enumerators writes nothing.
    switch (request.kind) {
    case ReportKind::Compilations:
        compilationsReport(catalogue, request, out);
        return;
    case ReportKind::Appearances:
    case ReportKind::Tracks:
        totalsReport(catalogue, request, out);
        return;
    case ReportKind::Artists:
        artistsReport(catalogue, request, out);
        return;
    }
}

} // namespace tool
