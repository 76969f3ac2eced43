// The tracks window's Save through its real widgets: the rows written, the keys looked up, what
// it refuses; every box answered and checked, then the COMPTRKS records.
#include "TracksFixture.h"
#include "artists/frmBandEntry.h"
#include "store/Catalogue.h"
#include "support/AccessibleNames.h"
#include "support/ModalDriver.h"
#include "tracks/ArtistListModel.h"
#include "ui/MessageService.h"
#include "ui/TextOrder.h"
#include <QAction>
#include <QCompleter>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolTip>

using namespace testtracks;
using testsupport::MessageScript;
using testsupport::ModalDriver;

// Each test seeds a fresh Fixture's catalogue, opens the window on a compilation, fills the entry
// boxes, clicks cmdSave and compares what is stored. Grid rows and stored rows share one text
// layout: artist, conjunction, artist, conjunction, artist, tracks, with names in the grid and
// band keys on file. Keys 1 to 5 belong to Abba, Beck, Cher, Dido and Eels. An answer has to be
// queued in the script before the click or opening that raises its box, and shown boxes accumulate
// until the script is cleared. A completed save closes the window, whereas a refused one leaves it
// open with its rows.
class tst_frmCompTrksSave : public QObject
{
    Q_OBJECT

private slots:
    void saveWritesRowsInGridOrder();
    void saveWithPlaceholderOnly();
    void saveWithPendingEntry();
    void saveWithEmptyTracksBox();
    void saveAfterAddDeletesOldRows();
    void saveKeepsLoadedKeys();
    void saveEditedRowKeepsItsKey();
    void saveLooksUpTypedNames();
    void saveRefusesARowThatCannotBeStored();
    void saveOfADeletedCompilation();
    void saveUnderTheLoadedKey();
    void keepsWorkingCursors();
};

// Stored order has to follow the order of entry, not the names: Cher, Abba, Dido. The K2 row is
// seeded to prove that replacing K1's rows leaves other compilations alone.
void tst_frmCompTrksSave::saveWritesRowsInGridOrder()
{
    Fixture f;
    f.catalogue.addCompTrk("K2", f.key(5), 8);
    auto w = f.open();
    // The numbers pick conjunctions by position in their box: here 1 stores "&" and 4 stores "R",
    // so the row becomes Cher's key, &, Abba's key, R, Beck's key, 3.
    enter(w, "Cher", "3", 1, "Abba", 4, "Beck");
    click(w, "cmdAdd");
    // Tracks text is stored as a whole number: "2.5" ends up as 2, and "3 abc" below as 3.
    enter(w, "Abba", "2.5");
    click(w, "cmdAdd");
    // Index 3 stores "F", while index 0 is the blank conjunction, so this row has no third artist.
    enter(w, "Dido", "3 abc", 3, "Eels", 0);
    click(w, "cmdAdd");
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(f.rows("K1"),
             (QStringList{f.key(3) + "|&|" + f.key(1) + "|R|" + f.key(2) + "|3",
                          f.key(1) + "|||||2", f.key(4) + "|F|" + f.key(5) + "|||3"}));
    QCOMPARE(f.rows("K2"), QStringList{f.key(5) + "|||||8"});
    // The fixture's own cursor must still be on the name index after the save.
    QVERIFY(store::sameName(f.compTrks->index(), sc::comptrks::NameIndex));
    // One hourglass covers the whole save, and a depth of 0 shows it was taken down again.
    QCOMPARE(ui::MessageService::hourglassesShown(), 1);
    QCOMPARE(ui::MessageService::hourglassDepth(), 0);
    // On disk, read afresh.
    auto fresh = store::Catalogue::open(f.catalogue.path().toStdString());
    // Three rows for K1 plus the untouched one for K2.
    QCOMPARE(fresh->openTable(sc::CompTrks)->recordCount(), 4);
}

