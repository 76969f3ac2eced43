#include "Report.h"

#include "KeyDirectory.h"
#include "TableWalk.h"

#include "store/Catalogue.h"
#include "store/Collation.h"
#include "store/Conjunctions.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <algorithm>
#include <array>
#include <optional>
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

std::string conjunctionShown(std::string_view code)
{
    const int index = store::conjunctionIndex(std::string(code));
    if (index > 0)
        return std::string(store::Conjunctions[static_cast<std::size_t>(index)].word);
    return "[" + (code.empty() ? std::string("?") : std::string(code)) + "]";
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
        text += conjunctionShown(code);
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
    explicit ArtistNames(store::Cursor& bands)
        : m_directory(bands, fieldNumber(bands, BandKey), {fieldNumber(bands, BandName)})
    {
        if (!m_directory.hasEqualKeys())
            return;
        bands.setIndex(name(sc::bands::NameIndex));
        const auto byName = m_directory.slotsOf(bands.recordsInOrder());
        m_rank.assign(m_directory.size(), KeyDirectory::None);
        for (std::size_t r = 0; r < byName.size(); ++r)
            m_rank[byName[r]] = static_cast<std::uint32_t>(r);
    }
    void probe(std::string_view key, KeyDirectory::Probe& p) const { m_directory.probe(key, p); }
    void advance(KeyDirectory::Probe& p) const { m_directory.advance(p); }
    // The name of the artist with the probe's key; false when none has it.
    bool find(const KeyDirectory::Probe& p, std::string_view& found) const
    {
        std::uint32_t start = 0;
        std::uint32_t best = m_directory.find(p, start);
        if (best == KeyDirectory::None)
            return false;
        if (m_rank.empty()) {
            found = m_directory.textAt(start, 0);
            return true;
        }
        for (auto s = m_directory.next(best); s != KeyDirectory::None; s = m_directory.next(s))
            if (m_rank[s] < m_rank[best])
                best = s;
        found = m_directory.text(best, 0);
        return true;
    }

private:
    KeyDirectory m_directory;
    std::vector<std::uint32_t> m_rank; // by slot, its place in name order; only with equal keys
};

// ---- compilations ------------------------------------------------------------------------------

