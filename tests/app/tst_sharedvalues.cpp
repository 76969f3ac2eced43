/*
 * Checks who owns a table cursor when windows pass it around through the shared values. Cursors
 * are reference counted: openCursor makes one, a slot in app::shared() offers it to others,
 * adoptCursor gives a further holder its own reference, and releaseCursor drops one reference and
 * clears the slot if it holds that same cursor. The table stays open until the last holder lets
 * go. Around each test the shared values are reset and a temporary catalogue with two bands is
 * installed, since openCursor needs an open catalogue there.
 */
#include "app/SharedValues.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "support/TempCatalogue.h"

#include <QtTest/QTest>

namespace sc = store::schema;
using app::CursorRef;

class tst_SharedValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase(); // the initial values, before anything has touched them
    void init();
    void cleanup();
    void openCursorSetsIndex();
    void openCursorWithoutCatalogue();
    void handedCursorOutlivesItsOpener();
    void releaseEmptiesOnlyItsOwnSlot();
    void replacedSlotLeavesHolderWorking();
    void readOnlyRefusedForWriting();
    void releaseEmptyIsHarmless();

private:
    std::unique_ptr<testsupport::TempCatalogue> m_cat;
};

// Qt Test calls this once before the first init(), so no reset has replaced the shared values yet
// and they are seen as the program first gets them.
void tst_SharedValues::initTestCase()
{
    const app::SharedValues& s = app::shared();
    QCOMPARE(s.EntryMode, qint16(0));
    QVERIFY(s.SelectedBandName.isEmpty());
    QVERIFY(s.SelectedCompName.isEmpty());
    QVERIFY(s.CurrentCompKey.isEmpty());
    QVERIFY(s.CurrentCompName.isEmpty());
    QCOMPARE(s.ArtistGridInUse, false);
    QVERIFY(s.CrLf.isEmpty());
    QVERIFY(s.DatabasePath.isEmpty());
    QVERIFY(s.ReportsPath.isEmpty());
    QVERIFY(!s.CatalogueDb);
    QVERIFY(!s.BandsTable);
    QVERIFY(!s.CompsTable);
    QVERIFY(!s.CompTrksTable);
}

void tst_SharedValues::init()
{
    app::shared() = app::SharedValues{};
    m_cat = std::make_unique<testsupport::TempCatalogue>();
    QVERIFY(m_cat->isValid());
    // Bravo is stored first but sorts after Alpha by name. Record order therefore starts with
    // Bravo and name order with Alpha, so the first row tells which order a cursor follows.
    m_cat->addBand("0000000002", "Bravo");
    m_cat->addBand("0000000001", "Alpha");
    m_cat->install();
}

void tst_SharedValues::cleanup()
{
    // The shared values let go of cursors and catalogue before the temporary catalogue behind them
    // is destroyed.
    app::shared() = app::SharedValues{};
    m_cat.reset();
}

void tst_SharedValues::openCursorSetsIndex()
{
    // An empty index name leaves the cursor in record order; it stands on the first record without
    // a call to moveFirst().
    CursorRef record = app::openCursor(sc::Bands, "");
    QCOMPARE(record->text(std::string(sc::bands::BandName)), std::string("Bravo"));
    CursorRef byName = app::openCursor(sc::Bands, sc::bands::NameIndex);
    QCOMPARE(byName->text(std::string(sc::bands::BandName)), std::string("Alpha"));
    QVERIFY(!byName->isReadOnly());
    CursorRef readOnly = app::openCursor(sc::Bands, "", store::OpenMode::ReadOnly);
    QVERIFY(readOnly->isReadOnly());
    QVERIFY_THROWS_EXCEPTION(store::StoreError, app::openCursor("NOSUCH", ""));
}

void tst_SharedValues::openCursorWithoutCatalogue()
{
    app::shared().CatalogueDb.reset();
    QVERIFY_THROWS_EXCEPTION(store::StoreError, app::openCursor(sc::Bands, ""));
}

