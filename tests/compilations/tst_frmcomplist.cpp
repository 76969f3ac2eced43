/*
 * Drives the compilation list window as a user would, with clicks, keys and menu commands, and
 * checks what it shows, what the shared state holds and what the catalogue has stored.
 * WindowFixture supplies the catalogue and the scripted message boxes; a ListWindow, made after
 * it, loads the window. Box answers and a ModalDriver must be set up before the click that needs
 * them, because such a click returns only once the box or modal window has closed. Writing through
 * the fixture's catalogue changes data behind the window's back.
 */
#include "CompWindowFixture.h"
#include "FailingFileSystem.h"

#include "app/frmMain.h"
#include "compilations/CompListRules.h"
#include "compilations/frmCompils.h"
#include "support/AccessibleNames.h"
#include "support/ModalDriver.h"
#include "tracks/TrackGrid.h"
#include "tracks/frmCompTrks.h"
#include "ui/MessageService.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

using namespace testcompilations;
using testsupport::MessageScript;
using testsupport::ModalDriver;

namespace
{

// Boxes are compared by their whole text, so the two blanks after the full stop matter.
const QString UnableToFind = QStringLiteral("Unable to find this file.  Try pressing Refresh");
const QString SureToDelete = QStringLiteral("Are you sure you want to delete this Compilation?");

// Ends the whole run when no action has this name, so callers can use the result without checking
// it for null.
QAction* action(QWidget* window, const QString& name)
{
    auto* a = window->findChild<QAction*>(name);
    if (!a)
        qFatal("no action %s", qPrintable(name));
    return a;
}

// Keys of the COMPTRKS records with their track numbers, in record order.
QStringList rows(const testsupport::TempCatalogue& c)
{
    // Both lists come from one table in record order, so entry i of each belongs to the same
    // record.
    const QStringList keys = c.texts(sc::CompTrks, sc::comptrks::CompKey);
    const QStringList tracks = c.texts(sc::CompTrks, sc::comptrks::BandTracks);
    QStringList out;
    for (int i = 0; i < keys.size(); ++i)
        out << keys[i] + "/" + tracks[i];
    return out;
}

// Renames, as another program would through the fixture's catalogue, the compilation with this key.
void renameBehindTheWindow(const WindowFixture& f, const QString& key, const std::string& name)
{
    auto c = f.catalogue.db()->openTable(sc::Comps);
    // Walks the table and compares the exact text of the key, so a key that differs only in letter
    // case is not renamed by mistake.
    for (; !c->eof(); c->moveNext())
        if (QString::fromStdString(c->text(sc::comps::CompKey)) == key) {
            c->edit();
            c->setField(sc::comps::CompName, store::Value(name));
            c->update();
            return;
        }
    // Reached only when no record has the key. The test is marked as failed, but QFAIL leaves this
    // function alone, so the caller runs on.
    QFAIL("no such compilation");
}

} // namespace

// Tests build their fixture and windows anew, so the shared slots and settings of one test are not
// what the next one starts from. A slot ending in _data supplies the cases for the slot it is
// named after.
class tst_frmCompList : public QObject
{
    Q_OBJECT

private slots:
    void layoutAndCaptions();
    void defaultButtonMovesToTracks();
    void listFilledByName();
    void factsOnEmptyCatalogue();
    void factsCountsListRowsAndArtistRows();
    void saveSettingsAndDoubleClickSetting();
    void doubleClickRunsTheCheckedCommand();
    void nothingSelectedDoesNothing();
    void addStoresThenRefills();
    void addCancelledOrClosedDoesNotRefill_data();
    void addCancelledOrClosedDoesNotRefill();
    void addWithUsedKeyThenEditTracksEditAndDeleteWork();
    void twoCompilationsOfOneNameEachReachable();
    void deleteRemovesRecordAndItsRows_data();
    void deleteRemovesRecordAndItsRows();
    void deleteAnsweredNoKeepsEverything();
    void tablesReadWhenFirstUsed();
    void compilationDeletedElsewhere();
    void anotherProgramChangesShownCompilations();
    void buttonOnARowAnotherProgramChanged_data();
    void buttonOnARowAnotherProgramChanged();
    void deleteThatFailsOnDiskChangesNothing();
    void refreshShowsWhatOthersAdded();
    void resizeKeepsMinimumAndRule_data();
    void resizeKeepsMinimumAndRule();
    void exitAndEscapeReleaseTheCursors();
    void cannotLoadWithoutTables();
    void mainWindowShowsTheListOnce();
    void opensWithEnterOnEditCompilation();
    void buttonsHoldTheirCaptions_data();
    void buttonsHoldTheirCaptions();
    void boxOfAnEntryWindowStillLoadingStandsOverTheList();
};

