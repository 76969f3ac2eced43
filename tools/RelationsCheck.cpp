/*
 * Compares a catalogue's rows, compilations and artists with one another and words each
 * disagreement as a finding. One pass over the rows in key order does most of the work:
 * neighbouring rows with the same key form a group, their artists are looked up in memory, and the
 * group's sums are held against the compilation when the group ends. That pass also marks the
 * compilations and artists it meets. Later steps read those marks to find compilations without
 * rows and artists on no row, so they have to run after it. Findings are counted by kind, and the
 * counts decide failure and fill the summary.
 */
#include "RelationsCheck.h"

#include "DuplicateArtists.h"
#include "KeyDirectory.h"
#include "Report.h"
#include "TableWalk.h"

#include "store/Collation.h"
#include "store/Conjunctions.h"
#include "store/Schema.h"
#include "store/Value.h"

#include <algorithm>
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

// A value that is not a number counts as 0, so a total left empty agrees with rows that add up to
// 0.
double numberOr0(const store::Value& v)
{
    return v.isNumber() ? v.number() : 0;
}

const std::string CompName = name(sc::comps::CompName);

std::string allCodes()
{
    std::string out;
    // Starts at 1, so entry 0 of the table is not listed; the comma goes before each listed code
    // but the first.
    for (std::size_t i = 1; i < store::Conjunctions.size(); ++i)
        out += (i > 1 ? ", " : "") + std::string(store::Conjunctions[i].code);
    return out;
}

// Serves one run: marks and counts are set up by the constructor and only added to afterwards, so
// a second run on the same object would add to the counts of the first.
class RelationsWalk
{
public:
    // Members are initialised in the order of their declaration, so m_bands has to stay declared
    // before m_artists, which is built by reading through it.
    RelationsWalk(store::Catalogue& db, const std::function<void(const RelationFinding&)>& found)
        : m_found(found), m_folder(db.folder()),
          m_rows(openRead(db, sc::CompTrks, sc::comptrks::KeyIndex)),
          m_comps(openRead(db, sc::Comps, sc::comps::KeyIndex)), m_bands(openRead(db, sc::Bands)),
          m_artists(*m_bands, fieldNumber(*m_bands, BandKey),
                    {fieldNumber(*m_bands, BandName), fieldNumber(*m_bands, BandKey)})
    {
        m_compSeen.assign(static_cast<std::size_t>(m_comps->recordCount()), false);
        m_bandUsed.assign(m_artists.size(), false);
        // m_comps was opened on the key index, so the places follow key order.
        // compilationsWithoutRows counts its positions in that same order, which is what lets both
        // use m_compSeen.
        m_compPlaces = placesOf(*m_comps, CompKey);
    }

    RelationCounts run()
    {
        // Fills m_compSeen and m_bandUsed. Run later, it would leave every compilation looking as
        // if it had no rows and every artist as if it were on none.
        walkRows();
        compilationsWithoutRows();
        duplicates();
        artistsOnNoRow();
        return m_counts;
    }

private:
    void report(RelationKind kind, std::string text)
    {
        // Counted even when no function was given, so the summary and failed() do not depend on
        // anyone listening.
        ++m_counts.counts[static_cast<std::size_t>(kind)];
        if (m_found)
            m_found({kind, std::move(text)});
    }

    // Moves the cursor to each record whose key is `key`, marks it and calls f on the first.
    template <typename F>
    static bool visit(store::Cursor& c, const KeyPlaces& places, const std::string& field,
                      const std::string& key, std::vector<bool>& marks, F f)
    {
        bool found = false;
        places.forEach(key, [&](std::uint32_t pos) {
            c.setAbsolutePosition(pos);
            // The places are kept by a hash of the key, so a record with another key can turn up
            // here; comparing the field itself drops it.
            if (c.eof() || !sameIndexKey(c.text(field), key))
                return;
            // Marks all records with the key, not just the first, so that a second compilation
            // with an equal key is not taken for one without rows.
            if (pos < marks.size())
                marks[pos] = true;
            // f runs while the cursor stands on the first match and can read that record's fields
            // directly; later matches are only marked.
            if (!found)
                f();
            found = true;
        });
        return found;
    }

