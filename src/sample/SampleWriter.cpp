/*
 * Writes a generated sample into an open catalogue. writeSample opens a transaction and hands
 * generateSample a sink, which turns each record it receives into an insert or a delete through
 * one cursor per table. The transaction is committed once the generator has returned, and then the
 * indexes of the four tables are selected in turn. sampleSteps gives the expected number of
 * progress calls for the same size, so it has to change together with the sink's calls to
 * advance().
 */
#include "sample/SampleWriter.h"

#include "sample/SampleData.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <memory>

namespace sample
{

namespace
{

namespace sc = store::schema;

// Adding and deleting share a table's cursor, so each delete method resets the index it selected
// before it returns.
class CatalogueSink : public SampleSink
{
public:
    CatalogueSink(store::Catalogue& catalogue, const Advance& advance)
        : m_advance(advance), m_countrys(catalogue.openTable(sc::Countrys)),
          m_bands(catalogue.openTable(sc::Bands)), m_comps(catalogue.openTable(sc::Comps)),
          m_rows(catalogue.openTable(sc::CompTrks))
    {
    }

    // Countries report no progress, and sampleSteps leaves them out of its sum accordingly.
    void country(const SampleCountry& c) override
    {
        m_countrys->addNew();
        set(*m_countrys, sc::countrys::CntryKey, c.key);
        set(*m_countrys, sc::countrys::CntryName, c.name);
        m_countrys->update();
    }

    void artist(const SampleArtist& a) override
    {
        m_bands->addNew();
        set(*m_bands, sc::bands::BandKey, a.key);
        set(*m_bands, sc::bands::BandName, a.name);
        set(*m_bands, sc::bands::BandDtls, a.details);
        set(*m_bands, sc::bands::BandCntry, a.country);
        set(*m_bands, sc::bands::Link1Key, a.link1Key);
        set(*m_bands, sc::bands::Link1Dtls, a.link1Dtls);
        m_bands->update();
        // Reported after update(), so a record whose write throws is not counted.
        advance();
    }

    void compilation(const SampleCompilation& c) override
    {
        namespace f = sc::comps;
        m_comps->addNew();
        set(*m_comps, f::CompKey, c.key);
        set(*m_comps, f::CompName, c.name);
        set(*m_comps, f::CompDtls, c.details);
        set(*m_comps, f::CompFmt, c.format);
        set(*m_comps, f::CompTracks, c.tracks);
        set(*m_comps, f::CompBands, c.bands);
        set(*m_comps, f::CompYear, c.year);
        set(*m_comps, f::CompNotes, c.notes);
        set(*m_comps, f::CompLoc, c.location);
        m_comps->update();
        advance();
    }

    void row(const SampleRow& r) override
    {
        namespace f = sc::comptrks;
        m_rows->addNew();
        set(*m_rows, f::CompKey, r.compKey);
        set(*m_rows, f::BandKey1, r.bandKey1);
        set(*m_rows, f::BandCol1, r.col1);
        set(*m_rows, f::BandKey2, r.bandKey2);
        set(*m_rows, f::BandCol2, r.col2);
        set(*m_rows, f::BandKey3, r.bandKey3);
        set(*m_rows, f::BandTracks, r.tracks);
        m_rows->update();
        advance();
    }

    // A key that is not found is passed over silently. Rows naming the artist are not touched.
    void deleteArtist(const std::string& key) override
    {
        m_bands->setIndex(sc::bands::KeyIndex);
        m_bands->seek(store::SeekOp::Equal, key);
        if (!m_bands->noMatch())
            m_bands->deleteRecord();
        m_bands->setIndex("");
    }

    void deleteRows(const std::string& compKey) override
    {
        // As the tracks window does it: ">=" with the key filled to its width, then walk.
        std::string padded = compKey;
        // A key shorter than KeyWidth gets trailing spaces; the comparison in the loop below uses
        // the key as it was given.
        padded.resize(static_cast<std::size_t>(sc::comps::KeyWidth), ' ');
        m_rows->setIndex(sc::comptrks::NameIndex);
        m_rows->seek(store::SeekOp::GreaterOrEqual, padded);
        if (!m_rows->noMatch()) {
            // The seek may land on a later compilation's row, so the key is compared before each
            // delete. The walk ends at the first row with another key and relies on the index
            // keeping a compilation's rows together.
            while (!m_rows->eof() && m_rows->text(sc::comptrks::CompKey) == compKey) {
                m_rows->deleteRecord();
                // Deleting does not step on by itself; this move reaches the next row.
                m_rows->moveNext();
            }
        }
        m_rows->setIndex("");
    }

    void deleteCompilation(const std::string& compKey) override
    {
        m_comps->setIndex(sc::comps::KeyIndex);
        m_comps->seek(store::SeekOp::Equal, compKey);
        if (!m_comps->noMatch())
            m_comps->deleteRecord();
        m_comps->setIndex("");
    }

private:
    void advance()
    {
        if (m_advance)
            m_advance();
    }

    static void set(store::Cursor& cursor, std::string_view field, const store::Value& value)
    {
        cursor.setField(std::string(field), value);
    }

    // Held by reference: the callable must outlive the sink, as writeSample's parameter does.
    const Advance& m_advance;
    std::unique_ptr<store::Cursor> m_countrys;
    std::unique_ptr<store::Cursor> m_bands;
    std::unique_ptr<store::Cursor> m_comps;
    std::unique_ptr<store::Cursor> m_rows;
};

} // namespace

void writeSample(store::Catalogue& catalogue, const SampleSize& size, const Advance& advance)
{
    store::Transaction transaction(catalogue);
    {
        // The inner block destroys the sink, and its four cursors with it, before the commit. An
        // exception from the generator skips the commit.
        CatalogueSink sink(catalogue, advance);
        generateSample(size, sink);
    }
    transaction.commit();
    // Every index sorted now, so that closing the catalogue saves each beside its table: the
    // first window opened on a new sample reads its order rather than sorting a million keys.
    for (const std::string_view table : {sc::Countrys, sc::Bands, sc::Comps, sc::CompTrks}) {
        const auto cursor = catalogue.openTable(table);
        for (const store::IndexDef* index : store::schema::indexesOf(table))
            cursor->setIndex(index->name);
    }
}

// The default size gives 300 + 40 + 300 = 640 steps, or 643 with faults. The extra three are left
// out when there are no compilations or no artists.
std::uint64_t sampleSteps(const SampleSize& size)
{
    // With faults: the compilation that is deleted again and its two rows.
    return static_cast<std::uint64_t>(size.artists + size.compilations + size.rows) +
           (size.withFaults && size.compilations > 0 && size.artists > 0 ? 3 : 0);
}

} // namespace sample