void tst_frmCompList::layoutAndCaptions()
{
    WindowFixture f;
    ListWindow w;
    QVERIFY(w.window);
    QCOMPARE(testsupport::unnamedControls(w.window), QStringList{});
    QCOMPARE(w->windowTitle(), QStringLiteral("Compilation List"));
    const QList<std::pair<QString, QString>> buttons = {{"cmdCompilation_0", "&Add Compilation"},
                                                        {"cmdCompilation_1", "&Edit Compilation"},
                                                        {"cmdTracks", "Edit &Tracks"},
                                                        {"cmdRefresh", "&Refresh"},
                                                        {"cmdDelete", "&Delete"},
                                                        {"cmdExit", "E&xit"}};
    for (const auto& [name, caption] : buttons)
        QCOMPARE(button(w.window, name)->text(), caption);

    QStringList titles;
    for (QAction* a : w->menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{"&Compilation", "&Settings"}));
    QStringList withShortcut;
    // Returns the captions of one menu with a dash for a separator, and on the side collects the
    // items that have a shortcut. That second list is complete only after both menus have been
    // read, so it is checked after them.
    const auto items = [&](int menu) {
        QStringList out;
        for (QAction* a : w->menuBar()->actions().at(menu)->menu()->actions()) {
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (!a->shortcut().isEmpty())
                withShortcut << a->text();
        }
        return out;
    };
    QCOMPARE(items(0), (QStringList{"&Add Compilation", "&Edit Compilation", "Edit &Tracks",
                                    "&Delete", "-", "&Facts...", "&Refresh", "-", "E&xit"}));
    QCOMPARE(items(1), (QStringList{"Double Click on List Edits &Compilations",
                                    "Double Click on List Edits &Tracks", "-", "&Save Settings"}));
    QCOMPARE(withShortcut, QStringList{});
    QVERIFY(action(w.window, "mnuListDblClick_0")->isChecked());
    QVERIFY(!action(w.window, "mnuListDblClick_1")->isChecked());
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompList::defaultButtonMovesToTracks()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    ListWindow w;
    // Before the list has had the focus, Enter belongs to Edit Compilation; clicking a row below
    // gives the list the focus and moves the default to Edit Tracks.
    QVERIFY(button(w.window, "cmdCompilation_1")->isDefault());
    QVERIFY(!button(w.window, "cmdTracks")->isDefault());
    w.clickRow(0);
    QVERIFY(w.list()->hasFocus());
    QVERIFY(button(w.window, "cmdTracks")->isDefault());
    QVERIFY(!button(w.window, "cmdCompilation_1")->isDefault());
    // Enter on the list runs Edit Tracks.
    QTest::keyClick(w.list(), Qt::Key_Return);
    // The shared fields tell which row Enter acted on and that it ran Edit Tracks, without a look
    // into another window.
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("K1"));
    QCOMPARE(ui::shared().CurrentCompName, QStringLiteral("Alpha"));
    QCOMPARE(ui::shared().EntryMode, qint16(1));
    // It stays the default after the focus has left the list.
    button(w.window, "cmdRefresh")->setFocus();
    QVERIFY(button(w.window, "cmdTracks")->isDefault());
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompList::listFilledByName()
{
    WindowFixture f;
    f.addComp("K1", "delta");
    f.addComp("K2", "Alpha");
    f.addComp("K3", "charlie");
    f.addComp("K4", "Bravo");
    ListWindow w;
    QCOMPARE(w.names(), (QStringList{"Alpha", "Bravo", "charlie", "delta"}));
    // -1 stands for no selection: filling the list does not choose a row.
    QCOMPARE(w.selectedRow(), -1);
    // The list holds its cursors in the shared slots while it is loaded.
    QVERIFY(ui::shared().CompsTable && ui::shared().CompTrksTable && ui::shared().BandsTable);
    // Both cursors are on these indexes straight after loading, before any command has used them.
    QVERIFY(store::sameName(ui::shared().CompTrksTable->index(), sc::comptrks::KeyIndex));
    QVERIFY(store::sameName(ui::shared().BandsTable->index(), sc::bands::NameIndex));
}

void tst_frmCompList::factsOnEmptyCatalogue()
{
    WindowFixture f;
    ListWindow w;
    QCOMPARE(w.names(), QStringList{});
    // Queued ahead of the trigger, since the box is shown and answered within that call.
    f.script.answer(QMessageBox::Ok);
    action(w.window, "mnuFacts")->trigger();
    QCOMPARE(f.script.boxes(),
             std::vector{MessageScript::box(QStringLiteral(
                 "Fascinating Facts...\r\n\r\nCompilations on File: 0\r\nTracks on file: 0\r\n"))});
}

void tst_frmCompList::factsCountsListRowsAndArtistRows()
{
    WindowFixture f;
    f.addComp("K1", "One");
    f.addComp("K2", "Two");
    // The second figure in the box counts COMPTRKS records and not the tracks they hold: these
    // three give 3, while 12 + 3 + 1 would be 16. The row of K9 counts although no such
    // compilation exists.
    f.catalogue.addCompTrk("K1", "0000000001", 12);
    f.catalogue.addCompTrk("K1", "0000000002", 3);
    f.catalogue.addCompTrk("K9", "0000000002", 1);
    ListWindow w;
    f.addComp("K3", "Three"); // not listed until a refill: Facts counts list rows
    f.script.answer(QMessageBox::Ok);
    action(w.window, "mnuFacts")->trigger();
    QCOMPARE(f.script.boxes(),
             std::vector{MessageScript::box(QStringLiteral(
                 "Fascinating Facts...\r\n\r\nCompilations on File: 2\r\nTracks on file: 3\r\n"))});
}

void tst_frmCompList::saveSettingsAndDoubleClickSetting()
{
    WindowFixture f;
    ListWindow w;
    QAction* compilationsItem = action(w.window, "mnuListDblClick_0");
    QAction* tracksItem = action(w.window, "mnuListDblClick_1");
    // The two items behave as a pair: checking one unchecks the other, and one of them is checked
    // at all times.
    tracksItem->trigger();
    QVERIFY(tracksItem->isChecked());
    QVERIFY(!compilationsItem->isChecked());
    tracksItem->trigger(); // choosing the checked item keeps it checked
    QVERIFY(tracksItem->isChecked());
    QVERIFY(!compilationsItem->isChecked());
    compilationsItem->trigger();
    QVERIFY(compilationsItem->isChecked());
    QVERIFY(!tracksItem->isChecked());

    tracksItem->trigger();
    f.script.answer(QMessageBox::Ok);
    action(w.window, "mnuSaveSettings")->trigger();
    QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(QStringLiteral("Yeah, right!"))});
    // Nothing is kept: the next load starts from the compilations item again.
    ListWindow again;
    QVERIFY(action(again.window, "mnuListDblClick_0")->isChecked());
    QVERIFY(!action(again.window, "mnuListDblClick_1")->isChecked());
}

