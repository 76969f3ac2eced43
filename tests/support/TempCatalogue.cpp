/*
 * Makes a catalogue on disk in a temporary folder, fills it through store cursors and reads it
 * back for a test to compare. The constructor creates the tables, writes any .cpg files and opens
 * the catalogue last, so the handle stays null when an earlier step returns. Filling, reading and
 * counting all go through that handle without a check, so a test asks isValid() first. The add
 * helpers turn their arguments into one row and share add(), which writes the record.
 */
#include "support/TempCatalogue.h"

#include "store/Cursor.h"
#include "store/Schema.h"
#include "ui/SharedValues.h"

#include <QFile>

namespace testsupport
{

namespace sc = store::schema;

namespace
{

// A null QString gives a null value, which add() leaves unset, while an empty but non-null one is
// written as empty text. An argument left at its default QString() therefore leaves its field
// blank.
store::Value textOrNull(const QString& text)
{
    return text.isNull() ? store::Value() : store::Value(text.toStdString());
}

} // namespace

TempCatalogue::TempCatalogue(const QString& cpg)
{
    if (!m_dir.isValid())
        return;
    store::createCatalogue(m_dir.path().toStdString());
    // These go in between creation and opening, so they are in place when the catalogue is first
    // opened; BANDS gets BANDS.cpg.
    if (!cpg.isEmpty()) {
        for (const auto& def : sc::tables()) {
            QFile file(m_dir.filePath(QString::fromStdString(std::string(def.name)) + ".cpg"));
            if (!file.open(QIODevice::WriteOnly) || file.write(cpg.toUtf8()) < 0)
                return;
        }
    }
    m_db = store::Catalogue::open(m_dir.path().toStdString());
}

void TempCatalogue::install() const
{
    // Nothing here puts the former values back, and the folder goes with this object, so the
    // shared paths are good only while it lives.
    ui::SharedValues& s = ui::shared();
    s.DatabasePath = path();
    s.ReportsPath = ui::reportsPathFor(path());
    s.CatalogueDb = m_db;
}

void TempCatalogue::add(std::string_view table, const Row& fields) const
{
    auto cursor = m_db->openTable(std::string(table));
    cursor->addNew();
    for (const auto& [name, value] : fields) {
        if (!value.isNull())
            cursor->setField(name, value);
    }
    cursor->update();
}

void TempCatalogue::addBand(const QString& key, const QString& name, const QString& country,
                            const QString& details) const
{
    add(sc::Bands, {{std::string(sc::bands::BandKey), textOrNull(key)},
                    {std::string(sc::bands::BandName), textOrNull(name)},
                    {std::string(sc::bands::BandCntry), textOrNull(country)},
                    {std::string(sc::bands::BandDtls), textOrNull(details)}});
}

void TempCatalogue::addCountry(const QString& key, const QString& name) const
{
    add(sc::Countrys, {{std::string(sc::countrys::CntryKey), textOrNull(key)},
                       {std::string(sc::countrys::CntryName), textOrNull(name)}});
}

void TempCatalogue::addComp(const QString& key, const QString& name, const QString& format) const
{
    add(sc::Comps, {{std::string(sc::comps::CompKey), textOrNull(key)},
                    {std::string(sc::comps::CompName), textOrNull(name)},
                    {std::string(sc::comps::CompFmt), textOrNull(format)}});
}

void TempCatalogue::addCompTrk(const QString& compKey, const QString& bandKey1, int tracks,
                               const QString& col1, const QString& bandKey2, const QString& col2,
                               const QString& bandKey3) const
{
    add(sc::CompTrks, {{std::string(sc::comptrks::CompKey), textOrNull(compKey)},
                       {std::string(sc::comptrks::BandKey1), textOrNull(bandKey1)},
                       {std::string(sc::comptrks::BandCol1), textOrNull(col1)},
                       {std::string(sc::comptrks::BandKey2), textOrNull(bandKey2)},
                       {std::string(sc::comptrks::BandCol2), textOrNull(col2)},
                       {std::string(sc::comptrks::BandKey3), textOrNull(bandKey3)},
                       {std::string(sc::comptrks::BandTracks), store::Value(tracks)}});
}

QStringList TempCatalogue::texts(std::string_view table, std::string_view field,
                                 std::string_view index) const
{
    auto cursor = m_db->openTable(std::string(table), store::OpenMode::ReadOnly);
    if (!index.empty())
        cursor->setIndex(std::string(index));
    QStringList out;
    // Nothing moves to the first record here: the loop relies on openTable() or setIndex() leaving
    // the cursor there.
    for (; !cursor->eof(); cursor->moveNext())
        out.append(QString::fromStdString(cursor->text(std::string(field))));
    return out;
}

long long TempCatalogue::count(std::string_view table) const
{
    return m_db->openTable(std::string(table), store::OpenMode::ReadOnly)->recordCount();
}

} // namespace testsupport
