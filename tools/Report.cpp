#include "Report.h"

#include "TableWalk.h"

#include "store/Catalogue.h"
#include "store/Collation.h"
#include "store/Conjunctions.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <algorithm>
#include <array>
#include <map>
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

// Every artist's place in name order, by key.
KeyPlaces artistPlaces(store::Cursor& bandsByName)
{
    bandsByName.setIndex(name(sc::bands::NameIndex));
    return placesOf(bandsByName, BandKey, true);
}

std::string conjunctionShown(const std::string& code)
{
    const int index = store::conjunctionIndex(code);
    if (index > 0)
        return std::string(store::Conjunctions[static_cast<std::size_t>(index)].word);
    return "[" + (code.empty() ? std::string("?") : code) + "]";
}

// ---- compilations ------------------------------------------------------------------------------

void compilationsReport(store::Catalogue& db, const ReportRequest& rq, std::ostream& out)
{
    auto comps = openRead(db, sc::Comps);
    auto rows = openRead(db, sc::CompTrks, sc::comptrks::KeyIndex);
    auto names = openRead(db, sc::Bands, sc::bands::NameIndex);
    const KeyPlaces artists = artistPlaces(*names);
    // An artist's name for a key read from a row; a key that names none is shown as missing.
    const auto artistShown = [&](const std::string& key) {
        if (blank(key))
            return std::string();
        std::optional<std::string> found;
        artists.forEach(key, [&](std::uint32_t place) {
            names->setAbsolutePosition(place);
            if (!found && !names->eof() && sameIndexKey(names->text(BandKey), key))
                found = names->text(BandName);
        });
        return found ? *found : "(missing artist " + std::string(trimmedRight(key)) + ")";
    };
    const std::string compName = name(sc::comps::CompName);
    const std::string compYear = name(sc::comps::CompYear);
    const std::string compFmt = name(sc::comps::CompFmt);

    const ReportLayout layout{"Compilations",
                              rq.catalogueName,
                              rq.date,
                              {{"Name"}, {"Key"}, {"Year", true}, {"Format"}},
                              {{"Artists"}, {"Tracks", true}}};
    writeSheet(rq.format, out, [&](ReportSheet& sheet, bool withDetails) {
        sheet.begin(layout);
        comps->setIndex(name(sc::comps::NameIndex));
        Progress progress(withDetails ? rq.progress : ReportProgress(), comps->recordCount());
        std::int64_t count = 0, rowCount = 0;
        for (; !comps->eof(); comps->moveNext()) {
            const std::string key = comps->text(CompKey);
            sheet.record({comps->text(compName), key, comps->field(compYear).toText(),
                          comps->text(compFmt)});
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
            for (; !rows->eof() && sameIndexKey(rows->text(CompKey), key); rows->moveNext()) {
                std::array<std::string, 3> shown;
                for (std::size_t i = 0; i < 3; ++i)
                    shown[i] = artistShown(rows->text(RowBandKeys[i]));
                const std::string artists = artistRowText(
                    shown[0], rows->text(RowCols[0]), shown[1], rows->text(RowCols[1]), shown[2]);
                const store::Value tracks = rows->field(RowTracks);
                std::string tracksShown = "no number of tracks";
                if (tracks.isNumber())
                    tracksShown = store::formatNumber(tracks.number()) +
                                  (tracks.number() == 1 ? " track" : " tracks");
                sheet.detail({artists, tracks.toText()},
                             (artists.empty() ? std::string("(no artist)") : artists) +
                                 " \xE2\x80\x94 " + tracksShown);
                ++rowCount;
            }
        }
        progress.finish();
        sheet.end({counted(count, "compilation", "compilations") + ", " +
                   counted(rowCount, "artist row", "artist rows")});
    });
}

// ---- appearances and tracks --------------------------------------------------------------------

struct ArtistTotal {
    double value = 0;
    std::uint32_t rank = 0; // place in name order
};