void tst_frmCompList::doubleClickRunsTheCheckedCommand()
{
    WindowFixture f;
    f.addComp("K1", "Alpha", "Details of alpha");
    f.addComp("K2", "Beta");
    ListWindow w;
    QString shownKey, shownDetails;
    {
        // Set up before the double click, because doubleClickRow does not return while the entry
        // window is open. The function runs inside that call, and its click on Cancel is what lets
        // the call end.
        auto entry = ModalDriver::whenShown<frmCompils>([&](frmCompils* e) {
            // The texts are copied out while the window is open; the checks come after it has
            // closed and cannot ask it any more.
            shownKey = e->findChild<QLabel*>("lblKey")->text();
            shownDetails = e->findChild<QLineEdit*>("txtDetails")->text();
            click(e, "cmdCancel");
        });
        w.doubleClickRow(0);
        // Without this check a window that never appeared would go unnoticed here; the next one
        // catches a window that Cancel did not close.
        QVERIFY(entry.ran());
        QVERIFY(!entry.leftOpen());
    }
    QCOMPARE(shownKey, QStringLiteral("K1"));
    QCOMPARE(shownDetails, QStringLiteral("Details of alpha"));
    QCOMPARE(ui::shared().SelectedCompName, QStringLiteral("Alpha"));
    // A cancelled entry window leaves -1 here, while Edit Tracks further down leaves 1.
    QCOMPARE(ui::shared().EntryMode, qint16(-1));

    // From here the same double click runs Edit Tracks, so row 1 has to put K2 and Beta into the
    // shared fields.
    action(w.window, "mnuListDblClick_1")->trigger();
    w.doubleClickRow(1);
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("K2"));
    QCOMPARE(ui::shared().CurrentCompName, QStringLiteral("Beta"));
    QCOMPARE(ui::shared().EntryMode, qint16(1));
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompList::nothingSelectedDoesNothing()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.catalogue.addCompTrk("K1", "0000000001", 2);
    ListWindow w;
    // In these tests the commands leave -1, 1 or 2 in this field, so a 0 still standing at the end
    // shows that none of them went ahead.
    ui::shared().EntryMode = 0;
    // Set up to catch an entry window that should not come and to close it again, so that a
    // failure cannot hang the test. The wait of 250 below is longer than the 200 given here, so
    // its time is over before ran is read.
    auto entry = ModalDriver::whenShown<frmCompils>([](frmCompils* e) { e->reject(); }, 200);
    // The three commands are tried by button and again by menu item, as each way in has to cope
    // with an empty selection.
    click(w.window, "cmdCompilation_1");
    click(w.window, "cmdTracks");
    click(w.window, "cmdDelete");
    action(w.window, "mnuAdd_1")->trigger();
    action(w.window, "mnuTracks")->trigger();
    action(w.window, "mnuDelete")->trigger();
    QTest::qWait(250);
    QVERIFY(!entry.ran());
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(ui::shared().EntryMode, qint16(0));
    QVERIFY(ui::shared().CurrentCompKey.isEmpty());
    QCOMPARE(f.catalogue.count(sc::Comps), 1);
    QCOMPARE(f.catalogue.count(sc::CompTrks), 1);
}

void tst_frmCompList::addStoresThenRefills()
{
    WindowFixture f;
    f.addComp("K1", "Zulu");
    ListWindow w;
    // Kept for comparison: when the tracks window opens, the slot emptied on the next line must
    // hold this same cursor again, not a new one.
    const ui::CursorRef listRows = ui::shared().CompTrksTable;
    ui::shared().CompTrksTable.reset(); // as another window would leave the slot
    auto entry = ModalDriver::whenShown<frmCompils>([](frmCompils* e) {
        QTest::keyClicks(e->findChild<QLineEdit*>("txtKey"), "new1");
        QTest::keyClicks(e->findChild<QLineEdit*>("txtName"), "Alpha Mix");
        QTest::keyClicks(e->findChild<QLineEdit*>("txtTracks"), "18");
        click(e, "cmdOK");
    });
    // The tracks window follows, modally, on the list's cursors.
    ui::CursorRef handedOver;
    // Both drivers are set before the single click, which runs the entry window first and the
    // tracks window after its OK, and returns when both are closed.
    auto tracksWindow = ModalDriver::whenShown<frmCompTrks>([&](frmCompTrks* t) {
        // Taken while the tracks window is open, since that is the moment when the slot has to be
        // filled.
        handedOver = ui::shared().CompTrksTable;
        click(t, "cmdExit");
    });
    click(w.window, "cmdCompilation_0");
    QVERIFY(entry.ran());
    QVERIFY(tracksWindow.ran());
    QVERIFY(!tracksWindow.leftOpen());
    // An Add that stored its record leaves 2, where one that was cancelled leaves -1.
    QCOMPARE(ui::shared().EntryMode, qint16(2));
    // The key was typed as new1 and is expected as NEW1, so it is turned into upper case on the
    // way to the table.
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("NEW1"));
    QCOMPARE(ui::shared().CurrentCompName, QStringLiteral("Alpha Mix"));
    QCOMPARE(f.compField("NEW1", sc::comps::CompName), QStringLiteral("Alpha Mix"));
    QCOMPARE(f.compField("NEW1", sc::comps::CompTracks), QStringLiteral("18"));
    // Handed over for the tracks window, and the list filled again.
    QCOMPARE(handedOver, listRows);
    // The new compilation sorts before Zulu although it was written later, which shows a full
    // refill in name order and not a row added at the end.
    QCOMPARE(w.names(), (QStringList{"Alpha Mix", "Zulu"}));
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompList::addCancelledOrClosedDoesNotRefill_data()
{
    QTest::addColumn<bool>("throughFrame");
    QTest::newRow("Cancel") << false;
    QTest::newRow("closed through the frame") << true;
}

void tst_frmCompList::addCancelledOrClosedDoesNotRefill()
{
    QFETCH(bool, throughFrame);
    WindowFixture f;
    f.addComp("K1", "Zulu");
    ListWindow w;
    f.addComp("K2", "Behind the window"); // would show after a refill
    // Fills in a key and a name before leaving, so the window has something it could store by
    // mistake.
    auto entry = ModalDriver::whenShown<frmCompils>([throughFrame](frmCompils* e) {
        QTest::keyClicks(e->findChild<QLineEdit*>("txtKey"), "X1");
        QTest::keyClicks(e->findChild<QLineEdit*>("txtName"), "Never stored");
        if (throughFrame)
            e->close();
        else
            click(e, "cmdCancel");
    });
    click(w.window, "cmdCompilation_0");
    QVERIFY(entry.ran());
    QVERIFY(!entry.leftOpen());
    // Closing through the frame has to count as Cancel: the same -1, no record and no refill.
    QCOMPARE(ui::shared().EntryMode, qint16(-1));
    QCOMPARE(w.names(), QStringList{"Zulu"});
    // The two records are K1 and the K2 written behind the window; X1 is not among them.
    QCOMPARE(f.catalogue.count(sc::Comps), 2);
    QVERIFY(f.compField("X1", sc::comps::CompName).isNull());
    QVERIFY(ui::shared().CurrentCompKey.isEmpty());
}