// With every row removed, the grid still shows one blank placeholder row. Save must clear K1's old
// records without storing that placeholder as a record.
void tst_frmCompTrksSave::saveWithPlaceholderOnly()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    f.catalogue.addCompTrk("K2", f.key(2), 3);
    f.catalogue.addCompTrk("K1", f.key(3), 4);
    auto w = f.open();
    // Each removal asks for confirmation, hence two answers for two clicks.
    f.script.answer(QMessageBox::Yes).answer(QMessageBox::Yes);
    click(w, "cmdRemove");
    click(w, "cmdRemove");
    QCOMPARE(gridRows(w), QStringList{"|||||"});
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QCOMPARE(f.rows("K1"), QStringList{});
    QCOMPARE(f.rows("K2"), QStringList{f.key(2) + "|||||3"});
}

// The entry is never added with cmdAdd, so Save itself has to take it from the boxes and append it
// after the loaded row.
void tst_frmCompTrksSave::saveWithPendingEntry()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    auto w = f.open();
    enter(w, "Eels", "5", 2, "Dido");
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QCOMPARE(f.rows("K1"),
             (QStringList{f.key(1) + "|||||2", f.key(5) + "|W|" + f.key(4) + "|||5"}));
}

// A pending entry that fails its check is reported and dropped, but it doesn't stop the save: the
// window closes and the rows already in the grid are stored.
void tst_frmCompTrksSave::saveWithEmptyTracksBox()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    auto w = f.open();
    enter(w, "Eels", "");
    f.script.answer(QMessageBox::Ok);
    click(w, "cmdSave");
    QCOMPARE(f.script.boxes(), std::vector{box(TracksMessage)});
    QVERIFY(gone(w));
    QCOMPARE(f.rows("K1"), QStringList{f.key(1) + "|||||2"});

    // Artist 1 not in its list: its message, then the rest is saved.
    Fixture g;
    auto v = g.open("K2", 1, "Second Compilation");
    enter(v, "Cher", "1");
    click(v, "cmdAdd");
    enter(v, "Zappa", "2");
    g.script.answer(QMessageBox::Ok);
    click(v, "cmdSave");
    QCOMPARE(g.script.boxes(), std::vector{box("Band did not match")});
    QVERIFY(gone(v));
    QCOMPARE(g.rows("K2"), QStringList{g.key(3) + "|||||1"});
}

// The old rows are never shown here, yet they must go: Save replaces everything under the key, not
// just what was loaded.
void tst_frmCompTrksSave::saveAfterAddDeletesOldRows()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2); // left by an earlier compilation of that key
    f.catalogue.addCompTrk("K1", f.key(2), 3);
    // Mode 2 opens with the placeholder alone, although K1 has two rows on file.
    auto w = f.open("K1", 2);
    QCOMPARE(gridRows(w), QStringList{"|||||"});
    enter(w, "Dido", "6");
    click(w, "cmdAdd");
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QCOMPARE(f.rows("K1"), QStringList{f.key(4) + "|||||6"});
}

// Cells nobody edited are written back under the keys they were loaded with. A look-up by name
// would fail for all three artists here: one was never on file, one is renamed and one is deleted.
void tst_frmCompTrksSave::saveKeepsLoadedKeys()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", "00000000X1", 2, "&", f.key(2));
    f.catalogue.addCompTrk("K1", f.key(3), 4);
    // Queued before opening because the missing band is reported while the rows load.
    f.script.answer(QMessageBox::Ok);
    auto w = f.open();
    QCOMPARE(f.script.boxes(), std::vector{box("Couldn't find: 00000000X1")});
    // Cleared so that the check for no boxes further down covers the save alone.
    f.script.clear();
    // Meanwhile another window renames Beck and deletes Cher.
    {
        auto bands = f.catalogue.db()->openTable(sc::Bands);
        bands->setIndex(sc::bands::KeyIndex);
        bands->seek(store::SeekOp::Equal, f.key(2).toStdString());
        bands->edit();
        bands->setField(sc::bands::BandName, "Beck Hansen");
        bands->update();
        bands->seek(store::SeekOp::Equal, f.key(3).toStdString());
        bands->deleteRecord();
    }
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QVERIFY(f.script.boxes().empty()); // the untouched cells needed no look-up
    QCOMPARE(f.rows("K1"), (QStringList{"00000000X1|&|" + f.key(2) + "|||2", f.key(3) + "|||||4"}));
}