    // The artist's name for a row's key (the first of keys the index holds equal, in key
    // order); none when no artist has it. Every artist with the key counts as on a row.
    std::optional<std::string_view> artist(const std::string& key)
    {
        const std::uint32_t first = m_artists.find(key);
        if (first == KeyDirectory::None)
            return std::nullopt;
        // Without following the chain, a second artist with an equal key would be reported as
        // being on no row.
        for (auto s = first; s != KeyDirectory::None; s = m_artists.next(s))
            m_bandUsed[s] = true;
        return m_artists.text(first, 0);
    }

    struct Group {
        std::string key;
        bool found = false;
        std::string name;
        double tracks = 0, bands = 0; // as the compilation holds them
        double rowTracks = 0;
        std::int64_t rows = 0;
    };

    void startGroup(const std::string& key)
    {
        // A fresh Group drops the sums of the group before; found and name keep their defaults
        // when no compilation has the key.
        m_group = Group();
        m_group.key = key;
        m_group.found = visit(*m_comps, m_compPlaces, CompKey, key, m_compSeen, [&] {
            m_group.name = m_comps->text(CompName);
            m_group.tracks = numberOr0(m_comps->field(name(sc::comps::CompTracks)));
            m_group.bands = numberOr0(m_comps->field(name(sc::comps::CompBands)));
        });
    }