void tst_frmCompList::addWithUsedKeyThenEditTracksEditAndDeleteWork()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.addComp("K2", "Beta");
    f.catalogue.addCompTrk("K2", "0000000001", 4);
    f.catalogue.addCompTrk("K1", "0000000001", 5);
    f.catalogue.addBand("0000000001", "First Artist"); // named by the rows Edit Tracks shows
    ListWindow w;
    // Answers the refusal, which comes up inside the driver's function while the entry window is
    // still open.
    f.script.answer(QMessageBox::Ok);
    QString focused;
    auto entry = ModalDriver::whenShown<frmCompils>([&](frmCompils* e) {
        // Differs from the stored K2 in letter case only and has to be refused as used all the
        // same.
        QTest::keyClicks(e->findChild<QLineEdit*>("txtKey"), "k2");
        QTest::keyClicks(e->findChild<QLineEdit*>("txtName"), "Gamma");
        click(e, "cmdOK");
        // Read between the refusal and Cancel, because the focus is gone from the field once the
        // window closes. The null check covers the case that no widget has the focus.
        focused =
            QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        QVERIFY(e->isVisible()); // refused: the window stays open
        click(e, "cmdCancel");
    });
    click(w.window, "cmdCompilation_0");
    QVERIFY(entry.ran());
    QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(
                                   QStringLiteral("This Key has already been used for Beta"))});
    QCOMPARE(focused, QStringLiteral("txtKey"));
    QCOMPARE(f.catalogue.count(sc::Comps), 2);
    // The refusal left the shared COMPS cursor on the key index.
    QVERIFY(store::sameName(ui::shared().CompsTable->index(), sc::comps::KeyIndex));

    f.script.clear();
    // The shared cursor is on the key index now, not on the name index by which the list was
    // filled. Edit Tracks, Edit Compilation and Delete below must find their records all the same.
    w.clickRow(1); // Beta
    click(w.window, "cmdTracks");
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("K2"));
    QCOMPARE(ui::shared().CurrentCompName, QStringLiteral("Beta"));

    QString shownKey;
    auto edit = ModalDriver::whenShown<frmCompils>([&](frmCompils* e) {
        shownKey = e->findChild<QLabel*>("lblKey")->text();
        click(e, "cmdCancel");
    });
    click(w.window, "cmdCompilation_1");
    QVERIFY(edit.ran());
    QCOMPARE(shownKey, QStringLiteral("K2"));

    f.script.answer(QMessageBox::Yes);
    w.clickRow(1);
    click(w.window, "cmdDelete");
    QCOMPARE(f.script.boxes(),
             std::vector{MessageScript::box(SureToDelete, QMessageBox::Yes | QMessageBox::No,
                                            QMessageBox::Question)});
    QCOMPARE(f.catalogue.texts(sc::Comps, sc::comps::CompKey), QStringList{"K1"});
    // The row K2/4 went with its compilation, while K1/5 has the same artist key and stays.
    QCOMPARE(rows(f.catalogue), QStringList{"K1/5"});
    QCOMPARE(w.names(), QStringList{"Alpha"});
}

void tst_frmCompList::twoCompilationsOfOneNameEachReachable()
{
    WindowFixture f;
    f.addComp("K1", "Same Name", "first");
    f.addComp("K2", "Same Name", "second");
    f.catalogue.addCompTrk("K1", "0000000001", 1);
    f.catalogue.addCompTrk("K2", "0000000001", 2);
    f.catalogue.addCompTrk("K1", "0000000002", 3);
    f.catalogue.addBand("0000000001", "First Artist"); // named by the rows Edit Tracks shows
    f.catalogue.addBand("0000000002", "Second Artist");
    ListWindow w;
    // The names do not tell the rows apart. Row 0 is K1 and row 1 is K2, as equal names keep the
    // order in which they were written.
    QCOMPARE(w.names(), (QStringList{"Same Name", "Same Name"}));

    // Edit the second row: the entry window shows and changes the second compilation.
    QString shownKey, shownDetails;
    auto edit = ModalDriver::whenShown<frmCompils>([&](frmCompils* e) {
        shownKey = e->findChild<QLabel*>("lblKey")->text();
        auto* details = e->findChild<QLineEdit*>("txtDetails");
        shownDetails = details->text();
        // Selects the old text so that typing replaces it; otherwise the field could end up
        // holding both words.
        details->selectAll();
        QTest::keyClicks(details, "changed");
        click(e, "cmdOK");
    });
    w.clickRow(1);
    click(w.window, "cmdCompilation_1");
    QVERIFY(edit.ran());
    QCOMPARE(shownKey, QStringLiteral("K2"));
    QCOMPARE(shownDetails, QStringLiteral("second"));
    QCOMPARE(ui::shared().SelectedCompName, QStringLiteral("Same Name"));
    QCOMPARE(ui::shared().EntryMode, qint16(1));
    // The shared name would fit both records, so the details field is what shows that the second
    // one was changed and the first left alone.
    QCOMPARE(f.compField("K1", sc::comps::CompDtls), QStringLiteral("first"));
    QCOMPARE(f.compField("K2", sc::comps::CompDtls), QStringLiteral("changed"));

    // Edit Tracks on each row opens its own compilation.
    w.clickRow(0);
    click(w.window, "cmdTracks");
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("K1"));
    w.clickRow(1);
    click(w.window, "cmdTracks");
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("K2"));

    // Delete of the second row takes the second compilation and only its rows.
    f.script.answer(QMessageBox::Yes);
    // Row 1 is still selected from the step before, so Delete acts on K2 without another click.
    click(w.window, "cmdDelete");
    QCOMPARE(f.catalogue.texts(sc::Comps, sc::comps::CompKey), QStringList{"K1"});
    QCOMPARE(rows(f.catalogue), (QStringList{"K1/1", "K1/3"}));
    // The key of the deleted compilation stays in the shared field; the delete does not clear it.
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("K2"));
    QCOMPARE(w.names(), QStringList{"Same Name"});
}

void tst_frmCompList::deleteRemovesRecordAndItsRows_data()
{
    QTest::addColumn<QStringList>("rowKeys"); // COMPTRKS before, in record order
    QTest::addColumn<QStringList>("left");
    // The figure after the slash is the row's place in the first list, counted from 0. K2 stands
    // at 0, 3 and 6, and those rows go. The keys k2, K2 X and K20 only look alike and stay.
    QTest::newRow("rows scattered through the table")
        << QStringList{"K2", "ZZ", "k2", "K2", "K1", "K2 X", "K2", "K20"}
        << QStringList{"ZZ/1", "k2/2", "K1/4", "K2 X/5", "K20/7"};
    QTest::newRow("no rows of its own") << QStringList{"K1", "k2"} << QStringList{"K1/0", "k2/1"};
    QTest::newRow("no rows at all") << QStringList{} << QStringList{};
}