void tst_SharedValues::handedCursorOutlivesItsOpener()
{
    // A list window opens its cursor and hands it to the window it opens (the tracks window,
    // which is not modal); the list then unloads while the other still works on the cursor.
    CursorRef listMember = app::openCursor(sc::Bands, sc::bands::NameIndex);
    // A weak_ptr is no holder, so it can show when the cursor is really gone without keeping it
    // alive.
    std::weak_ptr<store::Cursor> watch = listMember;
    app::shared().BandsTable = listMember;
    CursorRef tracksMember = app::adoptCursor(app::shared().BandsTable, app::Access::Write);

    // The slot still refers to this cursor, so the call empties both the variable and the slot.
    // The reference in tracksMember is what keeps the cursor open.
    app::releaseCursor(listMember);
    QVERIFY(!listMember);
    QVERIFY(!app::shared().BandsTable);
    QVERIFY(tracksMember->isOpen());
    // The seek uses the name index chosen at opening, and finds Bravo although the letter case
    // differs.
    tracksMember->seek(store::SeekOp::Equal, "BRAVO"); // its index and position are its own
    QVERIFY(!tracksMember->noMatch());
    QCOMPARE(tracksMember->text(std::string(sc::bands::BandKey)), std::string("0000000002"));

    app::releaseCursor(tracksMember);
    QVERIFY(watch.expired()); // the last holder closed it
}

void tst_SharedValues::releaseEmptiesOnlyItsOwnSlot()
{
    CursorRef comps = app::openCursor(sc::Comps, sc::comps::NameIndex);
    CursorRef trks = app::openCursor(sc::CompTrks, sc::comptrks::KeyIndex);
    // Two separate cursors on one table. The slot holds otherBands, so releasing mineBands must
    // leave it alone: what counts is the cursor itself, not the table it reads.
    CursorRef otherBands = app::openCursor(sc::Bands, "");
    CursorRef mineBands = app::openCursor(sc::Bands, "");
    app::shared().CompsTable = comps;
    app::shared().CompTrksTable = trks;
    app::shared().BandsTable = otherBands;

    app::releaseCursor(comps);
    app::releaseCursor(mineBands);
    QVERIFY(!app::shared().CompsTable);
    QCOMPARE(app::shared().CompTrksTable, trks);
    QCOMPARE(app::shared().BandsTable, otherBands);
    QVERIFY(otherBands->isOpen());
}

void tst_SharedValues::replacedSlotLeavesHolderWorking()
{
    // The compilation list and the search window both put a COMPS cursor in the slot.
    m_cat->addComp("K1", "First");
    CursorRef listComps = app::openCursor(sc::Comps, sc::comps::NameIndex);
    app::shared().CompsTable = listComps;
    CursorRef searchComps =
        app::openCursor(sc::Comps, sc::comps::KeyIndex, store::OpenMode::ReadOnly);
    app::shared().CompsTable = searchComps;
    // Releasing the cursor that took over the slot leaves the slot empty; the earlier one is not
    // put back. listComps works on through its own reference, with its index unchanged.
    app::releaseCursor(searchComps);
    QVERIFY(!app::shared().CompsTable);
    QVERIFY(listComps->isOpen());
    QCOMPARE(listComps->index(), std::string(sc::comps::NameIndex));
    listComps->moveFirst();
    QCOMPARE(listComps->text(std::string(sc::comps::CompName)), std::string("First"));
}

void tst_SharedValues::readOnlyRefusedForWriting()
{
    CursorRef readOnly = app::openCursor(sc::Comps, "", store::OpenMode::ReadOnly);
    app::shared().CompsTable = readOnly;
    // Adopting returns the very same cursor, so its read-only mode comes with it and a request to
    // write has to be refused.
    QCOMPARE(app::adoptCursor(app::shared().CompsTable, app::Access::Read), readOnly);
    try {
        app::adoptCursor(app::shared().CompsTable, app::Access::Write);
        QFAIL("a read-only cursor was handed to a writer");
    } catch (const store::StoreError& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Table COMPS was opened read-only here and cannot be changed."));
    }
    QVERIFY_THROWS_EXCEPTION(store::StoreError, app::requireWritable(readOnly));
    // Passes by returning normally; an exception here would fail the test.
    app::requireWritable(app::openCursor(sc::Comps, ""));

    app::shared().CompsTable.reset();
    // Read access is refused too when there is nothing to read from: first an empty slot, then a
    // cursor that is closed though its pointer is still set.
    QVERIFY_THROWS_EXCEPTION(store::StoreError,
                             app::adoptCursor(app::shared().CompsTable, app::Access::Read));
    readOnly->close();
    QVERIFY_THROWS_EXCEPTION(store::StoreError, app::adoptCursor(readOnly, app::Access::Read));
}

void tst_SharedValues::releaseEmptyIsHarmless()
{
    CursorRef none;
    // Variable and slots are all empty here, so the release has no cursor to work on and must
    // simply return.
    app::releaseCursor(none);
    QVERIFY(!none);
    QVERIFY(!app::shared().BandsTable);
}

QTEST_GUILESS_MAIN(tst_SharedValues)
#include "tst_sharedvalues.moc"
