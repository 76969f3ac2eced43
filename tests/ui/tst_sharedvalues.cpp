/*
 * Checks the values that windows share through ui::shared(): how cursors are opened, put in a
 * table's slot, adopted by a second window and released. Cursors are reference counted, so the
 * tests look at who still holds one after each release. All tests work on the same global object,
 * which init() and cleanup() replace with a fresh one around each of them. Every test function
 * after initTestCase() gets its own temporary catalogue.
 */
#include "store/Schema.h"
#include "store/StoreError.h"
#include "support/TempCatalogue.h"
#include "ui/SharedValues.h"

#include <QtTest/QTest>

namespace sc = store::schema;
using ui::CursorRef;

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

// Qt Test runs this once before the first init(), so it sees the object as the program starts with
// it. Checked in a later test, the values would only show what init() had assigned.
void tst_SharedValues::initTestCase()
{
    const ui::SharedValues& s = ui::shared();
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

// Bravo is added before Alpha, so the order of adding and the order by name differ.
// openCursorSetsIndex() can then tell from the first record alone whether the name index was set.
void tst_SharedValues::init()
{
    ui::shared() = ui::SharedValues{};
    m_cat = std::make_unique<testsupport::TempCatalogue>();
    QVERIFY(m_cat->isValid());
    m_cat->addBand("0000000002", "Bravo");
    m_cat->addBand("0000000001", "Alpha");
    m_cat->install();
}

// The shared object is replaced first, so its slots and its catalogue pointer let go before the
// temporary catalogue is destroyed.
void tst_SharedValues::cleanup()
{
    ui::shared() = ui::SharedValues{};
    m_cat.reset();
}

void tst_SharedValues::openCursorSetsIndex()
{
    CursorRef record = ui::openCursor(sc::Bands, "");
    QCOMPARE(record->text(sc::bands::BandName), std::string("Bravo"));
    CursorRef byName = ui::openCursor(sc::Bands, sc::bands::NameIndex);
    QCOMPARE(byName->text(sc::bands::BandName), std::string("Alpha"));
    QVERIFY(!byName->isReadOnly());
    // The mode is an optional last argument; the cursor opened without it just above is writable.
    CursorRef readOnly = ui::openCursor(sc::Bands, "", store::OpenMode::ReadOnly);
    QVERIFY(readOnly->isReadOnly());
    QVERIFY_THROWS_EXCEPTION(store::StoreError, ui::openCursor("NOSUCH", ""));
}

void tst_SharedValues::openCursorWithoutCatalogue()
{
    // Without a shared catalogue the call throws; it does not hand back an empty reference that
    // the caller would have to test for.
    ui::shared().CatalogueDb.reset();
    QVERIFY_THROWS_EXCEPTION(store::StoreError, ui::openCursor(sc::Bands, ""));
}

void tst_SharedValues::handedCursorOutlivesItsOpener()
{
    // A list window opens its cursor and hands it to the window it opens (the tracks window,
    // which is not modal); the list then unloads while the other still works on the cursor.
    CursorRef listMember = ui::openCursor(sc::Bands, sc::bands::NameIndex);
    // A weak pointer watches the cursor without counting as a holder. It expires only when the
    // list's member, the slot and the tracks window's member have all let go.
    std::weak_ptr<store::Cursor> watch = listMember;
    ui::shared().BandsTable = listMember;
    CursorRef tracksMember = ui::adoptCursor(ui::shared().BandsTable, ui::Access::Write);

    // One release empties two of the three references: the caller's own and the slot, which holds
    // the same cursor. The adopted reference remains and keeps the cursor open.
    ui::releaseCursor(listMember);
    QVERIFY(!listMember);
    QVERIFY(!ui::shared().BandsTable);
    QVERIFY(tracksMember->isOpen());
    tracksMember->seek(store::SeekOp::Equal, "BRAVO"); // its index and position are its own
    QVERIFY(!tracksMember->noMatch());
    QCOMPARE(tracksMember->text(sc::bands::BandKey), std::string("0000000002"));

    ui::releaseCursor(tracksMember);
    QVERIFY(watch.expired()); // the last holder closed it
}

void tst_SharedValues::releaseEmptiesOnlyItsOwnSlot()
{
    CursorRef comps = ui::openCursor(sc::Comps, sc::comps::NameIndex);
    CursorRef trks = ui::openCursor(sc::CompTrks, sc::comptrks::KeyIndex);
    // Two separate cursors on the same table. Releasing mineBands must leave the slot alone,
    // because the slot holds otherBands: what counts is the cursor itself, not the table it is on.
    CursorRef otherBands = ui::openCursor(sc::Bands, "");
    CursorRef mineBands = ui::openCursor(sc::Bands, "");
    ui::shared().CompsTable = comps;
    ui::shared().CompTrksTable = trks;
    ui::shared().BandsTable = otherBands;

    ui::releaseCursor(comps);
    ui::releaseCursor(mineBands);
    QVERIFY(!ui::shared().CompsTable);
    // Comparing the references compares the pointers, so this proves the slot still holds the very
    // same cursor and not merely one on the same table.
    QCOMPARE(ui::shared().CompTrksTable, trks);
    QCOMPARE(ui::shared().BandsTable, otherBands);
    QVERIFY(otherBands->isOpen());
}

void tst_SharedValues::replacedSlotLeavesHolderWorking()
{
    // The compilation list and the search window both put a COMPS cursor in the slot.
    m_cat->addComp("K1", "First");
    CursorRef listComps = ui::openCursor(sc::Comps, sc::comps::NameIndex);
    ui::shared().CompsTable = listComps;
    CursorRef searchComps =
        ui::openCursor(sc::Comps, sc::comps::KeyIndex, store::OpenMode::ReadOnly);
    ui::shared().CompsTable = searchComps;
    // The slot is emptied, not given back to listComps, which it held before. The list keeps
    // working through its own reference, as the checks below show.
    ui::releaseCursor(searchComps);
    QVERIFY(!ui::shared().CompsTable);
    QVERIFY(listComps->isOpen());
    // The other cursor was opened on KeyIndex; this one must still be on NameIndex, since each
    // cursor has its own index.
    QCOMPARE(listComps->index(), sc::comps::NameIndex);
    listComps->moveFirst();
    QCOMPARE(listComps->text(sc::comps::CompName), std::string("First"));
}

void tst_SharedValues::readOnlyRefusedForWriting()
{
    CursorRef readOnly = ui::openCursor(sc::Comps, "", store::OpenMode::ReadOnly);
    ui::shared().CompsTable = readOnly;
    QCOMPARE(ui::adoptCursor(ui::shared().CompsTable, ui::Access::Read), readOnly);
    // Caught by hand because the text of the error is checked as well as its type. If nothing is
    // thrown, QFAIL ends the test.
    try {
        ui::adoptCursor(ui::shared().CompsTable, ui::Access::Write);
        QFAIL("a read-only cursor was handed to a writer");
    } catch (const store::StoreError& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Table COMPS was opened read-only here and cannot be changed."));
    }
    QVERIFY_THROWS_EXCEPTION(store::StoreError, ui::requireWritable(readOnly));
    // A writable cursor passes without a throw; an exception here would fail the test.
    ui::requireWritable(ui::openCursor(sc::Comps, ""));

    // Reading asks for less than writing but still needs an open cursor: the emptied slot is
    // refused here, and the closed cursor further down.
    ui::shared().CompsTable.reset();
    QVERIFY_THROWS_EXCEPTION(store::StoreError,
                             ui::adoptCursor(ui::shared().CompsTable, ui::Access::Read));
    readOnly->close();
    QVERIFY_THROWS_EXCEPTION(store::StoreError, ui::adoptCursor(readOnly, ui::Access::Read));
}

void tst_SharedValues::releaseEmptyIsHarmless()
{
    // A window may unload before it ever opened its cursor, so releasing an empty reference must
    // do nothing.
    CursorRef none;
    ui::releaseCursor(none);
    QVERIFY(!none);
    QVERIFY(!ui::shared().BandsTable);
}

QTEST_GUILESS_MAIN(tst_SharedValues)
#include "tst_sharedvalues.moc"