void tst_frmCompList::deleteRemovesRecordAndItsRows()
{
    QFETCH(QStringList, rowKeys);
    QFETCH(QStringList, left);
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.addComp("K2", "Beta");
    f.addComp("K3", "Gamma");
    for (int i = 0; i < rowKeys.size(); ++i)
        f.catalogue.addCompTrk(rowKeys[i], "0000000001", i);
    ListWindow w;
    // In name order row 1 is Beta, whose key is K2.
    w.clickRow(1);
    f.script.answer(QMessageBox::Yes);
    click(w.window, "cmdDelete");
    QCOMPARE(f.script.boxes(),
             std::vector{MessageScript::box(SureToDelete, QMessageBox::Yes | QMessageBox::No,
                                            QMessageBox::Question)});
    QCOMPARE(f.catalogue.texts(sc::Comps, sc::comps::CompKey), (QStringList{"K1", "K3"}));
    QCOMPARE(rows(f.catalogue), left);
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("K2"));
    QCOMPARE(w.names(), (QStringList{"Alpha", "Gamma"}));
    // With no row selected afterwards, a second press of Delete cannot take the compilation that
    // has moved up.
    QCOMPARE(w.selectedRow(), -1);
    // One hourglass in all and a depth of 0 at the end: it was put up once for the delete and
    // taken down again.
    QCOMPARE(ui::MessageService::hourglassesShown(), 1);
    QCOMPARE(ui::MessageService::hourglassDepth(), 0);
    // What reached the files, read afresh.
    auto fresh = store::Catalogue::open(f.catalogue.path().toStdString());
    QCOMPARE(fresh->openTable(sc::Comps)->recordCount(), 2);
    // Comparing the files themselves catches a delete that changed only the copy held in memory.
    QCOMPARE(fresh->openTable(sc::CompTrks)->recordCount(), left.size());
}

void tst_frmCompList::deleteAnsweredNoKeepsEverything()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.catalogue.addCompTrk("K1", "0000000001", 2);
    ListWindow w;
    w.clickRow(0);
    f.script.answer(QMessageBox::No);
    action(w.window, "mnuDelete")->trigger();
    QCOMPARE(f.script.boxes().size(), std::size_t(1));
    QCOMPARE(f.catalogue.count(sc::Comps), 1);
    QCOMPARE(f.catalogue.count(sc::CompTrks), 1);
    QCOMPARE(w.names(), QStringList{"Alpha"});
    // Unlike after a completed delete, the row stays selected. No hourglass was shown either, so
    // the question comes before any work begins.
    QCOMPARE(w.selectedRow(), 0);
    QCOMPARE(ui::MessageService::hourglassesShown(), 0);
}

// The list reads COMPTRKS and BANDS only when Delete or Edit Tracks first needs them: what
// another program wrote after the list opened is part of what they find.
void tst_frmCompList::tablesReadWhenFirstUsed()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.addComp("K2", "Beta");
    f.catalogue.addCompTrk("K2", "0000000001", 1);
    f.catalogue.addCompTrk("K1", "0000000002", 2);
    f.catalogue.addBand("0000000001", "First Artist");
    f.catalogue.addBand("0000000002", "Second Artist");
    // The program as it starts: a catalogue that has read no table yet.
    ui::shared().CatalogueDb = store::Catalogue::open(f.catalogue.path().toStdString());
    ListWindow w;
    QCOMPARE(w.names(), (QStringList{"Alpha", "Beta"}));
    // Another program writes both tables meanwhile (the fixture's catalogue is another one).
    f.catalogue.addCompTrk("K2", "0000000002", 3);
    f.catalogue.addCompTrk("K1", "0000000003", 4);
    f.catalogue.addBand("0000000003", "Third Artist");

    w.clickRow(1);
    f.script.answer(QMessageBox::Yes);
    // The rows of K2 are 1 and 3. Row 3 was written after the list had opened, so leaving it
    // behind would show that the table had been read too early.
    click(w.window, "cmdDelete");
    QCOMPARE(f.script.boxes(),
             std::vector{MessageScript::box(SureToDelete, QMessageBox::Yes | QMessageBox::No,
                                            QMessageBox::Question)});
    QCOMPARE(rows(f.catalogue), (QStringList{"K1/2", "K1/4"}));
    QCOMPARE(w.names(), QStringList{"Alpha"});

    f.script.clear();
    w.clickRow(0);
    click(w.window, "cmdTracks");
    QVERIFY(f.script.boxes().empty());
    frmCompTrks* tracks = nullptr;
    // The list opens this window without handing it back, so it is searched for among the
    // top-level windows; hidden ones are passed over.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<frmCompTrks*>(top); t && t->isVisible())
            tracks = t;
    QVERIFY(tracks);
    QCOMPARE(tracks->compilationKey(), QStringLiteral("K1"));
    const tracks::TrackGrid* grid = tracks->grid();
    QStringList shown;
    // Starts at 1 to pass over the heading row. An entry joins the first column, the artist's
    // name, with the last one, the track number.
    for (int r = 1; r < grid->Rows(); ++r)
        shown << grid->TextMatrix(r, 0) + "/" + grid->TextMatrix(r, tracks::TrackGrid::Columns - 1);
    QCOMPARE(shown, (QStringList{"Second Artist/2", "Third Artist/4"}));
    // Problems would come back as text, so an empty string means that the check found none.
    QCOMPARE(QString::fromStdString(ui::shared().CompTrksTable->verify()), QString());
}