// Per artist in name order: the compilations it appears on (each once), or the tracks of all
// rows that name it (each row once, whichever places it fills). One walk of the rows, in the
// order that holds each compilation's rows together; the artists are found by their keys' hashes.
std::vector<ArtistTotal> artistTotals(store::Catalogue& db, store::Cursor& bandsByName,
                                      bool appearances, const ReportProgress& report)
{
    const KeyPlaces artists = artistPlaces(bandsByName);
    std::vector<double> values(static_cast<std::size_t>(bandsByName.recordCount()));
    KeyPlaces compilations;
    if (appearances) {
        auto comps = openRead(db, sc::Comps);
        compilations.reserve(static_cast<std::size_t>(comps->recordCount()));
        for (; !comps->eof(); comps->moveNext())
            compilations.add(comps->text(CompKey), 0);
        compilations.finish();
    }

    auto rows = openRead(db, sc::CompTrks, sc::comptrks::KeyIndex);
    Progress progress(report, rows->recordCount());
    std::vector<std::uint32_t> groupRanks, rowRanks;
    std::string groupKey;
    bool inGroup = false, groupIsCompilation = false;
    const auto count = [&](std::vector<std::uint32_t>& ranks, double value) {
        std::sort(ranks.begin(), ranks.end());
        ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
        for (const auto r : ranks)
            if (r < values.size())
                values[r] += value;
        ranks.clear();
    };
    for (; !rows->eof(); rows->moveNext()) {
        progress.step();
        if (appearances) {
            const std::string key = rows->text(CompKey);
            if (!inGroup || !sameIndexKey(key, groupKey)) {
                // A key that names no compilation is no compilation to appear on.
                if (groupIsCompilation)
                    count(groupRanks, 1);
                groupRanks.clear();
                groupKey = key;
                inGroup = true;
                groupIsCompilation = false;
                compilations.forEach(key, [&](std::uint32_t) { groupIsCompilation = true; });
            }
        }
        for (std::size_t p = 0; p < 3; ++p) {
            const std::string key = rows->text(RowBandKeys[p]);
            if (!blank(key))
                artists.forEach(key, [&](std::uint32_t rank) {
                    (appearances ? groupRanks : rowRanks).push_back(rank);
                });
        }
        if (!appearances) {
            const store::Value tracks = rows->field(RowTracks);
            if (tracks.isNumber())
                count(rowRanks, tracks.number());
            rowRanks.clear();
        }
    }
    if (groupIsCompilation)
        count(groupRanks, 1);
    progress.finish();

    std::vector<ArtistTotal> totals(values.size());
    for (std::size_t r = 0; r < values.size(); ++r)
        totals[r] = {values[r], static_cast<std::uint32_t>(r)};
    // Most first, ties in name order.
    std::sort(totals.begin(), totals.end(), [](const ArtistTotal& a, const ArtistTotal& b) {
        return a.value != b.value ? a.value > b.value : a.rank < b.rank;
    });
    return totals;
}

void totalsReport(store::Catalogue& db, const ReportRequest& rq, std::ostream& out)
{
    const bool appearances = rq.kind == ReportKind::Appearances;
    auto bands = openRead(db, sc::Bands, sc::bands::NameIndex);
    const auto totals = artistTotals(db, *bands, appearances, rq.progress);
    const std::string what = appearances ? "Compilations" : "Tracks";
    const ReportLayout layout{appearances ? "Artists by compilations" : "Artists by tracks",
                              rq.catalogueName,
                              rq.date,
                              {{"Artist"}, {"Key"}, {what, true}},
                              {}};
    auto moveTo = [&](std::uint32_t rank) {
        bands->setAbsolutePosition(rank);
        return !bands->eof();
    };
    writeSheet(rq.format, out, [&](ReportSheet& sheet, bool) {
        sheet.begin(layout);
        std::vector<ReportBar> bars;
        for (const auto& t : totals) {
            if (bars.size() == 20 || t.value <= 0)
                break;
            if (moveTo(t.rank))
                bars.push_back({bands->text(BandName), t.value});
        }
        sheet.chart(appearances ? "Top 20 artists by compilations" : "Top 20 artists by tracks",
                    bars);
        std::int64_t count = 0;
        for (const auto& t : totals) {
            if (!moveTo(t.rank))
                continue; // the table shrank meanwhile (another program)
            sheet.record(
                {bands->text(BandName), bands->text(BandKey), store::formatNumber(t.value)});
            ++count;
        }
        sheet.end({counted(count, "artist", "artists")});
    });
}

// ---- artists -----------------------------------------------------------------------------------

void artistsReport(store::Catalogue& db, const ReportRequest& rq, std::ostream& out)
{
    // Countries are few: their names are kept, by key as the index compares keys.
    struct IndexOrder {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return store::collation::compare(a, b) < 0;
        }
    };
    std::map<std::string, std::string, IndexOrder> countries;
    {
        auto c = openRead(db, sc::Countrys);
        const std::string key = name(sc::countrys::CntryKey);
        const std::string cname = name(sc::countrys::CntryName);
        for (; !c->eof(); c->moveNext())
            countries.emplace(c->text(key), c->text(cname));
    }
    auto bands = openRead(db, sc::Bands);
    const std::string country = name(sc::bands::BandCntry);
    const std::string details = name(sc::bands::BandDtls);
    const ReportLayout layout{
        "Artists", rq.catalogueName, rq.date, {{"Name"}, {"Key"}, {"Country"}, {"Details"}}, {}};
    writeSheet(rq.format, out, [&](ReportSheet& sheet, bool withDetails) {
        sheet.begin(layout);
        bands->setIndex(name(sc::bands::NameIndex));
        Progress progress(withDetails ? rq.progress : ReportProgress(), bands->recordCount());
        std::int64_t count = 0;
        for (; !bands->eof(); bands->moveNext()) {
            const std::string key = bands->text(country);
            std::string shown;
            if (!blank(key)) {
                const auto it = countries.find(key);
                shown = it != countries.end()
                            ? it->second
                            : "(unknown country " + std::string(trimmedRight(key)) + ")";
            }
            sheet.record(
                {bands->text(BandName), bands->text(BandKey), shown, bands->text(details)});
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
    std::string text = shown1;
    const auto join = [&](const std::string& code, const std::string& next) {
        if (next.empty())
            return;
        text += (text.empty() ? "" : " ") + conjunctionShown(code) + ' ' + next;
    };
    join(col1, shown2);
    join(col2, shown3);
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
