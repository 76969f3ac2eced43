/*
 * Runs artists::saveBand and artists::importBand against a temporary catalogue, once through a
 * table cursor and once through a query source, and checks the outcome and the records left on
 * file. The local Target class builds either write target and leaves it standing where a window
 * would after loading an artist. A test then fills a BandEntry, with the bookmark taken from
 * Target, and saves it. Shortage of keys is produced by setting the last key of the catalogue's
 * allocator.
 */
#include "artists/BandKeyAllocator.h"
#include "artists/BandSave.h"
#include "store/Cursor.h"
#include "store/QuerySource.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "support/TempCatalogue.h"

#include <QtTest/QTest>

#include <memory>

namespace sc = store::schema;
using artists::BandSaveOutcome;

// Needed for the outcome to be a column of test data. The macro has to stand outside any
// namespace, before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(artists::BandSaveOutcome)

namespace
{

// The key text for a number, made by the allocator itself, so the expected keys keep to its
// format.
QString key(int n)
{
    return QString::fromStdString(
        artists::BandKeyAllocator::keyText(static_cast<std::uint64_t>(n)));
}

// Either edition's write target over one catalogue, standing on the artist named `loaded` (none:
// adding) as the window's load leaves it.
class Target
{
public:
    Target(const QString& kind, const std::shared_ptr<store::Catalogue>& db, const QString& loaded)
    {
        m_bands = db->openTable(sc::Bands);
        // The seek by name further down searches through the current index, so the name index has
        // to be chosen first.
        m_bands->setIndex(sc::bands::NameIndex);
        if (kind == QLatin1String("source")) {
            const std::string folder = db->folder();
            m_source = std::make_unique<store::QuerySource>(
                "Provider=MSDASQL.1;Data Source=dBASE Files;Mode=Read|Write;Initial Catalog=" +
                    folder,
                "SELECT * FROM BANDS ORDER BY BANDNAME", db);
            if (!loaded.isEmpty()) {
                // The source is scanned for the exact name, letter case included, and left on the
                // matching row. The bookmark is read only after that, because it marks the current
                // position.
                for (std::int64_t row = 0; row < m_source->rowCount(); ++row)
                    if (m_source->textAt(row, "BANDNAME") == loaded.toStdString())
                        m_source->setPosition(row);
                bookmark = m_source->bookmark();
            }
            m_target = std::make_unique<artists::SourceBandTarget>(*m_source, *m_bands, bookmark);
        } else {
            QString loadedKey;
            if (!loaded.isEmpty()) {
                // The name must be on file, since the bookmark and the key are both read from the
                // record the seek stops at. When adding, both stay empty.
                m_bands->seek(store::SeekOp::Equal, loaded.toStdString());
                bookmark = m_bands->bookmark();
                loadedKey = QString::fromStdString(m_bands->text("BANDKEY"));
            }
            m_target =
                std::make_unique<artists::CursorBandTarget>(*m_bands, db, bookmark, loadedKey);
        }
    }
    // The reference is good only as long as this object lives, which owns the write target.
    artists::BandWriteTarget& operator*() { return *m_target; }
    // The loaded record no longer the one to edit: moved from (source) or given another key.
    void loseLoaded(const std::shared_ptr<store::Catalogue>& db, const QString& loaded)
    {
        if (m_source) {
            // With Queen loaded at row 0 the source moves to row 1. This relies on the two records
            // that init() puts on file.
            m_source->setPosition(m_source->position() == 0 ? 1 : 0);
            return;
        }
        // A second cursor makes the change, so the target's own cursor stays where it was. Only
        // the key is altered, and the name remains, which is why the list of names on file is
        // expected unchanged after the Gone outcome.
        auto other = db->openTable(sc::Bands);
        other->setIndex(sc::bands::NameIndex);
        other->seek(store::SeekOp::Equal, loaded.toStdString());
        other->edit();
        other->setField("BANDKEY", std::string("ZZZZZZZZZZ"));
        other->update();
    }
    // Only the cursor target stores the link fields; a save through the query source leaves them
    // as they are.
    bool writesLinks() const { return m_source == nullptr; }
    std::string bookmark;

private:
    std::unique_ptr<store::Cursor> m_bands;
    std::unique_ptr<store::QuerySource> m_source;
    // Declared last so that it is destroyed first, before the cursor and the source it was built
    // over.
    std::unique_ptr<artists::BandWriteTarget> m_target;
};

} // namespace