void compilationsReport(store::Catalogue& db, const ReportRequest& rq, std::ostream& out)
{
    auto comps = openRead(db, sc::Comps);
    auto rows = openRead(db, sc::CompTrks, sc::comptrks::KeyIndex);
    std::optional<ArtistNames> artists;
    {
        auto bands = openRead(db, sc::Bands);
        artists.emplace(*bands);
    }
    const std::size_t compKey = fieldNumber(*comps, CompKey);
    const std::size_t compName = fieldNumber(*comps, name(sc::comps::CompName));
    const std::string compYear = name(sc::comps::CompYear);
    const std::size_t compFmt = fieldNumber(*comps, name(sc::comps::CompFmt));
    const std::size_t rowKeyField = fieldNumber(*rows, CompKey);
    std::array<std::size_t, 3> rowBands{};
    for (std::size_t i = 0; i < 3; ++i)
        rowBands[i] = fieldNumber(*rows, RowBandKeys[i]);
    const std::array<std::size_t, 2> rowCols = {fieldNumber(*rows, RowCols[0]),
                                                fieldNumber(*rows, RowCols[1])};

    const ReportLayout layout{"Compilations",
                              rq.catalogueName,
                              rq.date,
                              {{"Name"}, {"Key"}, {"Year", true}, {"Format"}},
                              {{"Artists"}, {"Tracks", true}}};
    // A compilation or one of its rows, written some lines after it is read, so that the
    // look-ups of the rows' artist keys wait on memory together rather than one after another.
    struct Line {
        bool isRecord = false;
        std::array<std::string, 4> cells;          // a compilation's
        std::array<std::string, 3> keys, missing;  // a row's
        std::array<bool, 3> named{};               // a key that is not blank
        std::array<KeyDirectory::Probe, 3> probes; // of those
        std::array<std::string, 2> cols;
        store::Value tracks;
    };
    constexpr std::size_t Ahead = 16;
    std::array<Line, Ahead> ring;
    std::array<std::string_view, 3> shown;
    std::string key, artistsText, line;
    const auto write = [&](ReportSheet& sheet, Line& l) {
        if (l.isRecord) {
            sheet.record({l.cells[0], l.cells[1], l.cells[2], l.cells[3]});
            return;
        }
        // An artist's name for a key read from a row; a key that names none is shown as missing.
        for (std::size_t p = 0; p < 3; ++p) {
            shown[p] = {};
            if (l.named[p] && !artists->find(l.probes[p], shown[p])) {
                l.missing[p] = "(missing artist " + std::string(trimmedRight(l.keys[p])) + ")";
                shown[p] = l.missing[p];
            }
        }
        artistsText.clear();
        appendArtistRow(shown[0], l.cols[0], shown[1], l.cols[1], shown[2], artistsText);
        line.assign(artistsText.empty() ? std::string_view("(no artist)")
                                        : std::string_view(artistsText));
        line += " \xE2\x80\x94 ";
        if (l.tracks.isNumber()) {
            line += store::formatNumber(l.tracks.number());
            line += l.tracks.number() == 1 ? " track" : " tracks";
        } else {
            line += "no number of tracks";
        }
        sheet.detail({artistsText, l.tracks.toText()}, line);
    };
    writeSheet(rq.format, out, [&](ReportSheet& sheet, bool withDetails) {
        sheet.begin(layout);
        comps->setIndex(name(sc::comps::NameIndex));
        Progress progress(withDetails ? rq.progress : ReportProgress(), comps->recordCount());
        std::int64_t count = 0, rowCount = 0;
        std::size_t read = 0, written = 0;
        const auto next = [&]() -> Line& {
            if (read - written == Ahead)
                write(sheet, ring[written++ % Ahead]);
            if (read >= Ahead / 2) { // half way: the buckets are in, the records' bytes asked for
                Line& half = ring[(read - Ahead / 2) % Ahead];
                for (std::size_t p = 0; p < 3; ++p)
                    if (!half.isRecord && half.named[p])
                        artists->advance(half.probes[p]);
            }
            return ring[read++ % Ahead];
        };
        for (; !comps->eof(); comps->moveNext()) {
            Line& record = next();
            record.isRecord = true;
            for (auto& c : record.cells)
                c.clear();
            comps->appendText(compName, record.cells[0]);
            comps->appendText(compKey, record.cells[1]);
            record.cells[2] = comps->field(compYear).toText();
            comps->appendText(compFmt, record.cells[3]);
            key = record.cells[1];
            ++count;
            progress.step();
            if (!withDetails)
                continue;
            // The rows of one compilation, found as the tracks window finds them.
            std::string padded(trimmedRight(key));
            if (padded.size() < static_cast<std::size_t>(sc::comps::KeyWidth))
                padded.resize(static_cast<std::size_t>(sc::comps::KeyWidth), ' ');
            rows->seek(store::SeekOp::GreaterOrEqual, padded);
            if (rows->noMatch())
                continue;
            std::string rowKey;
            for (; !rows->eof(); rows->moveNext()) {
                rowKey.clear();
                rows->appendText(rowKeyField, rowKey);
                if (!sameIndexKey(rowKey, key))
                    break;
                Line& row = next();
                row.isRecord = false;
                for (std::size_t p = 0; p < 3; ++p) {
                    row.keys[p].clear();
                    rows->appendText(rowBands[p], row.keys[p]);
                    row.named[p] = !blank(row.keys[p]);
                    if (row.named[p])
                        artists->probe(row.keys[p], row.probes[p]);
                }
                for (std::size_t p = 0; p < 2; ++p) {
                    row.cols[p].clear();
                    rows->appendText(rowCols[p], row.cols[p]);
                }
                row.tracks = rows->field(RowTracks);
                ++rowCount;
            }
        }
        while (written < read)
            write(sheet, ring[written++ % Ahead]);
        progress.finish();
        sheet.end({counted(count, "compilation", "compilations") + ", " +
                   counted(rowCount, "artist row", "artist rows")});
    });
}

// ---- appearances and tracks --------------------------------------------------------------------

struct ArtistTotal {
    double value = 0;
    std::uint32_t rank = 0;                  // place in name order
    std::uint32_t slot = KeyDirectory::None; // in the directory
};