// Sending a row through the boxes and back must not lose its loaded keys. The grid still says
// "Beck", which no band is called any more, so a fresh look-up would find nothing.
void tst_frmCompTrksSave::saveEditedRowKeepsItsKey()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(2), 4, "W", f.key(1));
    auto w = f.open();
    {
        auto bands = f.catalogue.db()->openTable(sc::Bands);
        bands->setIndex(sc::bands::KeyIndex);
        bands->seek(store::SeekOp::Equal, f.key(2).toStdString());
        bands->edit();
        bands->setField(sc::bands::BandName, "Beck Hansen");
        bands->update();
    }
    clickCell(w, 1, 0);
    click(w, "cmdEdit");
    tracksBox(w)->setText("5"); // only the tracks change; the names come back as they went
    click(w, "cmdAdd");
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(f.rows("K1"), QStringList{f.key(2) + "|W|" + f.key(1) + "|||5"});
}

void tst_frmCompTrksSave::saveLooksUpTypedNames()
{
    Fixture f;
    f.catalogue.addBand("0000000011", "ECHO"); // other tools may write names differing in case
    f.catalogue.addBand("0000000012", "Echo");
    f.catalogue.addCompTrk("K1", f.key(1), 4);
    auto w = f.open();
    // Only the artist is typed; the tracks box is left as it is, and the row comes out with 1
    // track.
    artist(w, 0)->setEditText("Echo");
    click(w, "cmdAdd");
    enter(w, "Beck", "2");
    click(w, "cmdAdd");
    // Cher, typed as the second artist of row 3, is deleted after Update took her: that row
    // cannot be stored, so nothing is, and the rows stay in the window.
    enter(w, "Dido", "3", 1, "Cher");
    click(w, "cmdAdd");
    {
        auto bands = f.catalogue.db()->openTable(sc::Bands);
        bands->setIndex(sc::bands::KeyIndex);
        bands->seek(store::SeekOp::Equal, f.key(3).toStdString());
        bands->deleteRecord();
    }
    f.script.answer(QMessageBox::Ok);
    click(w, "cmdSave");
    QCOMPARE(f.script.boxes(),
             std::vector{MessageScript::box(
                 "Row 4 (Dido) cannot be saved: the artist \"Cher\" is no longer on "
                 "file. Nothing was saved.",
                 QMessageBox::Ok, QMessageBox::Warning)});
    QVERIFY(!gone(w));
    QCOMPARE(gridRows(w),
             (QStringList{"Abba|||||4", "Echo|||||1", "Beck|||||2", "Dido|&|Cher|||3"}));
    QCOMPARE(f.rows("K1"), QStringList{f.key(1) + "|||||4"});
    // Without her the rows save, each typed name under the key the name index finds.
    f.script.clear();
    clickCell(w, 4, 0);
    click(w, "cmdEdit");
    // Choosing the blank conjunction drops Cher from the row, leaving Dido alone with 3 tracks.
    // The edit is still pending when Save is clicked.
    conj(w, 0)->setCurrentIndex(0);
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QVERIFY(f.script.boxes().empty());
    // "Echo" resolves to 0000000012, the band spelled exactly so, and not to "ECHO" under
    // 0000000011.
    QCOMPARE(f.rows("K1"), (QStringList{f.key(1) + "|||||4", "0000000012|||||1",
                                        f.key(2) + "|||||2", f.key(4) + "|||||3"}));
}