class tst_BandSave : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void save_data();
    void save();
    void import_data();
    void import();

private:
    std::unique_ptr<testsupport::TempCatalogue> m_cat;
};

void tst_BandSave::init()
{
    m_cat = std::make_unique<testsupport::TempCatalogue>();
    QVERIFY(m_cat->isValid());
    // Queen is given links of her own, so a save that leaves the links alone can be told from one
    // that writes or clears them. With keys 0 and 1 in use, the next key handed out is key(2).
    m_cat->add(sc::Bands, {{"BANDKEY", key(0).toStdString()},
                           {"BANDNAME", std::string("Queen")},
                           {"BANDCNTRY", std::string("GB")},
                           {"LINK1KEY", std::string("OLDKEY")},
                           {"LINK1DTLS", std::string("OL")}});
    m_cat->addBand(key(1), "Abba", "SE");
}

void tst_BandSave::cleanup()
{
    m_cat.reset();
}

void tst_BandSave::save_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("loaded"); // "" adding
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("noKeyLeft");
    QTest::addColumn<bool>("lost"); // the loaded record is not the one to edit by OK
    QTest::addColumn<BandSaveOutcome>("outcome");
    QTest::addColumn<QStringList>("names"); // on file afterwards, in record order
    // Every case runs for both targets with the same expected outcome and names. The helper names
    // the row after the target and fills the first column, so each case begins with the loaded
    // name.
    for (const char* k : {"cursor", "source"}) {
        const QString kind = QString::fromLatin1(k);
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(kind + QStringLiteral(": ") + QLatin1String(name)))
                   << kind;
        };
        const QStringList before{"Queen", "Abba"};
        row("add") << ""
                   << "Bravo" << false << false << BandSaveOutcome::Saved
                   << QStringList{"Queen", "Abba", "Bravo"};
        row("add without a name") << ""
                                  << "" << false << false << BandSaveOutcome::NoName << before;
        row("add a name on file in other case")
            << ""
            << "ABBA" << false << false << BandSaveOutcome::NameTaken << before;
        row("add with every key allocated")
            << ""
            << "Bravo" << true << false << BandSaveOutcome::NoKeyLeft << before;
        row("rename") << "Queen"
                      << "Queen II" << false << false << BandSaveOutcome::Saved
                      << QStringList{"Queen II", "Abba"};
        // The name is on file, but on the very record being edited, so it does not count as taken.
        // In the next case "abba" belongs to another record and is refused.
        row("rename in letter case only")
            << "Queen"
            << "QUEEN" << false << false << BandSaveOutcome::Saved << QStringList{"QUEEN", "Abba"};
        row("rename to another's name")
            << "Queen"
            << "abba" << false << false << BandSaveOutcome::NameTaken << before;
        // The lost flag makes save() call loseLoaded() after the load, so the entry refers to a
        // record that is no longer the one to edit.
        row("edit of a record no longer loaded")
            << "Queen"
            << "Queen II" << false << true << BandSaveOutcome::Gone << before;
    }
}

