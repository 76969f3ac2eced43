#include "RelationsCheck.h"

#include "DuplicateArtists.h"
#include "KeyDirectory.h"
#include "Report.h"
#include "TableWalk.h"

#include "store/Collation.h"
#include "store/Conjunctions.h"
#include "store/IndexSort.h"
#include "store/Schema.h"
#include "store/Value.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace tool
{

namespace
{

namespace sc = store::schema;

std::string quoted(std::string_view text)
{
    return "\"" + std::string(trimmedRight(text)) + "\"";
}

double numberOr0(const store::Value& v)
{
    return v.isNumber() ? v.number() : 0;
}

const std::string CompName = name(sc::comps::CompName);
const std::string CompTracks = name(sc::comps::CompTracks);
const std::string CompBands = name(sc::comps::CompBands);

std::string allCodes()
{
    std::string out;
    for (std::size_t i = 1; i < store::Conjunctions.size(); ++i)
        out += (i > 1 ? ", " : "") + std::string(store::Conjunctions[i].code);
    return out;
}

class RelationsWalk
{
public:
    RelationsWalk(store::Catalogue& db, const std::function<void(const RelationFinding&)>& found)
        : m_found(found), m_folder(db.folder()),
          m_rows(openRead(db, sc::CompTrks, sc::comptrks::KeyIndex)),
          m_comps(openRead(db, sc::Comps)), m_bands(openRead(db, sc::Bands)),
          m_artists(*m_bands, fieldNumber(*m_bands, BandKey),
                    {fieldNumber(*m_bands, BandName), fieldNumber(*m_bands, BandKey)}),
          m_compilations(*m_comps, fieldNumber(*m_comps, CompKey),
                         {fieldNumber(*m_comps, CompName), fieldNumber(*m_comps, CompKey)},
                         [this](const store::Cursor& c) {
                             m_compTotals.push_back(
                                 {numberOr0(c.field(CompTracks)), numberOr0(c.field(CompBands))});
                         })
    {
        m_compSeen.assign(m_compilations.size(), false);
        m_bandUsed.assign(m_artists.size(), false);
        m_bands->setIndex(name(sc::bands::NameIndex));
        m_named.name = [this](std::uint32_t slot) { return m_artists.text(slot, 0); };
        m_named.key = [this](std::uint32_t slot) { return m_artists.text(slot, 1); };
        // A record the name order does not hold (none should) stays out.
        m_named.rank.assign(m_artists.size(), KeyDirectory::None);
        const auto byName = m_artists.slotsOf(m_bands->recordsInOrder());
        for (std::size_t r = 0; r < byName.size(); ++r)
            m_named.rank[byName[r]] = static_cast<std::uint32_t>(r);
    }

    RelationCounts run()
    {
        // The possible duplicates are found on a thread of their own while this one walks the
        // rows (both only read the directory); the rows that name their artists are counted
        // once they are known, those walked before then kept until they are.
        const unsigned threads = store::indexsort::threadsFor(m_artists.size()) > 1 ? 2 : 1;
        store::indexsort::onThreads(threads, [&](unsigned t) {
            if (t == threads - 1) {
                m_duplicates = findDuplicateArtists(m_named);
                m_duplicateRows.emplace(m_duplicates, m_artists.size());
                m_duplicatesFound.store(true, std::memory_order_release);
            }
            if (t == 0)
                walkRows();
        });
        countNamedLater();
        compilationsWithoutRows();
        for (const DuplicateGroup& g : m_duplicates)
            report(RelationKind::PossibleDuplicates, duplicatesNote(g, m_folder));
        artistsOnNoRow();
        return m_counts;
    }

private:
    void report(RelationKind kind, std::string text)
    {
        ++m_counts.counts[static_cast<std::size_t>(kind)];
        if (m_found)
            m_found({kind, std::move(text)});
    }

    struct Group {
        std::string key;
        bool found = false;
        std::string name;
        double tracks = 0, bands = 0; // as the compilation holds them
        double rowTracks = 0;
        std::int64_t rows = 0;
    };

    // Of compilations whose keys the index holds equal, the first in key order (the first in
    // record order) is the row's; every one of them counts as having rows.
    void startGroup(const std::string& key)
    {
        m_group = Group();
        m_group.key = key;
        const std::uint32_t first = m_compilations.find(key);
        m_group.found = first != KeyDirectory::None;
        if (!m_group.found)
            return;
        for (auto s = first; s != KeyDirectory::None; s = m_compilations.next(s))
            m_compSeen[s] = true;
        m_group.name = m_compilations.text(first, 0);
        m_group.tracks = m_compTotals[first].tracks;
        m_group.bands = m_compTotals[first].bands;
    }

    void finishGroup()
    {
        const Group& g = m_group;
        if (!g.found || g.rows == 0)
            return;
        std::string text;
        if (g.tracks != g.rowTracks)
            text = "COMPTRACKS is " + store::formatNumber(g.tracks) + " but its rows hold " +
                   store::formatNumber(g.rowTracks) + (g.rowTracks == 1 ? " track" : " tracks");
        if (g.bands != static_cast<double>(g.rows))
            text += (text.empty() ? "" : "; ") + std::string("COMPBANDS is ") +
                    store::formatNumber(g.bands) + " but it has " + std::to_string(g.rows) +
                    (g.rows == 1 ? " row" : " rows");
        if (!text.empty())
            report(RelationKind::TotalsDisagree,
                   "compilation " + quoted(g.key) + " " + quoted(g.name) + ": " + text);
    }

    // A row as read, its artists' look-ups begun.
    struct Row {
        std::string compKey;
        std::array<std::string, 3> keys, cols; // cols: two of them
        std::array<KeyDirectory::Probe, 3> probes;
        store::Value tracks;
    };

    // Rows are checked some rows after they are read, so that the look-ups of their artists'
    // keys wait on memory together rather than one after another; findings keep the rows' order.
    void walkRows()
    {
        const std::size_t compKey = fieldNumber(*m_rows, CompKey);
        std::array<std::size_t, 3> bandKeys{};
        for (std::size_t p = 0; p < 3; ++p)
            bandKeys[p] = fieldNumber(*m_rows, RowBandKeys[p]);
        const std::array<std::size_t, 2> cols = {fieldNumber(*m_rows, RowCols[0]),
                                                 fieldNumber(*m_rows, RowCols[1])};
        constexpr std::size_t Ahead = 16;
        std::array<Row, Ahead> ring;
        std::size_t read = 0, checked = 0;
        bool inGroup = false;
        const auto check = [&](const Row& row) {
            if (!inGroup || !sameIndexKey(row.compKey, m_group.key)) {
                if (inGroup)
                    finishGroup();
                startGroup(row.compKey);
                inGroup = true;
            }
            ++m_group.rows;
            m_group.rowTracks += numberOr0(row.tracks);
            checkRow(row);
        };
        for (m_rows->setIndex(name(sc::comptrks::KeyIndex)); !m_rows->eof(); m_rows->moveNext()) {
            if (read - checked == Ahead)
                check(ring[checked++ % Ahead]);
            Row& row = ring[read++ % Ahead];
            row.compKey.clear();
            m_rows->appendText(compKey, row.compKey);
            for (std::size_t p = 0; p < 3; ++p) {
                row.keys[p].clear();
                m_rows->appendText(bandKeys[p], row.keys[p]);
                if (!blank(row.keys[p]))
                    m_artists.probe(row.keys[p], row.probes[p]);
            }
            for (std::size_t p = 0; p < 2; ++p) {
                row.cols[p].clear();
                m_rows->appendText(cols[p], row.cols[p]);
            }
            row.tracks = m_rows->field(RowTracks);
            if (read > Ahead / 2) { // half way: the buckets are in, the records' bytes asked for
                Row& half = ring[(read - 1 - Ahead / 2) % Ahead];
                for (std::size_t p = 0; p < 3; ++p)
                    if (!blank(half.keys[p]))
                        m_artists.advance(half.probes[p]);
            }
        }
        while (checked < read)
            check(ring[checked++ % Ahead]);
        if (inGroup)
            finishGroup();
    }

    // The artist's name for a row's key (the first of keys the index holds equal, in key
    // order); none when no artist has it. Every artist with the key counts as on a row, and a
    // row that names an artist by its very key (trailing blanks aside) counts once for it
    // however many places.
    std::optional<std::string_view> artist(const Row& row, std::size_t p)
    {
        std::uint32_t start = 0; // of the first one's bytes: the bucket holds it
        const std::uint32_t first = m_artists.find(row.probes[p], start);
        if (first == KeyDirectory::None)
            return std::nullopt;
        const std::string_view key = trimmedRight(row.keys[p]);
        bool earlier = false;
        for (std::size_t q = 0; q < p; ++q)
            earlier = earlier || trimmedRight(row.keys[q]) == key;
        for (auto s = first; s != KeyDirectory::None; s = m_artists.next(s))
            m_bandUsed[s] = true;
        if (!earlier) {
            if (m_duplicatesFound.load(std::memory_order_acquire)) {
                countNamedLater();
                countNamed(first, key);
            } else {
                m_laterKeys += key;
                m_later.emplace_back(first, static_cast<std::uint32_t>(m_laterKeys.size()));
            }
        }
        return m_artists.textAt(start, 0);
    }

    // A row names the artist of `first` and those whose keys the index holds equal by `key`.
    void countNamed(std::uint32_t first, std::string_view key)
    {
        for (auto s = first; s != KeyDirectory::None; s = m_artists.next(s))
            if (m_duplicateRows->inGroup(s))
                m_duplicateRows->named(s, key);
    }

    void countNamedLater()
    {
        std::uint32_t begin = 0;
        for (const auto& [first, end] : m_later) {
            countNamed(first, std::string_view(m_laterKeys).substr(begin, end - begin));
            begin = end;
        }
        m_later.clear();
        m_laterKeys.clear();
    }

    void checkRow(const Row& row)
    {
        const auto& keys = row.keys;
        std::array<std::optional<std::string_view>, 3> names;
        std::array<bool, 3> missing{};
        for (std::size_t p = 0; p < 3; ++p) {
            if (blank(keys[p]))
                continue;
            names[p] = artist(row, p);
            missing[p] = !names[p];
        }
        const Group& g = m_group;
        // Said only when something is found: most rows are sound.
        const auto where = [&] {
            return (g.found ? "compilation " + quoted(g.key) + " " + quoted(g.name)
                            : "compilation key " + quoted(g.key)) +
                   ", row " + std::to_string(g.rows);
        };
        if (!g.found) {
            std::string artists;
            for (std::size_t p = 0; p < 3; ++p)
                if (!blank(keys[p]))
                    artists += (artists.empty() ? "" : ", ") + std::string(trimmedRight(keys[p])) +
                               (names[p] ? " " + quoted(*names[p]) : std::string());
            report(RelationKind::MissingCompilation,
                   where() + " (" + (artists.empty() ? "no artist" : artists) + "; " +
                       row.tracks.toText() + " tracks): no compilation has the key " +
                       quoted(g.key));
        }
        for (std::size_t p = 0; p < 3; ++p)
            if (missing[p])
                report(RelationKind::MissingArtist, where() + ": " + RowBandKeys[p] + " " +
                                                        quoted(keys[p]) + " names no artist");
        for (std::size_t p = 0; p < 2; ++p) {
            const std::string& col = row.cols[p];
            if (!store::isConjunctionCode(col))
                report(RelationKind::BadConjunction,
                       where() + ": " + RowCols[p] + " " + quoted(col) +
                           " is not one of the conjunction codes (" + allCodes() + ")");
            else if (blank(col) && !blank(keys[p + 1]))
                report(RelationKind::BadConjunction,
                       where() + ": " + RowBandKeys[p + 1] + " " + quoted(keys[p + 1]) +
                           (names[p + 1] ? " " + quoted(*names[p + 1]) : std::string()) +
                           " has no conjunction before it (" + RowCols[p] + " is empty)");
        }
    }

    void compilationsWithoutRows()
    {
        m_comps->setIndex(name(sc::comps::KeyIndex));
        for (const auto slot : m_compilations.slotsOf(m_comps->recordsInOrder())) {
            if (m_compSeen[slot])
                continue;
            const double tracks = m_compTotals[slot].tracks;
            const double bands = m_compTotals[slot].bands;
            if (tracks != 0 || bands != 0)
                report(RelationKind::TotalsDisagree,
                       "compilation " + quoted(m_compilations.text(slot, 1)) + " " +
                           quoted(m_compilations.text(slot, 0)) +
                           ": it has no rows, but COMPTRACKS is " + store::formatNumber(tracks) +
                           " and COMPBANDS is " + store::formatNumber(bands));
        }
    }

    void artistsOnNoRow()
    {
        m_bands->setIndex(name(sc::bands::KeyIndex));
        std::vector<std::uint32_t> unused;
        for (const auto slot : m_artists.slotsOf(m_bands->recordsInOrder()))
            if (!m_bandUsed[slot])
                unused.push_back(slot);
        // In key order, all over memory: each one's place and then its bytes asked for ahead.
        constexpr std::size_t Ahead = 16;
        for (std::size_t i = 0; i < unused.size(); ++i) {
            if (i + Ahead < unused.size())
                m_artists.prefetchStart(unused[i + Ahead]);
            if (i + Ahead / 2 < unused.size())
                m_artists.prefetchText(unused[i + Ahead / 2]);
            // The most common finding by far: its text made in one piece.
            const std::string_view key = trimmedRight(m_artists.text(unused[i], 1));
            const std::string_view name = trimmedRight(m_artists.text(unused[i], 0));
            std::string text;
            text.reserve(key.size() + name.size() + 32);
            text.append("artist \"").append(key).append("\" \"").append(name);
            text.append("\" is on no row");
            report(RelationKind::ArtistOnNoRow, std::move(text));
        }
    }

    struct Totals {
        double tracks = 0, bands = 0;
    };

    const std::function<void(const RelationFinding&)>& m_found;
    std::string m_folder; // for the merge command of a possible duplicate
    std::unique_ptr<store::Cursor> m_rows, m_comps, m_bands;
    std::vector<Totals> m_compTotals;         // by slot of m_compilations; filled as it is read
    KeyDirectory m_artists;                   // names, then keys
    KeyDirectory m_compilations;              // names, then keys
    std::vector<bool> m_compSeen, m_bandUsed; // by slot
    NamedArtists m_named;
    std::vector<DuplicateGroup> m_duplicates;
    std::optional<DuplicateRows> m_duplicateRows;
    std::atomic<bool> m_duplicatesFound{false}; // m_duplicates and m_duplicateRows are made
    // Artists named by rows walked before the duplicates were found: the first slot of the key,
    // where the key's bytes end in m_laterKeys.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_later;
    std::string m_laterKeys;
    Group m_group;
    RelationCounts m_counts;
};

} // namespace

bool isError(RelationKind kind)
{
    return kind == RelationKind::MissingCompilation || kind == RelationKind::MissingArtist ||
           kind == RelationKind::BadConjunction;
}

bool RelationCounts::failed() const
{
    for (std::size_t i = 0; i < RelationKindCount; ++i)
        if (counts[i] > 0 && isError(static_cast<RelationKind>(i)))
            return true;
    return false;
}

RelationCounts checkRelations(store::Catalogue& catalogue,
                              const std::function<void(const RelationFinding&)>& found)
{
    return RelationsWalk(catalogue, found).run();
}

std::string relationsSummary(const RelationCounts& c)
{
    auto part = [&](RelationKind kind, const char* one, const char* many) {
        const std::int64_t n = c.of(kind);
        return std::to_string(n) + ' ' + (n == 1 ? one : many) + (isError(kind) ? "" : " (note)");
    };
    return "relations: " +
           part(RelationKind::MissingCompilation, "row names no compilation",
                "rows name no compilation") +
           ", " +
           part(RelationKind::MissingArtist, "artist key names no artist",
                "artist keys name no artist") +
           ", " + part(RelationKind::BadConjunction, "bad conjunction", "bad conjunctions") + ", " +
           part(RelationKind::TotalsDisagree, "compilation whose totals disagree",
                "compilations whose totals disagree") +
           ", " +
           part(RelationKind::PossibleDuplicates, "group of possible duplicates",
                "groups of possible duplicates") +
           ", " + part(RelationKind::ArtistOnNoRow, "artist on no row", "artists on no row");
}

std::string foldAccentsAndCase(std::string_view utf8)
{
    // The base letters of the indexes' order, so that a duplicate here is one there too.
    return store::collation::baseLetters(utf8);
}

} // namespace tool