// Saving is all or nothing: Beck's row is valid but isn't stored either, because Cher's 1000
// tracks are refused. The grid accepts the number, so the refusal comes only at Save.
void tst_frmCompTrksSave::saveRefusesARowThatCannotBeStored()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    auto w = f.open();
    enter(w, "Beck", "3");
    click(w, "cmdAdd");
    enter(w, "Cher", "1000");
    click(w, "cmdAdd");
    f.script.answer(QMessageBox::Ok);
    click(w, "cmdSave");
    QCOMPARE(f.script.boxes().size(), std::size_t(1));
    const ui::ShownBox shown = f.script.boxes().front();
    QVERIFY2(shown.text.startsWith("Row 3 (Cher) cannot be saved: ") &&
                 shown.text.contains("1000") && shown.text.endsWith("Nothing was saved."),
             qPrintable(shown.text));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QVERIFY(w && w->isVisible());
    QCOMPARE(gridRows(w), (QStringList{"Abba|||||2", "Beck|||||3", "Cher|||||1000"}));
    QCOMPARE(f.rows("K1"), QStringList{f.key(1) + "|||||2"});
    QCOMPARE(ui::MessageService::hourglassDepth(), 0);
    // Fixed, it saves.
    f.script.clear();
    // Grid rows count from 1 here, matching the "Row 3" in the message.
    clickCell(w, 3, 0);
    click(w, "cmdEdit");
    tracksBox(w)->setText("10");
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QCOMPARE(f.rows("K1"),
             (QStringList{f.key(1) + "|||||2", f.key(2) + "|||||3", f.key(3) + "|||||10"}));
}

void tst_frmCompTrksSave::saveOfADeletedCompilation()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    auto w = f.open();
    {
        auto comps = f.catalogue.db()->openTable(sc::Comps);
        comps->setIndex(sc::comps::KeyIndex);
        comps->seek(store::SeekOp::Equal, "K1");
        comps->deleteRecord();
        auto rows = f.catalogue.db()->openTable(sc::CompTrks);
        // No seek is needed: the table holds a single record.
        rows->deleteRecord(); // its only row went with it
    }
    enter(w, "Beck", "3");
    f.script.answer(QMessageBox::Ok);
    click(w, "cmdSave");
    QCOMPARE(f.script.boxes(),
             std::vector{MessageScript::box(
                 "The compilation \"First Compilation\" is no longer on file: it has been "
                 "deleted since this window was opened. Nothing was saved.",
                 QMessageBox::Ok, QMessageBox::Warning)});
    QVERIFY(w && w->isVisible());
    QCOMPARE(f.catalogue.count(sc::CompTrks), 0);

    // Told by the list that the key now belongs to a new compilation: the same.
    f.script.clear();
    f.catalogue.addComp("K1", "Newer Compilation");
    // K1 is on file again, so checking the key alone would let the old rows into the new
    // compilation. This call is what makes the window refuse.
    w->compilationGone();
    f.script.answer(QMessageBox::Ok);
    click(w, "cmdSave");
    QCOMPARE(f.script.boxes().size(), std::size_t(1));
    QCOMPARE(f.catalogue.count(sc::CompTrks), 0);
}

// The window must remember the key it was opened with, since the shared values can change while it
// stays open. Reading them at Save would put Cher's row under K2 and replace Beck's.
void tst_frmCompTrksSave::saveUnderTheLoadedKey()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    f.catalogue.addCompTrk("K2", f.key(2), 3);
    auto w = f.open();
    // The list moves on to another compilation meanwhile.
    ui::shared().CurrentCompKey = "K2";
    ui::shared().CurrentCompName = "Second Compilation";
    ui::shared().EntryMode = 2;
    enter(w, "Cher", "4");
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QCOMPARE(f.rows("K1"), (QStringList{f.key(1) + "|||||2", f.key(3) + "|||||4"}));
    QCOMPARE(f.rows("K2"), QStringList{f.key(2) + "|||||3"});
}

// Adding a row and saving both need the tables after the shared slots are emptied, so the window
// can't depend on the opener's cursors staying open.
void tst_frmCompTrksSave::keepsWorkingCursors()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    auto w = f.open();
    // The opener unloads: it lets go of its cursors and the slots empty.
    ui::releaseCursor(f.compTrks);
    ui::releaseCursor(f.bandsCursor);
    QVERIFY(!ui::shared().CompTrksTable && !ui::shared().BandsTable);
    enter(w, "Eels", "3");
    click(w, "cmdAdd");
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(f.rows("K1"), (QStringList{f.key(1) + "|||||2", f.key(5) + "|||||3"}));
}

QTEST_MAIN(tst_frmCompTrksSave)
#include "tst_frmcomptrks_save.moc"