void tst_BandSave::save()
{
    QFETCH(QString, kind);
    QFETCH(QString, loaded);
    QFETCH(QString, name);
    QFETCH(bool, noKeyLeft);
    QFETCH(bool, lost);
    QFETCH(BandSaveOutcome, outcome);
    QFETCH(QStringList, names);
    // Abba already has key(1), so making it the last one leaves no key for a new artist.
    if (noKeyLeft)
        artists::BandKeyAllocator::of(m_cat->db()).setLastKey(key(1).toStdString());
    Target target(kind, m_cat->db(), loaded);
    if (lost)
        target.loseLoaded(m_cat->db(), loaded);

    artists::BandEntry entry;
    entry.adding = loaded.isEmpty();
    entry.loadedName = loaded;
    entry.loadedBookmark = target.bookmark;
    entry.name = name;
    entry.details = QStringLiteral("New details");
    entry.country = QStringLiteral("SE");
    entry.link1Key = QStringLiteral("NEWKEY");
    entry.link1Dtls = QStringLiteral("NL");
    QCOMPARE(artists::saveBand(*target, entry), outcome);
    // Holds for each outcome: a refused save must not leave an edit open on the target either.
    QVERIFY(!(*target).editing());
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName, {}), names);
    if (outcome != BandSaveOutcome::Saved)
        return;
    // The saved record: every field the window shows; the links only where it shows them.
    const auto at = [&](std::string_view field) {
        // Finds the saved record by the position of its name. This works because both lists are in
        // record order and the expected names are all different.
        return m_cat->texts(sc::Bands, field, {})[names.indexOf(name)];
    };
    // A new artist gets the first free key, while a rename keeps the key, so whatever refers to
    // the artist by key still finds it.
    QCOMPARE(at(sc::bands::BandKey), loaded.isEmpty() ? key(2) : key(0));
    QCOMPARE(at(sc::bands::BandDtls), QStringLiteral("New details"));
    QCOMPARE(at(sc::bands::BandCntry), QStringLiteral("SE"));
    const bool links = target.writesLinks();
    // Through the source the links are empty on a new record, and on Queen they are still those
    // set by init().
    QCOMPARE(at(sc::bands::Link1Key),
             links ? QStringLiteral("NEWKEY") : (loaded.isEmpty() ? "" : QStringLiteral("OLDKEY")));
    QCOMPARE(at(sc::bands::Link1Dtls),
             links ? QStringLiteral("NL") : (loaded.isEmpty() ? "" : QStringLiteral("OL")));
}

void tst_BandSave::import_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"cursor", "source"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The import's write, through either target: a new name, one on file, one the table cannot
// store (refused with nothing pending), and one past the last key.
void tst_BandSave::import()
{
    QFETCH(QString, kind);
    // No artist is loaded, so the target starts out as it does for adding.
    Target target(kind, m_cat->db(), {});
    QVERIFY(artists::importBand(*target, QStringLiteral("Bravo")));
    QVERIFY(!artists::importBand(*target, QStringLiteral("queen")));
    // A name of nothing but spaces counts as no name and is skipped.
    QVERIFY(!artists::importBand(*target, QStringLiteral("  ")));
    // A name the table cannot hold is reported by an exception; false is left for names that are
    // skipped and for keys that have run out.
    QVERIFY_THROWS_EXCEPTION(store::StoreError,
                             artists::importBand(*target, QStringLiteral("Ōtaku 日本")));
    QVERIFY(!(*target).editing());
    // Bravo took key(2), so exactly one key remains. Delta gets it and Echo is refused, which also
    // shows that the failed import before did not use up a key.
    artists::BandKeyAllocator::of(m_cat->db()).setLastKey(key(3).toStdString());
    QVERIFY(artists::importBand(*target, QStringLiteral("Delta")));
    QVERIFY(!artists::importBand(*target, QStringLiteral("Echo")));
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName, {}),
             (QStringList{"Queen", "Abba", "Bravo", "Delta"}));
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandKey, {}),
             (QStringList{key(0), key(1), key(2), key(3)}));
    // An imported artist has only a name and a key, so the details stay empty.
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandDtls, {}).last(), QString());
}

QTEST_GUILESS_MAIN(tst_BandSave)
#include "tst_bandsave.moc"
