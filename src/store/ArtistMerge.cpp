/*
 * Merges artists into one: rows that name a dropped artist get the kept artist's key, blank fields
 * of the kept record are filled from the dropped ones, and the dropped records are deleted. Merger
 * works in steps that build on each other through its fields: check the keys, find the rows, count
 * compilations, choose fields to take, then write. Record numbers are used together with the
 * generation they were read at, so the reads of the rows must agree on one. A dry run ends with
 * the plan, while a real merge plans and writes inside one transaction.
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

namespace store
{

namespace
{

namespace sc = schema;

std::string field(std::string_view name)
{
    return std::string(name);
}

// Position p here is the same place as m_change[p], m_keptAt[p] and bit p in placeTwiceNamed. The
// index names count the places from 1 instead.
const std::array<std::string, 3> RowKeys = {
    field(sc::comptrks::BandKey1), field(sc::comptrks::BandKey2), field(sc::comptrks::BandKey3)};

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// The last words of the message hold because only checkKeys and plan call this, and both are done
// before write changes anything.
[[noreturn]] void refuse(const std::string& why)
{
    throw StoreError("Cannot merge the artists: " + why + " Nothing was changed.");
}

// The bookmark leads write back to the record. The name is for the report, and the other texts are
// what takeFields can hand on.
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

bool blank(std::string_view s)
{
    return trimmedRight(s).empty();
}

// Ascending record numbers, each once.
using Records = std::vector<std::uint32_t>;

Records unionOf(const std::vector<const Records*>& sets)
{
    Records all;
    for (const Records* set : sets)
        all.insert(all.end(), set->begin(), set->end());
    // unique drops only neighbouring equals, so the sort has to come first: 1 4 and 4 9 join to 1
    // 4 4 9 and end as 1 4 9.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// Serves a single merge. checkKeys, and with it plan, may run only once on an object, because it
// appends to m_dropped. That is why mergeArtists makes a new Merger after its first check.
class Merger
{
public:
    Merger(Catalogue& db, std::string_view keep, const std::vector<std::string>& drop)
        : m_bands(db.openTable(field(sc::Bands))), m_rows(db.openTable(field(sc::CompTrks))),
          m_comps(db.openTable(field(sc::Comps)))
    {
        m_out.kept.key = std::string(trimmedRight(keep));
        for (const auto& d : drop) {
            // Keys are compared without their trailing blanks, and a repeated one is kept once, in
            // the order given. Otherwise its records would be gathered twice and write would
            // delete them twice.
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
        // Without this test the kept artist's own record would be among those deleted.
        for (const auto& d : m_out.dropped)
            if (d.key == m_out.kept.key)
                refuse("the artist to keep, " + quoted(d.key) + ", is also one to merge into it.");
        m_kept = bandsWithKey(*m_bands, m_out.kept.key);
        if (m_kept.empty())
            refuse("no artist has the key " + quoted(m_out.kept.key) + ".");
        // When several records share the kept key, the first gives the name and receives the taken
        // fields. The others stay as they are.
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
        // Inside a transaction nobody else writes; a dry run may read while another program
        // writes, and then reads again.
        bool read = false;
        // The order matters: placeTwiceNamed works on the rows and keys that findRows has just
        // read. Each attempt starts afresh, since findRows resets the generation and the row sets.
        for (int attempt = 0; attempt < 3 && !read; ++attempt)
            read = findRows() && placeTwiceNamed();
        if (!read)
            refuse("another program kept changing the table " + field(sc::CompTrks) +
                   " while the merge read it.");
        countCompilations();
        takeFields();
        return m_out;
    }

    void write()
    {
        // Each place has its own list, so a row that names dropped artists at places 1 and 3 is
        // written once for each of the two fields.
        for (std::size_t p = 0; p < 3; ++p)
            if (!m_change[p].empty())
                m_rows->setFieldIn({m_generation, m_change[p]}, RowKeys[p], m_out.kept.key);
        if (!m_out.taken.empty()) {
            m_bands->setBookmark(m_kept.front().bookmark);
            m_bands->edit();
            for (const auto& [name, value] : m_takenValues)
                m_bands->setField(name, value);
            m_bands->update();
        }
        // Each record found under a dropped key goes, not just the first, so recordsDeleted can be
        // higher than the number of dropped keys.
        for (const auto& records : m_dropped)
            for (const auto& r : records) {
                m_bands->setBookmark(r.bookmark);
                m_bands->deleteRecord();
                ++m_out.recordsDeleted;
            }
        // Set before the commit, but mergeArtists hands this outcome out only after the commit has
        // returned.
        m_out.written = true;
    }

    const ArtistMerge& outcome() const { return m_out; }

private:
    // The rows of a key at each place, through the index of each place, read at one look.
    std::array<Records, 3> rowsNaming(std::string_view key, bool& sameLook)
    {
        std::array<Records, 3> rows;
        for (std::size_t p = 0; p < 3; ++p) {
            m_rows->setIndex(std::string(sc::comptrks::BandIndexPrefix) + char('1' + p));
            RecordNumbers found = m_rows->recordsWithKey(key);
            // 0 means that no generation is known yet. The first read after findRows starts sets
            // it, and the later ones are measured against it. sameLook is never set back to true
            // here, so one flag serves several calls.
            if (m_generation == 0)
                m_generation = found.generation;
            sameLook = sameLook && found.generation == m_generation;
            rows[p] = std::move(found.records);
            // placeTwiceNamed walks these lists in step with m_found, which works only when both
            // ascend.
            std::sort(rows[p].begin(), rows[p].end());
        }
        return rows;
    }

    // Every row that names a dropped artist, and the kept artist's own rows; false when another
    // program changed the rows between two looks (only outside a transaction).
    bool findRows()
    {
        m_generation = 0;
        bool sameLook = true;
        m_change = {};
        for (auto& d : m_out.dropped) {
            const std::array<Records, 3> rows = rowsNaming(d.key, sameLook);
            // Counted for each artist: a row that names two dropped artists adds one to both
            // counts here, but only one to m_out.rows below.
            d.rows = static_cast<std::int64_t>(unionOf({&rows[0], &rows[1], &rows[2]}).size());
            for (std::size_t p = 0; p < 3; ++p)
                m_change[p] = unionOf({&m_change[p], &rows[p]});
        }
        m_found = unionOf({&m_change[0], &m_change[1], &m_change[2]});
        m_out.rows = static_cast<std::int64_t>(m_found.size());
        // For its count and for rows that will name it twice.
        m_keptAt = rowsNaming(m_out.kept.key, sameLook);
        // These are the kept artist's rows before the merge, and they can overlap with the rows
        // that change.
        m_out.kept.rows =
            static_cast<std::int64_t>(unionOf({&m_keptAt[0], &m_keptAt[1], &m_keptAt[2]}).size());
        if (!sameLook)
            return false;
        m_compKeys = m_rows->texts({m_generation, m_found}, field(sc::comptrks::CompKey));
        return true;
    }

    void countCompilations()
    {
        std::vector<std::string_view> keys;
        // The keys are views into m_compKeys, which must not change while they are in use.
        keys.reserve(m_compKeys.size());
        for (const std::string& key : m_compKeys)
            keys.push_back(trimmedRight(key));
        std::sort(keys.begin(), keys.end());
        m_out.compilations.clear();
        // Equal keys are neighbours after the sort, and each run becomes one entry: A A B gives A
        // with 2 rows and B with 1.
        for (std::size_t i = 0; i < keys.size();) {
            std::size_t j = i + 1;
            while (j < keys.size() && keys[j] == keys[i])
                ++j;
            m_out.compilations.push_back(
                {std::string(keys[i]), {}, false, static_cast<std::int64_t>(j - i)});
            i = j;
        }
        // Each one's record, then all their names in one read.
        m_comps->setIndex(field(sc::comps::KeyIndex));
        std::vector<std::string> wanted;
        wanted.reserve(m_out.compilations.size());
        for (const auto& c : m_out.compilations)
            wanted.push_back(c.key);
        const std::vector<RecordNumbers> comps = m_comps->recordsWithKeys(wanted);
        RecordNumbers found;
        // Points into m_out.compilations, which must not grow from here on. It grows together with
        // found.records, so that names[i] belongs to named[i].
        std::vector<ArtistMerge::Compilation*> named;
        for (std::size_t i = 0; i < comps.size(); ++i) {
            found.generation = comps[i].generation;
            // A key without a COMPS record stays in the outcome with an empty name and found
            // false. Where several records share the key, the first one gives the name.
            if (comps[i].records.empty())
                continue;
            found.records.push_back(comps[i].records.front());
            named.push_back(&m_out.compilations[i]);
        }
        const std::vector<std::string> names = m_comps->texts(found, field(sc::comps::CompName));
        for (std::size_t i = 0; i < named.size(); ++i) {
            named[i]->name = names[i];
            named[i]->found = true;
        }
    }

    // Rows that will name the kept artist in two or three places: where they stand in their
    // compilation, so that the user can find them.
    bool placeTwiceNamed()
    {
        // Per changing row, a bit for each place that will name the kept artist.
        std::vector<unsigned> places(m_found.size(), 0);
        for (std::size_t p = 0; p < 3; ++p)
            for (const Records* set : {&m_change[p], &m_keptAt[p]}) {
                // Both lists ascend, so one pass over m_found serves the whole set. A row of the
                // kept artist that does not change is missing from m_found and is passed over, so
                // it is not reported even if it names the artist twice already.
                std::size_t i = 0;
                for (const std::uint32_t r : *set) {
                    while (i < m_found.size() && m_found[i] < r)
                        ++i;
                    if (i < m_found.size() && m_found[i] == r)
                        places[i] |= 1u << p;
                }
            }
        std::map<std::string, std::vector<std::uint32_t>> byCompilation;
        std::map<std::uint32_t, unsigned> placesOf;
        // Taking 1 away and masking clears the lowest set bit, so something remains only when two
        // or more places are set: 101 with 100 leaves 100, but 100 with 011 leaves 0.
        for (std::size_t i = 0; i < m_found.size(); ++i)
            if (places[i] & (places[i] - 1)) { // two bits or three
                byCompilation[m_compKeys[i]].push_back(m_found[i]);
                placesOf.emplace(m_found[i], places[i]);
            }
        m_out.namedTwice.clear();
        if (byCompilation.empty())
            return true;
        m_rows->setIndex(field(sc::comptrks::KeyIndex));
        for (const auto& [compKey, rows] : byCompilation) {
            const RecordNumbers order = m_rows->recordsWithKey(compKey);
            // Numbers from another generation cannot be matched with m_found, so plan has to start
            // a new attempt.
            if (order.generation != m_generation)
                return false;
            for (std::size_t n = 0; n < order.records.size(); ++n) {
                const std::uint32_t r = order.records[n];
                if (std::find(rows.begin(), rows.end(), r) == rows.end())
                    continue;
                // n runs over the compilation's whole row list, so the position is the row's place
                // there counted from 1, not its place among the reported rows.
                ArtistMerge::NamedTwice t{
                    std::string(trimmedRight(compKey)), static_cast<std::int64_t>(n + 1), {}};
                for (std::size_t p = 0; p < 3; ++p)
                    if (placesOf[r] & (1u << p))
                        t.places.push_back(RowKeys[p]);
                m_out.namedTwice.push_back(std::move(t));
            }
        }
        return true;
    }

    // What the kept artist lacks, from the first dropped one that has it.
    void takeFields()
    {
        const BandRecord& kept = m_kept.front();
        // Looks through the dropped artists in the order they were given, and through the records
        // of each in turn, and stops at the first that has the field. It only notes the value and
        // its source; write stores it.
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
                // Both parts are noted even when one is blank, so that the kept record never pairs
                // one artist's key with another's details.
                m_takenValues.emplace_back(field(sc::bands::Link1Key), r.linkKey);
                m_takenValues.emplace_back(field(sc::bands::Link1Dtls), r.linkDetails);
            });
    }

    std::unique_ptr<Cursor> m_bands, m_rows, m_comps;
    ArtistMerge m_out;
    std::vector<BandRecord> m_kept;
    std::vector<std::vector<BandRecord>> m_dropped; // beside m_out.dropped
    std::uint64_t m_generation = 0;                 // of the record numbers below
    std::array<Records, 3> m_change;                // the rows that change at each place
    std::array<Records, 3> m_keptAt;     // the rows that name the kept artist at each place
    Records m_found;                     // the rows that change
    std::vector<std::string> m_compKeys; // beside m_found
    // Field names and new values for the kept record. m_out.taken holds the matching report of
    // which artist each came from.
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
    Transaction t(catalogue);
    // The keys are checked again by plan, since the records may have changed between the first
    // check and the transaction. A refusal or failure from here on leaves by exception, before the
    // commit is reached.
    Merger merger(catalogue, keep, drop);
    merger.plan();
    merger.write();
    t.commit();
    return merger.outcome();
}

} // namespace store
