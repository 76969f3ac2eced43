/*
 * Merges artists in two steps: Merger::plan only reads and fills an ArtistMerge, then
 * Merger::write carries out what was planned. Within the plan the order counts: checkKeys loads
 * the band records, findRows collects the rows to change, placeTwiceNamed works on those rows, and
 * takeFields compares the band records. A dry run ends with the plan. A real merge checks the keys
 * first, then plans and writes with a new Merger inside one transaction.
 */
#include "ArtistMerge.h"

#include "Catalogue.h"
#include "Cursor.h"
#include "ExactKey.h"
#include "Schema.h"
#include "StoreError.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace store
{

namespace
{

namespace sc = schema;

std::string field(std::string_view name)
{
    return std::string(name);
}

// Position p, from 0 to 2, means the same place everywhere: the field here, the entry in Row::keys
// and Row::change, and the index whose name ends in p + 1.
const std::array<std::string, 3> RowKeys = {
    field(sc::comptrks::BandKey1), field(sc::comptrks::BandKey2), field(sc::comptrks::BandKey3)};

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// The promise that nothing was changed holds because only checkKeys calls this, and it runs before
// any write. A call from write() would make the message untrue.
[[noreturn]] void refuse(const std::string& why)
{
    throw StoreError("Cannot merge the artists: " + why + " Nothing was changed.");
}

// One BANDS record as read for the plan. The bookmark leads back to it when write() edits or
// deletes it.
struct BandRecord {
    std::string bookmark;
    std::string name, details, country, linkKey, linkDetails;
};

// The records of BANDS with exactly this key, in BANDSKEY order.
std::vector<BandRecord> bandsWithKey(Cursor& bands, std::string_view key)
{
    std::vector<BandRecord> found;
    bands.setIndex(field(sc::bands::KeyIndex));
    forEachExactKey(bands, field(sc::bands::BandKey), key, sc::bands::KeyWidth, [&] {
        found.push_back(
            {bands.bookmark(), bands.text(field(sc::bands::BandName)),
             bands.text(field(sc::bands::BandDtls)), bands.text(field(sc::bands::BandCntry)),
             bands.text(field(sc::bands::Link1Key)), bands.text(field(sc::bands::Link1Dtls))});
        return true;
    });
    return found;
}

// A field of nothing but blanks counts as empty, both in the kept artist and in a dropped one that
// might fill it.
bool blank(std::string_view s)
{
    return trimmedRight(s).empty();
}

// A row to be changed. The keys are those read before the merge, and change marks the places where
// a dropped artist stood.
struct Row {
    std::string bookmark;
    std::string compKey;
    std::array<std::string, 3> keys;
    std::array<bool, 3> change{};
};

// Good for one plan only: m_dropped and m_found are appended to and not cleared, so a second
// checkKeys on the same object would break the pairing of m_dropped[d] with m_out.dropped[d].
class Merger
{
public:
    Merger(Catalogue& db, std::string_view keep, const std::vector<std::string>& drop)
        : m_bands(db.openTable(field(sc::Bands))), m_rows(db.openTable(field(sc::CompTrks))),
          m_comps(db.openTable(field(sc::Comps)))
    {
        m_out.kept.key = std::string(trimmedRight(keep));
        for (const auto& d : drop) {
            // Trimmed before the comparison, so "12", "12 " and "7" give the two keys "12" and
            // "7", in the order given.
            const std::string k(trimmedRight(d));
            if (std::none_of(m_out.dropped.begin(), m_out.dropped.end(),
                             [&](const ArtistMerge::Artist& a) { return a.key == k; }))
                m_out.dropped.push_back({k, {}, 0});
        }
    }

    // Refuses when a key names no artist; reads only.
    void checkKeys()
    {
        if (m_out.dropped.empty())
            refuse("no artist to merge into " + quoted(m_out.kept.key) + " was named.");
        // Without this refusal write() would delete the record of the very artist that is to be
        // kept.
        for (const auto& d : m_out.dropped)
            if (d.key == m_out.kept.key)
                refuse("the artist to keep, " + quoted(d.key) + ", is also one to merge into it.");
        // Several records may share a key. The first gives the name and receives the taken fields;
        // others with the kept key are left as they are.
        m_kept = bandsWithKey(*m_bands, m_out.kept.key);
        if (m_kept.empty())
            refuse("no artist has the key " + quoted(m_out.kept.key) + ".");
        m_out.kept.name = m_kept.front().name;
        for (auto& d : m_out.dropped) {
            m_dropped.push_back(bandsWithKey(*m_bands, d.key));
            if (m_dropped.back().empty())
                refuse("no artist has the key " + quoted(d.key) + ".");
            d.name = m_dropped.back().front().name;
        }
    }

    ArtistMerge plan()
    {
        checkKeys();
        findRows();
        placeTwiceNamed();
        takeFields();
        return m_out;
    }

    void write()
    {
        // The rows were all collected beforehand and are reached by bookmark. Editing them during
        // a walk would change the very keys that the walk's index is ordered by.
        for (const Row& r : m_found) {
            m_rows->setBookmark(r.bookmark);
            m_rows->edit();
            for (std::size_t p = 0; p < 3; ++p)
                if (r.change[p])
                    m_rows->setField(RowKeys[p], m_out.kept.key);
            m_rows->update();
        }
        // Only the first kept record is filled in. The values were copied during the plan, so they
        // don't depend on the dropped records still being there.
        if (!m_out.taken.empty()) {
            m_bands->setBookmark(m_kept.front().bookmark);
            m_bands->edit();
            for (const auto& [name, value] : m_takenValues)
                m_bands->setField(name, value);
            m_bands->update();
        }
        // Deleting comes last, when the rows already name the kept artist. Every record with a
        // dropped key goes, so recordsDeleted can exceed the number of dropped artists.
        for (const auto& records : m_dropped)
            for (const auto& r : records) {
                m_bands->setBookmark(r.bookmark);
                m_bands->deleteRecord();
                ++m_out.recordsDeleted;
            }
        m_out.written = true;
    }

    const ArtistMerge& outcome() const { return m_out; }

private:
    // Every row that names a dropped artist, found through the index of each place.
    void findRows()
    {
        // Maps a bookmark to its position in m_found, so that a row met again through another
        // place or artist is stored once. Dropping 5 and 9, a row with the keys 5, 9, 5 is met
        // three times: it becomes one entry with all three changes marked, and counts once for 5
        // and once for 9.
        std::unordered_map<std::string, std::size_t> byBookmark;
        std::vector<std::vector<std::size_t>> rowsOf(m_out.dropped.size());
        for (std::size_t p = 0; p < 3; ++p) {
            m_rows->setIndex(std::string(sc::comptrks::BandIndexPrefix) + char('1' + p));
            for (std::size_t d = 0; d < m_out.dropped.size(); ++d)
                forEachExactKey(*m_rows, RowKeys[p], m_out.dropped[d].key, sc::bands::KeyWidth,
                                [&] {
                                    std::string b = m_rows->bookmark();
                                    auto [it, added] = byBookmark.emplace(b, m_found.size());
                                    if (added) {
                                        Row r;
                                        r.bookmark = std::move(b);
                                        r.compKey = m_rows->text(field(sc::comptrks::CompKey));
                                        for (std::size_t q = 0; q < 3; ++q)
                                            r.keys[q] = m_rows->text(RowKeys[q]);
                                        m_found.push_back(std::move(r));
                                    }
                                    m_found[it->second].change[p] = true;
                                    rowsOf[d].push_back(it->second);
                                    return true;
                                });
        }
        for (std::size_t d = 0; d < m_out.dropped.size(); ++d) {
            auto& rows = rowsOf[d];
            // An artist who stands in two places of a row has that row's position here twice;
            // sorting brings equal positions together so that unique can drop them. The counts of
            // several artists may add up to more than m_out.rows, since they can share a row.
            std::sort(rows.begin(), rows.end());
            m_out.dropped[d].rows = std::unique(rows.begin(), rows.end()) - rows.begin();
        }
        m_out.rows = static_cast<std::int64_t>(m_found.size());

        std::map<std::string, std::int64_t> perCompilation;
        for (const Row& r : m_found)
            ++perCompilation[std::string(trimmedRight(r.compKey))];
        m_comps->setIndex(field(sc::comps::KeyIndex));
        for (const auto& [key, rows] : perCompilation) {
            // A key without a compilation keeps its entry, with found false and no name, so that
            // its rows are still reported.
            ArtistMerge::Compilation c{key, {}, false, rows};
            forEachExactKey(*m_comps, field(sc::comps::CompKey), key, sc::comps::KeyWidth, [&] {
                c.name = m_comps->text(field(sc::comps::CompName));
                c.found = true;
                return false;
            });
            m_out.compilations.push_back(std::move(c));
        }

        // The kept artist's own rows, for its count and for rows that will name it twice.
        std::unordered_map<std::string, bool> keptRows;
        for (std::size_t p = 0; p < 3; ++p) {
            m_rows->setIndex(std::string(sc::comptrks::BandIndexPrefix) + char('1' + p));
            forEachExactKey(*m_rows, RowKeys[p], m_out.kept.key, sc::bands::KeyWidth, [&] {
                // Keyed by bookmark, so a row that names the artist in several places counts once.
                // The count is of rows as they stand before the merge.
                keptRows.emplace(m_rows->bookmark(), true);
                return true;
            });
        }
        m_out.kept.rows = static_cast<std::int64_t>(keptRows.size());
    }

    // Rows that will name the kept artist in two or three places: where they stand in their
    // compilation, so that the user can find them.
    void placeTwiceNamed()
    {
        const std::string wanted = m_out.kept.key;
        std::map<std::string, std::vector<const Row*>> byCompilation;
        for (const Row& r : m_found) {
            int places = 0;
            // Counts the places that will hold the kept key, whether changed or already so.
            // Keeping 2 and dropping 5, the keys 5, 2, 7 give two places and are reported; 5, 9, 7
            // give one and are not.
            for (std::size_t p = 0; p < 3; ++p)
                places += r.change[p] || trimmedRight(r.keys[p]) == wanted;
            if (places > 1)
                byCompilation[r.compKey].push_back(&r);
        }
        m_rows->setIndex(field(sc::comptrks::KeyIndex));
        for (const auto& entry : byCompilation) {
            const std::string& compKey = entry.first;
            const std::vector<const Row*>& rows = entry.second;
            std::int64_t n = 0;
            forEachExactKey(
                *m_rows, field(sc::comptrks::CompKey), compKey, sc::comps::KeyWidth, [&] {
                    // Every row of the compilation is counted, not just those sought, so n is the
                    // row's position in the compilation.
                    ++n;
                    for (const Row* r : rows)
                        if (m_rows->isAt(r->bookmark)) {
                            ArtistMerge::NamedTwice t{std::string(trimmedRight(compKey)), n, {}};
                            for (std::size_t p = 0; p < 3; ++p)
                                if (r->change[p] || trimmedRight(r->keys[p]) == wanted)
                                    t.places.push_back(RowKeys[p]);
                            m_out.namedTwice.push_back(std::move(t));
                        }
                    return true;
                });
        }
    }

    // What the kept artist lacks, from the first dropped one that has it.
    void takeFields()
    {
        const BandRecord& kept = m_kept.front();
        // Does nothing if the kept artist has the value. Otherwise it goes through the dropped
        // artists in the order given and stops at the first record that has one: if the first has
        // no country and the second has, the second's is taken and its key noted.
        const auto take = [&](const std::string& shown, bool lacking, auto has, auto fields) {
            if (!lacking)
                return;
            for (std::size_t d = 0; d < m_dropped.size(); ++d)
                for (const BandRecord& r : m_dropped[d])
                    if (has(r)) {
                        m_out.taken.push_back({shown, m_out.dropped[d].key});
                        fields(r);
                        return;
                    }
        };
        const std::string details = field(sc::bands::BandDtls);
        take(
            details, blank(kept.details), [](const BandRecord& r) { return !blank(r.details); },
            [&](const BandRecord& r) { m_takenValues.emplace_back(details, r.details); });
        const std::string country = field(sc::bands::BandCntry);
        take(
            country, blank(kept.country), [](const BandRecord& r) { return !blank(r.country); },
            [&](const BandRecord& r) { m_takenValues.emplace_back(country, r.country); });
        // The link's key and details belong together: both come from one artist.
        take(
            field(sc::bands::Link1Key), blank(kept.linkKey) && blank(kept.linkDetails),
            [](const BandRecord& r) { return !blank(r.linkKey) || !blank(r.linkDetails); },
            [&](const BandRecord& r) {
                // Both are set even if one of them is blank. Nothing is lost by that, since the
                // link is taken only when the kept artist has neither.
                m_takenValues.emplace_back(field(sc::bands::Link1Key), r.linkKey);
                m_takenValues.emplace_back(field(sc::bands::Link1Dtls), r.linkDetails);
            });
    }

    std::unique_ptr<Cursor> m_bands, m_rows, m_comps;
    ArtistMerge m_out;
    std::vector<BandRecord> m_kept;
    std::vector<std::vector<BandRecord>> m_dropped; // beside m_out.dropped
    std::vector<Row> m_found;
    std::vector<std::pair<std::string, std::string>> m_takenValues;
};

} // namespace

ArtistMerge mergeArtists(Catalogue& catalogue, std::string_view keep,
                         const std::vector<std::string>& drop, bool dryRun)
{
    if (dryRun) {
        Merger merger(catalogue, keep, drop);
        return merger.plan();
    }
    // A refusal takes no lock and writes nothing; the plan itself is made inside the
    // transaction, on what the write lock holds.
    Merger(catalogue, keep, drop).checkKeys();
    // The Merger below is declared after the transaction, so its cursors are opened within it and
    // closed before it goes out of scope.
    Transaction t(catalogue);
    // Reads everything anew, since the records may have changed between the first check and the
    // transaction. A key that has vanished meanwhile is refused by plan(), still ahead of the
    // first write.
    Merger merger(catalogue, keep, drop);
    merger.plan();
    merger.write();
    t.commit();
    // Reached only when commit() has not thrown, so a caller that gets an outcome with written set
    // has a finished merge.
    return merger.outcome();
}

} // namespace store