// Per artist in name order: the compilations it appears on (each once), or the tracks of all
// rows that name it (each row once, whichever places it fills). One walk of the rows, in the
// order that holds each compilation's rows together; the artists are found by their keys, and
// counted by slot, their names' order looked up once at the end.
std::vector<ArtistTotal> artistTotals(store::Catalogue& db, const KeyDirectory& artists,
                                      const std::vector<std::uint32_t>& rankOf, bool appearances,
                                      const ReportProgress& report)
{
    BigArray<double> values;
    values.assign(artists.size(), 0);
    std::optional<KeyDirectory> compilations;
    if (appearances) {
        auto comps = openRead(db, sc::Comps);
        compilations.emplace(*comps, fieldNumber(*comps, CompKey), std::vector<std::size_t>{});
    }

    auto rows = openRead(db, sc::CompTrks, sc::comptrks::KeyIndex);
    const std::size_t rowKey = fieldNumber(*rows, CompKey);
    std::array<std::size_t, 3> rowBands{};
    for (std::size_t i = 0; i < 3; ++i)
        rowBands[i] = fieldNumber(*rows, RowBandKeys[i]);
    Progress progress(report, rows->recordCount());
    std::vector<std::uint32_t> groupSlots, rowSlots;
    std::string groupKey, key;
    bool inGroup = false, groupIsCompilation = false;
    const auto count = [&](std::vector<std::uint32_t>& slots, double value) {
        std::sort(slots.begin(), slots.end());
        slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
        for (const auto s : slots)
            values[s] += value;
        slots.clear();
    };
    // Rows are counted some rows after they are read, so that the look-ups of their artists'
    // keys wait on memory together rather than one after another.
    struct Pending {
        bool startsGroup = false;
        bool groupIsCompilation = false;
        std::array<KeyDirectory::Probe, 3> probes;
        std::size_t keys = 0;
        store::Value tracks;
    };
    constexpr std::size_t Ahead = 16;
    std::array<Pending, Ahead> ring;
    std::size_t read = 0, counted = 0;
    bool countedGroupIsCompilation = false;
    const auto countRow = [&](Pending& row) {
        if (appearances && row.startsGroup) {
            if (countedGroupIsCompilation)
                count(groupSlots, 1);
            groupSlots.clear();
            countedGroupIsCompilation = row.groupIsCompilation;
        }
        for (std::size_t p = 0; p < row.keys; ++p)
            for (auto s = artists.find(row.probes[p]); s != KeyDirectory::None; s = artists.next(s))
                (appearances ? groupSlots : rowSlots).push_back(s);
        if (!appearances) {
            if (row.tracks.isNumber())
                count(rowSlots, row.tracks.number());
            rowSlots.clear();
        }
    };
    for (; !rows->eof(); rows->moveNext()) {
        progress.step();
        if (read - counted == Ahead)
            countRow(ring[counted++ % Ahead]);
        Pending& row = ring[read++ % Ahead];
        row.startsGroup = false;
        if (appearances) {
            key.clear();
            rows->appendText(rowKey, key);
            if (!inGroup || !sameIndexKey(key, groupKey)) {
                // A key that names no compilation is no compilation to appear on.
                row.startsGroup = true;
                groupKey = key;
                inGroup = true;
                groupIsCompilation = compilations->find(key) != KeyDirectory::None;
                row.groupIsCompilation = groupIsCompilation;
            }
        }
        row.keys = 0;
        for (std::size_t p = 0; p < 3; ++p) {
            key.clear();
            rows->appendText(rowBands[p], key);
            if (!blank(key))
                artists.probe(key, row.probes[row.keys++]);
        }
        if (!appearances)
            row.tracks = rows->field(RowTracks);
        if (read > Ahead / 2) { // half way: the buckets are in, the records' bytes asked for
            Pending& half = ring[(read - 1 - Ahead / 2) % Ahead];
            for (std::size_t p = 0; p < half.keys; ++p)
                artists.advance(half.probes[p]);
        }
    }
    while (counted < read)
        countRow(ring[counted++ % Ahead]);
    if (countedGroupIsCompilation)
        count(groupSlots, 1);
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
    // Most first, ties in name order.
    std::sort(totals.begin(), totals.end(), [](const ArtistTotal& a, const ArtistTotal& b) {
        return a.value != b.value ? a.value > b.value : a.rank < b.rank;
    });
    return totals;
}

void totalsReport(store::Catalogue& db, const ReportRequest& rq, std::ostream& out)
{
    const bool appearances = rq.kind == ReportKind::Appearances;
    auto bands = openRead(db, sc::Bands);
    const std::size_t bandKey = fieldNumber(*bands, BandKey);
    // Of each artist its name and key; a blank key is no key a row can name.
    const KeyDirectory artists(*bands, bandKey, {fieldNumber(*bands, BandName), bandKey});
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
    writeSheet(rq.format, out, [&](ReportSheet& sheet, bool) {
        sheet.begin(layout);
        std::vector<ReportBar> bars;
        for (const auto& t : totals) {
            if (bars.size() == 20 || t.value <= 0)
                break;
            if (t.rank < byName.size())
                bars.push_back({std::string(artists.text(byName[t.rank], 0)), t.value});
        }
        sheet.chart(appearances ? "Top 20 artists by compilations" : "Top 20 artists by tracks",
                    bars);
        std::int64_t count = 0;
        // The artists stand in their totals' order, all over memory: each one's place and then
        // its bytes are asked for some lines ahead.
        constexpr std::size_t Ahead = 16;
        for (std::size_t i = 0; i < totals.size(); ++i) {
            if (i + Ahead < totals.size())
                artists.prefetchStart(totals[i + Ahead].slot);
            if (i + Ahead / 2 < totals.size())
                artists.prefetchText(totals[i + Ahead / 2].slot);
            const ArtistTotal& t = totals[i];
            if (t.rank >= byName.size())
                continue;
            sheet.record(
                {artists.text(t.slot, 0), artists.text(t.slot, 1), store::formatNumber(t.value)});
            ++count;
        }
        sheet.end({counted(count, "artist", "artists")});
    });
}

// ---- artists -----------------------------------------------------------------------------------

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
    appendArtistRow(shown1, col1, shown2, col2, shown3, text);
    return text;
}

void writeReport(store::Catalogue& catalogue, const ReportRequest& request, std::ostream& out)
{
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