    void finishGroup()
    {
        const Group& g = m_group;
        // Without a compilation there are no totals to compare, and checkRow has already reported
        // those rows one by one.
        if (!g.found || g.rows == 0)
            return;
        std::string text;
        // If the compilation says 12 and its rows hold 5 and 6, the text is "COMPTRACKS is 12 but
        // its rows hold 11 tracks". A wrong row count is joined to it after "; ", so a compilation
        // wrong in both totals is still one finding.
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

    void walkRows()
    {
        bool inGroup = false;
        // Key order keeps equal keys next to each other. In another order one compilation could
        // fall into several groups, each with only part of its sums.
        for (m_rows->setIndex(name(sc::comptrks::KeyIndex)); !m_rows->eof(); m_rows->moveNext()) {
            const std::string key = m_rows->text(CompKey);
            // inGroup is needed for the first row: the group's key is still empty then, and a row
            // with a blank key has to start a group too.
            if (!inGroup || !sameIndexKey(key, m_group.key)) {
                if (inGroup)
                    finishGroup();
                startGroup(key);
                inGroup = true;
            }
            // Raised before checkRow, which uses it as the row's number within the group, so the
            // first row is called row 1.
            ++m_group.rows;
            const store::Value tracks = m_rows->field(RowTracks);
            m_group.rowTracks += numberOr0(tracks);
            checkRow(tracks);
        }
        // No further row follows to close the last group.
        if (inGroup)
            finishGroup();
    }

    void checkRow(const store::Value& tracks)
    {
        std::array<std::string, 3> keys;
        std::array<std::optional<std::string_view>, 3> names;
        std::array<bool, 3> missing{};
        for (std::size_t p = 0; p < 3; ++p) {
            keys[p] = m_rows->text(RowBandKeys[p]);
            // An empty place leaves names[p] unset and missing[p] false, which keeps it apart from
            // a key that no artist has.
            if (blank(keys[p]))
                continue;
            names[p] = artist(keys[p]);
            missing[p] = !names[p];
        }
        const Group& g = m_group;
        // Said only when something is found: most rows are sound.
        const auto where = [&] {
            return (g.found ? "compilation " + quoted(g.key) + " " + quoted(g.name)
                            : "compilation key " + quoted(g.key)) +
                   ", row " + std::to_string(g.rows);
        };
        // Reported for each row, not once for the group: three rows under a key without a
        // compilation give three findings, each naming its own artists.
        if (!g.found) {
            std::string artists;
            for (std::size_t p = 0; p < 3; ++p)
                if (!blank(keys[p]))
                    artists += (artists.empty() ? "" : ", ") + std::string(trimmedRight(keys[p])) +
                               (names[p] ? " " + quoted(*names[p]) : std::string());
            report(RelationKind::MissingCompilation,
                   where() + " (" + (artists.empty() ? "no artist" : artists) + "; " +
                       tracks.toText() + " tracks): no compilation has the key " + quoted(g.key));
        }
        for (std::size_t p = 0; p < 3; ++p)
            if (missing[p])
                report(RelationKind::MissingArtist, where() + ": " + RowBandKeys[p] + " " +
                                                        quoted(keys[p]) + " names no artist");
        // Conjunction p stands between artists p and p + 1, hence two turns for three artists. A
        // wrong code is reported alone; an accepted blank one is an error only when the artist
        // after it is filled in.
        for (std::size_t p = 0; p < 2; ++p) {
            const std::string col = m_rows->text(RowCols[p]);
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
        const std::string tracksField = name(sc::comps::CompTracks);
        const std::string bandsField = name(sc::comps::CompBands);
        // visit has moved this cursor about, so the walk is set up again; pos then counts along
        // the key index to match the marks.
        m_comps->setIndex(name(sc::comps::KeyIndex));
        for (std::size_t pos = 0; !m_comps->eof(); m_comps->moveNext(), ++pos) {
            if (pos < m_compSeen.size() && m_compSeen[pos])
                continue;
            const double tracks = numberOr0(m_comps->field(tracksField));
            const double bands = numberOr0(m_comps->field(bandsField));
            // A compilation without rows whose totals are 0, or not numbers, agrees with having
            // none and is passed over.
            if (tracks != 0 || bands != 0)
                report(RelationKind::TotalsDisagree,
                       "compilation " + quoted(m_comps->text(CompKey)) + " " +
                           quoted(m_comps->text(CompName)) +
                           ": it has no rows, but COMPTRACKS is " + store::formatNumber(tracks) +
                           " and COMPBANDS is " + store::formatNumber(bands));
        }
    }

    void duplicates()
    {
        m_bands->setIndex(name(sc::bands::NameIndex));
        std::vector<NamedArtist> byName;
        for (const auto slot : m_artists.slotsOf(m_bands->recordsInOrder()))
            byName.push_back({m_artists.text(slot, 1), m_artists.text(slot, 0)});
        for (const DuplicateGroup& g : findDuplicateArtists(byName, *m_rows))
            report(RelationKind::PossibleDuplicates, duplicatesNote(g, m_folder));
    }

    void artistsOnNoRow()
    {
        // Key order decides the order of these findings; the marks go by slot and do not depend on
        // it.
        m_bands->setIndex(name(sc::bands::KeyIndex));
        for (const auto slot : m_artists.slotsOf(m_bands->recordsInOrder()))
            if (!m_bandUsed[slot])
                report(RelationKind::ArtistOnNoRow, "artist " + quoted(m_artists.text(slot, 1)) +
                                                        " " + quoted(m_artists.text(slot, 0)) +
                                                        " is on no row");
    }

    // A reference, so the caller's function has to outlive the walk; checkRelations makes the walk
    // as a temporary that ends before it returns.
    const std::function<void(const RelationFinding&)>& m_found;
    std::string m_folder; // for the merge command of a possible duplicate
    std::unique_ptr<store::Cursor> m_rows, m_comps, m_bands;
    KeyDirectory m_artists;                   // names, then keys
    std::vector<bool> m_compSeen, m_bandUsed; // by place in key order; by slot
    KeyPlaces m_compPlaces;                   // places in key order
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
    // One error of any kind is enough, while notes alone, however many, do not fail the check.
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
    // Takes the plural for 0 as well, and appends "(note)" by asking isError, so the summary and
    // failed() agree on what is an error.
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