void tst_frmCompList::compilationDeletedElsewhere()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.addComp("K2", "Beta");
    f.catalogue.addCompTrk("K1", "0000000001", 2);
    ListWindow w;
    // The list is not told, so it still shows Alpha, and that row leads to a record that no longer
    // exists.
    f.deleteCompBehindTheWindow("K1");
    w.clickRow(0);

    f.script.answer(QMessageBox::Ok);
    click(w.window, "cmdTracks");
    QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(UnableToFind)});

    f.script.clear();
    // Used up in this order: Yes for the question, then OK for the message that the record cannot
    // be found.
    f.script.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    click(w.window, "cmdDelete");
    QCOMPARE(f.script.boxes(),
             (std::vector{MessageScript::box(SureToDelete, QMessageBox::Yes | QMessageBox::No,
                                             QMessageBox::Question),
                          MessageScript::box(QStringLiteral("Nope, can't find it"))}));
    QCOMPARE(f.catalogue.count(sc::CompTrks), 1); // nothing else was touched
    // A delete that finds no record does not refill the list, so Alpha stays on show, and the Edit
    // Compilation step below works on the row clicked at the start.
    QCOMPARE(w.names(), (QStringList{"Alpha", "Beta"}));

    // The entry window says so and closes itself; the opener goes on with EntryMode as it was.
    f.script.clear();
    f.script.answer(QMessageBox::Ok);
    click(w.window, "cmdCompilation_1");
    QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(QStringLiteral(
                                   "Record not found: Database corruption. Rebuild indexes."))});
    QCOMPARE(ui::shared().EntryMode, qint16(1));
    // A modal window left behind would block the list for all further input.
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // Refresh shows the list as it is.
    click(w.window, "cmdRefresh");
    QCOMPARE(w.names(), QStringList{"Beta"});
}

// The list reads its rows from the table when it shows them: another program's rename and delete
// of listed compilations, seen at this program's next look at the table, have it read again as
// Refresh does, the selection kept by its row; until then nothing was read anew.
void tst_frmCompList::anotherProgramChangesShownCompilations()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.addComp("K2", "Beta");
    f.addComp("K3", "Gamma");
    // The window on a catalogue of its own: the fixture's is the other program.
    ui::shared().CatalogueDb = store::Catalogue::open(f.catalogue.path().toStdString());
    ListWindow w;
    w.clickRow(2);
    renameBehindTheWindow(f, "K2", "Zeta");
    f.deleteCompBehindTheWindow("K1");
    QCOMPARE(w.names(), (QStringList{"Alpha", "Beta", "Gamma"})); // not looked at yet
    // The window's catalogue has not noticed the foreign writes so far; opening the table again on
    // that same catalogue makes it look.
    ui::shared().CatalogueDb->openTable(sc::Comps)->moveFirst();  // another window's look
    // Paints at once, so the view asks the model for its rows now and comes upon the outdated
    // ones.
    w.list()->viewport()->repaint();
    // Keeps the event loop turning until the names match or time runs out, because the list is
    // read again from the loop and not while it paints.
    QTRY_COMPARE(w.names(), (QStringList{"Gamma", "Zeta"}));
    // The selection goes by position. Row 2 no longer exists in a list of two, so the last row is
    // selected, and that is Zeta, not the Gamma chosen before.
    QCOMPARE(w.selectedRow(), 1);
    QVERIFY(f.script.boxes().empty());

    // The rows read again lead to their own records.
    f.script.answer(QMessageBox::Yes);
    click(w.window, "cmdDelete");
    // Row 1 is Zeta, so the record K2 goes and K3 stays.
    QCOMPARE(f.catalogue.texts(sc::Comps, sc::comps::CompKey), QStringList{"K3"});
    QCOMPARE(w.names(), QStringList{"Gamma"});
}

void tst_frmCompList::buttonOnARowAnotherProgramChanged_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Edit Tracks") << "cmdTracks";
    QTest::newRow("Edit Compilation") << "cmdCompilation_1";
    QTest::newRow("Delete") << "cmdDelete";
}

// A row whose record another program changed holds no key to act on: the button has the list read
// again instead, and nothing opens, asks or changes.
void tst_frmCompList::buttonOnARowAnotherProgramChanged()
{
    QFETCH(QString, button);
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.addComp("K2", "Beta");
    ui::shared().CatalogueDb = store::Catalogue::open(f.catalogue.path().toStdString());
    ListWindow w;
    w.clickRow(0);
    renameBehindTheWindow(f, "K1", "Omega");
    // Lets the window's catalogue notice the rename. The test does not wait for the event loop
    // before the click, so the button finds the row still outdated.
    ui::shared().CatalogueDb->openTable(sc::Comps)->moveFirst();
    click(w.window, button);
    // Alpha has become Omega and sorts after Beta. The selection stays at position 0, which is
    // Beta now.
    QCOMPARE(w.names(), (QStringList{"Beta", "Omega"}));
    QCOMPARE(w.selectedRow(), 0);
    // For Delete this also shows that the question was not asked.
    QVERIFY(f.script.boxes().empty());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // A tracks window that exists but is hidden is accepted; a visible one would mean that Edit
    // Tracks had gone ahead.
    for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<frmCompTrks*>(top) || !top->isVisible());
    QCOMPARE(f.catalogue.texts(sc::Comps, sc::comps::CompKey), (QStringList{"K1", "K2"}));
}

void tst_frmCompList::deleteThatFailsOnDiskChangesNothing()
{
    WindowFixture f;
    // A catalogue of its own, whose COMPTRKS file cannot be written.
    QTemporaryDir dir;
    store::createCatalogue(dir.path().toStdString());
    // The catalogue is given this same object, so the pointer kept here can arm the failure while
    // the window is in use.
    auto fs = std::make_shared<FailingFileSystem>();
    store::Catalogue::Options options;
    options.fileSystem = fs;
    auto db = store::Catalogue::open(dir.path().toStdString(), options);
    for (const char* key : {"K1", "K2"}) {
        auto c = db->openTable(sc::Comps);
        c->addNew();
        c->setField(sc::comps::CompKey, key);
        c->setField(sc::comps::CompName, std::string("Name ") + key);
        c->update();
        // Each compilation gets one row, so deleting K1 has to write to COMPTRKS, the table that
        // will refuse.
        auto t = db->openTable(sc::CompTrks);
        t->addNew();
        t->setField(sc::comptrks::CompKey, key);
        t->setField(sc::comptrks::BandTracks, 3);
        t->update();
    }
    ui::shared().CatalogueDb = db;
    {
        // The block ends the life of the window before the record counts are compared.
        ListWindow w;
        w.clickRow(0);
        // Armed after the window has loaded and disarmed right after the click, so the delete
        // alone meets the full disk.
        fs->failingTable = std::string(sc::CompTrks);
        fs->armed = true;
        f.script.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
        click(w.window, "cmdDelete");
        fs->armed = false;
        QCOMPARE(f.script.boxes().size(), std::size_t(2));
        // The text of the storage error must reach the user; the rest of the wording is left open.
        // The full text is printed if the check fails.
        QVERIFY2(f.script.boxes()[1].text.contains(QStringLiteral("disk full")),
                 qPrintable(f.script.boxes()[1].text));
        QCOMPARE(f.script.boxes()[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(w.names(), (QStringList{"Name K1", "Name K2"}));
        // The hourglass has to come down on the way out through the error too, or the pointer
        // would stay busy.
        QCOMPARE(ui::MessageService::hourglassDepth(), 0);
    }
    auto fresh = store::Catalogue::open(dir.path().toStdString());
    QCOMPARE(fresh->openTable(sc::Comps)->recordCount(), 2);
    QCOMPARE(fresh->openTable(sc::CompTrks)->recordCount(), 2);
    // The counts above come from the files through a new catalogue; these come from the one that
    // saw the error and must have gone back to the same state.
    QCOMPARE(db->openTable(sc::Comps)->recordCount(), 2);
    QCOMPARE(db->openTable(sc::CompTrks)->recordCount(), 2);
}

void tst_frmCompList::refreshShowsWhatOthersAdded()
{
    WindowFixture f;
    f.addComp("K1", "Beta");
    ListWindow w;
    f.addComp("K2", "Alpha");
    // A record added by someone else does not appear by itself. The menu item and the button are
    // then tried in turn, each with a record of its own to bring in.
    QCOMPARE(w.names(), QStringList{"Beta"});
    action(w.window, "mnuRefresh")->trigger();
    QCOMPARE(w.names(), (QStringList{"Alpha", "Beta"}));
    f.addComp("K3", "Gamma");
    click(w.window, "cmdRefresh");
    QCOMPARE(w.names(), (QStringList{"Alpha", "Beta", "Gamma"}));
}

void tst_frmCompList::resizeKeepsMinimumAndRule_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::newRow("far too small") << QSize(40, 30);
    QTest::newRow("too narrow") << QSize(200, 500);
    QTest::newRow("too low") << QSize(600, 100);
    QTest::newRow("roomy") << QSize(700, 520);
}

void tst_frmCompList::resizeKeepsMinimumAndRule()
{
    QFETCH(QSize, asked);
    WindowFixture f;
    ListWindow w;
    w->resize(asked);
    QTest::qWait(10);
    // The geometry rule works in twips, so the window's pixels are converted before they are
    // compared with it.
    const int width = compilations::pixelsToTwips(w->width());
    const int height = compilations::pixelsToTwips(w->height());
    // The window's height leaves out a caption bar of 345 twips that the rule counts.
    QVERIFY2(width >= compilations::CompListMinWidth, qPrintable(QString::number(width)));
    QVERIFY2(height + 345 >= compilations::CompListMinHeight, qPrintable(QString::number(height)));
    // Either the minimum applied, and the width is then less than one pixel (15 twips) above it,
    // or the window is as wide as asked. At 15 twips to the pixel, 200 pixels are 3000 twips and
    // fall under the minimum of 5000, while 700 are 10500 and do not.
    QVERIFY(width < compilations::CompListMinWidth + 15 || w->width() == asked.width());
    QVERIFY(height + 345 < compilations::CompListMinHeight + 15 || w->height() == asked.height());
    // b is the buttons' width (that of Exit): 1560 at design, wider where the captions need it.
    const int buttonWidth = compilations::pixelsToTwips(button(w.window, "cmdExit")->width());
    QVERIFY(buttonWidth >= 1560);
    // The same function the rule tests check with fixed numbers is fed with the real sizes here,
    // so this test shows that the widgets stand where it says.
    const auto g = compilations::compListGeometry(width, height + 345, 240, 240, buttonWidth);
    for (const char* name : {"cmdCompilation_0", "cmdCompilation_1", "cmdTracks", "cmdRefresh",
                             "cmdDelete", "cmdExit"}) {
        QPushButton* b = button(w.window, name);
        QCOMPARE(b->x(), compilations::twipsToPixels(g.buttonLeft));
        // In Qt, right() is the last pixel inside the rectangle, so being less than the width
        // means that the button ends within the window.
        QVERIFY(b->geometry().right() < w->centralWidget()->width());
    }
    QListView* list = w.list();
    QCOMPARE(list->x(), compilations::twipsToPixels(240));
    QCOMPARE(list->width(), compilations::twipsToPixels(g.listWidth));
    QCOMPARE(list->height(), compilations::twipsToPixels(g.listHeight));
    QVERIFY(list->geometry().bottom() < w->centralWidget()->height());
    // Strictly less keeps the list and the column of buttons from sharing a pixel.
    QVERIFY(list->geometry().right() < button(w.window, "cmdExit")->x());
    // The buttons keep their tops.
    QCOMPARE(button(w.window, "cmdCompilation_0")->y(), compilations::twipsToPixels(240));
}

void tst_frmCompList::exitAndEscapeReleaseTheCursors()
{
    for (const bool escape : {false, true}) {
        WindowFixture f;
        ListWindow w;
        // Turns null by itself when the window is destroyed, so it can be checked after that.
        QPointer<frmCompList> window = w.window;
        // A weak pointer does not keep the cursor alive, so it can show at the end that no owner
        // is left.
        std::weak_ptr<store::Cursor> comps = ui::shared().CompsTable;
        QVERIFY(!comps.expired());
        if (escape)
            QTest::keyClick(window.data(), Qt::Key_Escape);
        else
            click(window, "cmdExit");
        // The closed window is deleted through a posted event, and no event loop is running here
        // to deliver it, so it is sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        QVERIFY(!ui::shared().CompsTable);
        QVERIFY(!ui::shared().CompTrksTable);
        QVERIFY(!ui::shared().BandsTable);
        // Empty slots alone would not prove the release, since something else could still hold the
        // cursor; an expired pointer does.
        QVERIFY(comps.expired());
    }
}

void tst_frmCompList::cannotLoadWithoutTables()
{
    WindowFixture f;
    QTemporaryDir empty;
    // Opening a catalogue on an empty folder succeeds; that the tables are missing shows only when
    // the window loads.
    ui::shared().CatalogueDb = store::Catalogue::open(empty.path().toStdString());
    f.script.answer(QMessageBox::Ok);
    // The load reports the trouble in a box of its own and returns null, so the caller has nothing
    // left to show or to delete.
    QVERIFY(frmCompList::load() == nullptr);
    QCOMPARE(f.script.boxes().size(), std::size_t(1));
    QCOMPARE(f.script.boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!f.script.boxes()[0].text.isEmpty());
    // A failed load must not leave a cursor behind in the shared slot.
    QVERIFY(!ui::shared().CompsTable);
}

void tst_frmCompList::mainWindowShowsTheListOnce()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    frmMain main;
    main.show();
    click(&main, "cmdCompilation");
    QPointer<QWidget> shown = main.windows().window(QStringLiteral("frmCompList"));
    auto* list = qobject_cast<frmCompList*>(shown.data());
    QVERIFY(list);
    QVERIFY(list->isVisible());
    QCOMPARE(list->listModel()->rowCount(), 1);
    f.addComp("K2", "Beta"); // a second load would list it
    click(&main, "cmdCompilation");
    // The second click brings back the same window, and its row count below stays at 1 because
    // nothing is loaded again.
    QCOMPARE(main.windows().window(QStringLiteral("frmCompList")), shown.data());
    QCOMPARE(list->listModel()->rowCount(), 1);
    list->close();
    // Destroys the closed window now, so that the next click has to make a new one instead of
    // finding the old.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(shown.isNull());
    click(&main, "cmdCompilation");
    auto* again = qobject_cast<frmCompList*>(main.windows().window(QStringLiteral("frmCompList")));
    QVERIFY(again);
    // The new window reads the table afresh and so finds Beta as well.
    QCOMPARE(again->listModel()->rowCount(), 2);
    again->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompList::opensWithEnterOnEditCompilation()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.addComp("K2", "Beta");
    ListWindow w;
    // Which widget has the focus is settled only when the window is active, so the test waits for
    // that before it sends keys.
    QVERIFY(QTest::qWaitForWindowActive(w.window.data()));
    QVERIFY(button(w.window, "cmdCompilation_1")->isDefault());
    QWidget* focused = w->focusWidget();
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), QStringLiteral("cmdCompilation_1"));
    // A row chosen without moving the focus: Enter opens it for editing, adds nothing.
    w.list()->selectionModel()->setCurrentIndex(w->listModel()->index(1),
                                                QItemSelectionModel::ClearAndSelect);
    QCOMPARE(w->focusWidget(), focused);
    QString shownKey;
    auto entry = ModalDriver::whenShown<frmCompils>([&](frmCompils* e) {
        shownKey = e->findChild<QLabel*>("lblKey")->text();
        click(e, "cmdCancel");
    });
    QTest::keyClick(focused, Qt::Key_Return);
    QVERIFY(entry.ran());
    QCOMPARE(shownKey, QStringLiteral("K2"));
    QCOMPARE(ui::shared().SelectedCompName, QStringLiteral("Beta"));
    QCOMPARE(f.catalogue.count(sc::Comps), 2);
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompList::buttonsHoldTheirCaptions_data()
{
    QTest::addColumn<qreal>("fontScale");
    QTest::addColumn<QSize>("asked");
    // Both font sizes are tried at an ordinary size and at one far below the minimum, since
    // captions are most likely to be cut off where a large font meets a small window.
    QTest::newRow("default font") << 1.0 << QSize(448, 337);
    QTest::newRow("default font, smallest window") << 1.0 << QSize(40, 30);
    QTest::newRow("1.25 x the font") << 1.25 << QSize(448, 337);
    QTest::newRow("1.25 x the font, smallest window") << 1.25 << QSize(40, 30);
}

void tst_frmCompList::buttonsHoldTheirCaptions()
{
    QFETCH(qreal, fontScale);
    QFETCH(QSize, asked);
    // Made before the window, so the window is laid out with the scaled font, and destroyed after
    // it.
    ScaledFont font(fontScale);
    WindowFixture f;
    f.addComp("K1", "Alpha");
    ListWindow w;
    w->resize(asked);
    QTest::qWait(10);
    verifyCaptionsFit(w.window);
    // One column of buttons, the list beside it.
    const int left = button(w.window, "cmdExit")->x();
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        // All the buttons are compared with Exit, so one that grew for its own caption alone would
        // stand out.
        QCOMPARE(b->x(), left);
        QCOMPARE(b->width(), button(w.window, "cmdExit")->width());
    }
    QVERIFY(w.list()->geometry().right() < left);
    // The minimum window size has to leave the list some height, even with the larger font.
    QVERIFY(w.list()->height() > 0);
}

void tst_frmCompList::boxOfAnEntryWindowStillLoadingStandsOverTheList()
{
    WindowFixture f;
    f.addComp("K1", "Alpha");
    f.addComp("K2", "Beta");
    ListWindow w;
    // Moves the list to a known place, so that a box standing over it can be told from one placed
    // somewhere else.
    w->move(560, 420);
    QTest::qWait(10);
    // With its record gone, the entry window opened for this row fails while it is still loading,
    // which is when the box comes up.
    f.deleteCompBehindTheWindow("K1");
    w.clickRow(0);
    ui::MessageService::setStandIn(false); // a real box, placed by the toolkit
    ui::ShownBox seen;
    QRect seenAt;
    QWidget* seenOver = nullptr;
    // The script does not answer a real box, so this driver presses OK; without it the click below
    // would not return.
    auto box = ModalDriver::whenShown<QMessageBox>([&](QMessageBox* b) {
        // Everything is copied while the box is open, because it cannot be asked once it has
        // closed.
        seen = {b->windowTitle(), b->text(), b->standardButtons(), b->icon()};
        seenAt = b->frameGeometry();
        seenOver = b->parentWidget();
        b->button(QMessageBox::Ok)->click();
    });
    click(w.window, "cmdCompilation_1");
    QVERIFY(box.ran());
    QVERIFY(!box.leftOpen());
    QCOMPARE(seen, MessageScript::box(
                       QStringLiteral("Record not found: Database corruption. Rebuild indexes.")));
    // The entry window was not yet on screen, so the box must belong to the list, the window the
    // user is looking at.
    QCOMPARE(seenOver, w.window.data());
    // Only the centre of the box has to lie over the list, so a box wider or higher than the
    // window still passes.
    QVERIFY2(w->frameGeometry().contains(seenAt.center()),
             qPrintable(QStringLiteral("box at %1,%2").arg(seenAt.x()).arg(seenAt.y())));
    QCOMPARE(ui::shared().EntryMode, qint16(1));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

QTEST_MAIN(tst_frmCompList)
#include "tst_frmcomplist.moc"
