/*
 * Drives the artists list window as a user would, by keys, clicks and menu actions, and compares
 * what it shows with what a temporary catalogue holds. A test fills the catalogue first, then
 * builds a ListWindow, since the window reads its rows from the table when it opens. Changes made
 * behind the window's back go through the catalogue itself, which shows when the list is read
 * again and when it is not. Message boxes and the entry dialog are modal, so their answers are
 * queued before the action that brings them up. The window and the tests also share the values in
 * ui::shared(), which are reset around each test.
 */
#include "ListWindow.h"

#include "app/frmMain.h"
#include "artists/frmBandEntry.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "support/AccessibleNames.h"
#include "support/MessageScript.h"
#include "support/ModalDriver.h"
#include "support/TempCatalogue.h"
#include "ui/About.h"
#include "ui/SharedValues.h"
#include "ui/TextOrder.h"

#include <QMenu>
#include <QMenuBar>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>

using testsupport::MessageScript;
using testsupport::ModalDriver;
namespace sc = store::schema;

namespace
{

// The delete question is compared as a whole box, and its set of buttons is part of that.
const QMessageBox::StandardButtons YesNo = QMessageBox::Yes | QMessageBox::No;

// Ten decimal digits, padded with zeros, so that keys compared as text stand in number order:
// key(7) is "0000000007" and comes before key(10), "0000000010".
QString key(int n)
{
    return QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
}

// Artists named "Artist 00", "Artist 01"... (in name order as in key order), in one write.
void addArtists(const testsupport::TempCatalogue& cat, int count)
{
    // The two-digit padding keeps name order equal to number order only up to "Artist 99". A count
    // above 100 would put "Artist 100" between "Artist 10" and "Artist 11", and row numbers would
    // no longer match the names.
    store::Transaction t(*cat.db());
    for (int i = 0; i < count; ++i)
        cat.addBand(key(i), QStringLiteral("Artist %1").arg(i, 2, 10, QLatin1Char('0')));
    // A count of 0 commits an empty write, which the empty-list rows of searchKeys go through.
    t.commit();
}

// Deletes the named artists through a cursor of the test's own, as another window would.
void deleteDirectly(const testsupport::TempCatalogue& cat, const QStringList& names)
{
    // A cursor opened here leaves the window's own cursor, kept in ui::shared().BandsTable, on its
    // record and index.
    auto bands = cat.db()->openTable(sc::Bands);
    // The seek below looks up the current index, so the name index has to be chosen first.
    bands->setIndex(sc::bands::NameIndex);
    for (const QString& name : names) {
        bands->seek(store::SeekOp::Equal, name.toStdString());
        // On a miss this records the failure and leaves only this helper. The calling test carries
        // on, but is still reported as failed.
        QVERIFY2(!bands->noMatch(), qPrintable(name));
        bands->deleteRecord();
    }
}

// The names on file in the order of the name index, read from the table and not from the window.
// Comparing them with the rows of the list checks content and order at once.
QStringList names(const testsupport::TempCatalogue& cat)
{
    return cat.texts(sc::Bands, sc::bands::BandName, sc::bands::NameIndex);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of the same name. init() and cleanup() run around each of those
// rows too, so no row sees the artists of the one before.
class tst_frmBandList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout();
    void menus();
    void viewItemsDoNothing();
    void about();
    void loadsInNameOrder();
    void information_data();
    void information();
    void search_data();
    void search();
    void searchInTheIndexOrder_data();
    void searchInTheIndexOrder();
    void searchOnAnEmptyList();
    void searchKeys_data();
    void searchKeys();
    void refreshKeepsRowNumber_data();
    void refreshKeepsRowNumber();
    void deleteRow_data();
    void deleteRow();
    void deleteWithNothingSelected();
    void deleteOfAnArtistGoneMeanwhile();
    void anotherProgramRenamesAShownArtist();
    void deleteShortcut();
    void deleteTakesTheRecordSpelledAsTheRow();
    void editWithNothingSelected();
    void cancelDoesNotReloadOkReloads();
    void defaultButtonAfterListFocus();
    void doubleClickEdits();
    void exitReleasesTheCursor_data();
    void exitReleasesTheCursor();
    void mainWindowOpensTheListOnce();

private:
    // The catalogue the window under test works on. It is made anew by init() and must outlive the
    // cursors opened on it.
    std::unique_ptr<testsupport::TempCatalogue> m_cat;
    // Holds the answers for the message boxes to come and records the boxes shown, in order.
    std::unique_ptr<MessageScript> m_boxes;
};

void tst_frmBandList::init()
{
    // Starts from default values, so that a mode, a selected name or a cursor left by an earlier
    // test can't decide the outcome of this one.
    ui::shared() = ui::SharedValues{};
    m_cat = std::make_unique<testsupport::TempCatalogue>();
    QVERIFY(m_cat->isValid());
    // Has to come before a test builds its window, which opens its table as it loads.
    m_cat->install();
    m_boxes = std::make_unique<MessageScript>();
}

void tst_frmBandList::cleanup()
{
    // An answer still waiting means that a box the test expected did not come up, which a test
    // that looks only at the rows would miss.
    QCOMPARE(m_boxes->pending(), 0);
    m_boxes.reset();
    // The shared values may still hold the cursor on the artists table, so they are cleared before
    // the catalogue is destroyed.
    ui::shared() = ui::SharedValues{};
    m_cat.reset();
}

void tst_frmBandList::layout()
{
    ListWindow lw;
    QVERIFY(lw.w);
    QCOMPARE(testsupport::unnamedControls(lw.w), QStringList{});
    QCOMPARE(lw.w->windowTitle(), QStringLiteral("Artists List"));
    const std::pair<const char*, const char*> buttons[] = {{"cmdBand_0", "&Add Band"},
                                                           {"cmdBand_1", "&Edit Band"},
                                                           {"cmdDelete", "&Delete Band"},
                                                           {"cmdRefresh", "&Refresh"},
                                                           {"cmdExit", "E&xit"}};
    for (const auto& [name, caption] : buttons) {
        // Checks the pointer before the next line uses it, and names the missing button in the
        // failure message.
        QVERIFY2(lw.button(name), name);
        QCOMPARE(lw.button(name)->text(), QString::fromLatin1(caption));
        QVERIFY2(!lw.button(name)->isDefault(),
                 name); // no default button until the list has the focus
    }
    QCOMPARE(lw.search()->maxLength(), 32767); // no limit of its own
    QCOMPARE(lw.list()->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(lw.search()->geometry().top() < lw.list()->geometry().top());
}

void tst_frmBandList::menus()
{
    ListWindow lw;
    const QList<QAction*> top = lw.w->menuBar()->actions();
    QCOMPARE(top.size(), 3);
    QCOMPARE(top[0]->text(), QStringLiteral("&File"));
    QCOMPARE(top[1]->text(), QStringLiteral("&Options"));
    QCOMPARE(top[2]->text(), QStringLiteral("&Help"));

    // Separators are written as "-", so the comparison fixes the grouping of the items as well as
    // their order. The ampersands stay in, which checks the access keys too.
    auto itemsOf = [](QAction* menu) {
        QStringList out;
        for (QAction* a : menu->menu()->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    QCOMPARE(itemsOf(top[0]),
             (QStringList{"&Add Band", "&Edit Band", "&Delete Band", "-", "&Information",
                          "&Refresh", "-", "I&mport", "-", "Merge Into...", "-", "E&xit"}));
    QCOMPARE(itemsOf(top[1]), (QStringList{"&Normal View", "&Formatted View"}));
    QCOMPARE(itemsOf(top[2]), (QStringList{"&About"}));
    QCOMPARE(lw.action("mnuDelete")->shortcut(), QKeySequence(Qt::Key_Delete));
    // Delete is the only item here with a shortcut. Another one could take a key away from the
    // search box or the list.
    for (const char* name : {"mnuBand_0", "mnuBand_1", "mnuInfo", "mnuRefresh", "mnuImport",
                             "mnuMergeInto", "mnuExit", "mnuOptView_0", "mnuOptView_1", "mnuAbout"})
        QVERIFY2(lw.action(name)->shortcut().isEmpty(), name);
}

void tst_frmBandList::viewItemsDoNothing()
{
    addArtists(*m_cat, 3);
    ListWindow lw;
    // A row is selected first, so that a reload or a lost selection caused by the items would show
    // below.
    lw.selectRow(1);
    for (const char* name : {"mnuOptView_0", "mnuOptView_1"}) {
        QAction* item = lw.action(name);
        QVERIFY(!item->isCheckable());
        item->trigger();
        QVERIFY(!item->isChecked());
    }
    QCOMPARE(lw.rowCount(), 3);
    QCOMPARE(lw.selected(), 1);
    QVERIFY(m_boxes->boxes().empty());
}

void tst_frmBandList::about()
{
    ListWindow lw;
    // The box is modal and trigger() does not return until it is closed, so the answer has to be
    // ready beforehand.
    m_boxes->answer(QMessageBox::Ok);
    lw.action("mnuAbout")->trigger();
    QCOMPARE(m_boxes->boxes().size(), 1u);
    QCOMPARE(m_boxes->boxes()[0],
             MessageScript::box(ui::aboutText(), QMessageBox::Ok, QMessageBox::NoIcon, "Brellon"));
}

void tst_frmBandList::loadsInNameOrder()
{
    // The names go in out of order and in mixed case. By character code "alpha" would come last,
    // after "Bravo" and "Coral"; the name index puts it first.
    m_cat->addBand(key(0), "Coral");
    m_cat->addBand(key(1), "alpha");
    m_cat->addBand(key(2), "Bravo");
    // Set to true beforehand, so that the false found below can only come from opening the window.
    ui::shared().ArtistGridInUse = true;
    ListWindow lw;
    QCOMPARE(lw.rows(), (QStringList{"alpha", "Bravo", "Coral"}));
    QCOMPARE(lw.selected(), -1);
    QVERIFY(!ui::shared().ArtistGridInUse);
    // The window leaves its open cursor in the shared values, set to the name index.
    const ui::CursorRef& bands = ui::shared().BandsTable;
    QVERIFY(bands && bands->isOpen());
    QVERIFY(store::sameName(bands->tableName(), sc::Bands));
    QVERIFY(store::sameName(bands->index(), sc::bands::NameIndex));
}

void tst_frmBandList::information_data()
{
    QTest::addColumn<int>("artists");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty table") << 0 << "Bands/Artists on File:  0";
    QTest::newRow("42 artists") << 42 << "Bands/Artists on File:  42";
}

void tst_frmBandList::information()
{
    QFETCH(int, artists);
    QFETCH(QString, text);
    // One artist more than the row asks for. Numbering starts at 0, so the extra one carries the
    // number in artists: for 42, "Artist 00" to "Artist 42" are added and "Artist 42" is deleted
    // again. For 0 this leaves a table that has been emptied, not one that was never filled.
    addArtists(*m_cat, artists + 1);
    ListWindow lw;
    // The count is that of the rows: one artist deleted elsewhere is still counted until Refresh.
    deleteDirectly(*m_cat, {QStringLiteral("Artist %1").arg(artists, 2, 10, QLatin1Char('0'))});
    // Without this the message would still count the deleted artist.
    lw.click("cmdRefresh");
    m_boxes->answer(QMessageBox::Ok);
    lw.action("mnuInfo")->trigger();
    QCOMPARE(m_boxes->boxes().size(), 1u);
    QCOMPARE(m_boxes->boxes()[0], MessageScript::box(text));
}

void tst_frmBandList::search_data()
{
    QTest::addColumn<QStringList>("typing"); // each entry typed in turn; "" clears the box
    QTest::addColumn<QString>("selected");
    // The search takes the first row that does not sort before the typed text. For "bri", Alpha
    // and Bravo (BRAVO is before BRI) are passed and brine is the first that is not.
    QTest::newRow("bri: capitals put Bravo before BRI") << QStringList{"bri"} << "brine";
    QTest::newRow("c") << QStringList{"c"} << "Coral";
    QTest::newRow("cleared") << QStringList{"bri", ""} << "Alpha";
    QTest::newRow("b") << QStringList{"b"} << "Bravo";
    QTest::newRow("capitals typed") << QStringList{"BRI"} << "brine";
    // No name begins with "brz". Brine sorts before it, so the next name, Coral, is taken.
    QTest::newRow("between two names") << QStringList{"brz"} << "Coral";
    QTest::newRow("a whole name") << QStringList{"Bravo"} << "Bravo";
    QTest::newRow("after every name: the last") << QStringList{"zz"} << "Coral";
    // Had the search gone on from Coral, where "c" left it, "b" could not find Bravo above it.
    QTest::newRow("starts from the top each time") << QStringList{"c", "", "b"} << "Bravo";
}

void tst_frmBandList::search()
{
    QFETCH(QStringList, typing);
    QFETCH(QString, selected);
    for (const char* name : {"Coral", "brine", "Alpha", "Bravo"})
        m_cat->addBand(QString(), QString::fromLatin1(name));
    ListWindow lw;
    QCOMPARE(lw.rows(), (QStringList{"Alpha", "Bravo", "brine", "Coral"}));
    lw.search()->setFocus();
    for (const QString& text : typing) {
        if (text.isEmpty()) {
            // Select all and Backspace empty the box by keys, as a user would, so the window sees
            // an ordinary change of text.
            QTest::keyClick(lw.search(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(lw.search(), Qt::Key_Backspace);
        } else {
            // Each letter is a change of its own: "bri" searches for "b", "br" and "bri" in turn,
            // and only the last result is compared.
            QTest::keyClicks(lw.search(), text);
        }
    }
    QCOMPARE(lw.selectedText(), selected);
    QVERIFY(lw.search()->hasFocus());
    QCOMPARE(lw.search()->text(), typing.last());
}

void tst_frmBandList::searchInTheIndexOrder_data()
{
    QTest::addColumn<QStringList>("onFile");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");
    // In the order of the index these stand as Abba, ábba, Åsa, Bravo, Emile, Émile, Zed: the
    // accent counts only between names that are otherwise the same.
    const QStringList both{"Zed",   QStringLiteral("Émile"), "Bravo", QStringLiteral("Åsa"),
                           "Emile", QStringLiteral("ábba"),  "Abba"};
    const QStringList accentedOnly{"Zed", QStringLiteral("Émile"), "Bravo", "Abba"};
    // By capitals and character code "b" would stop at "ábba", the first accented name.
    QTest::newRow("b passes the accented a") << both << "b"
                                             << "Bravo";
    QTest::newRow("emi, Emile on file") << both << "emi"
                                        << "Emile";
    // Emile sorts before "émile" because of the accent and is passed. Émile differs only in case,
    // which does not count, so the search stops there.
    QTest::newRow("émile against Émile and Emile")
        << both << QStringLiteral("émile") << QStringLiteral("Émile");
    QTest::newRow("emile against Émile and Emile") << both << "emile"
                                                   << "Emile";
    QTest::newRow("emi, only Émile on file") << accentedOnly << "emi" << QStringLiteral("Émile");
    QTest::newRow("émile, only Émile on file")
        << accentedOnly << QStringLiteral("émile") << QStringLiteral("Émile");
    // The plain name sorts before the accented text even when no accented name is on file, so the
    // search passes Emile and takes the next row, Zed.
    QTest::newRow("émile against Emile only")
        << QStringList{"Emile", "Zed"} << QStringLiteral("émile") << "Zed";
}

// The list stands in the name index's order, and the search box compares by that same order.
void tst_frmBandList::searchInTheIndexOrder()
{
    QFETCH(QStringList, onFile);
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    for (const QString& name : onFile)
        m_cat->addBand(QString(), name);
    ListWindow lw;
    QStringList sorted = onFile;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return ui::compareText(a, b) < 0; });
    // The rows come in the order of the table's index and the expected list in that of
    // compareText. If the two differed, the search could stop at the wrong row.
    QCOMPARE(lw.rows(), sorted);
    lw.search()->setFocus();
    lw.search()->insert(typed); // QTest types ASCII only
    QCOMPARE(lw.selectedText(), selected);
}

void tst_frmBandList::searchOnAnEmptyList()
{
    // With no rows there is no last row to fall back on, so the selection stays at -1.
    ListWindow lw;
    QTest::keyClicks(lw.search(), "abc");
    QCOMPARE(lw.selected(), -1);
}

void tst_frmBandList::searchKeys_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("to");
    const int down = Qt::Key_Down, up = Qt::Key_Up, home = Qt::Key_Home, end = Qt::Key_End;
    const int pageUp = Qt::Key_PageUp, pageDown = Qt::Key_PageDown;
    // A page is 15 rows and the result is held within the list: 3 + 15 = 18 is past the end of 10
    // rows, so row 9 is taken.
    QTest::newRow("Page Down from 3 of 10") << 10 << 3 << pageDown << 9;
    QTest::newRow("Page Up from 20") << 30 << 20 << pageUp << 5;
    QTest::newRow("Page Up from 16") << 30 << 16 << pageUp << 1;
    // 15 - 15 lands exactly on row 0, and 16 - 15 above on row 1: the two sides of the upper
    // limit.
    QTest::newRow("Page Up from 15") << 30 << 15 << pageUp << 0;
    QTest::newRow("Page Down from 3 of 30") << 30 << 3 << pageDown << 18;
    QTest::newRow("Page Down from 14 of 30") << 30 << 14 << pageDown << 29;
    QTest::newRow("Page Down from 15 of 30") << 30 << 15 << pageDown << 29;
    QTest::newRow("Page Up, none selected") << 10 << -1 << pageUp << 0;
    // No selection counts as row -1, so a page down gives -1 + 15 = 14.
    QTest::newRow("Page Down, none selected") << 30 << -1 << pageDown << 14;
    QTest::newRow("Down") << 10 << 4 << down << 5;
    QTest::newRow("Down at the last row") << 10 << 9 << down << 9;
    QTest::newRow("Down, none selected") << 10 << -1 << down << 0;
    QTest::newRow("Up") << 10 << 4 << up << 3;
    QTest::newRow("Up at the first row") << 10 << 0 << up << 0;
    // Up and Home leave an empty selection alone, while Down, End and both page keys select a row.
    QTest::newRow("Up, none selected") << 10 << -1 << up << -1;
    QTest::newRow("Home") << 10 << 5 << home << 0;
    QTest::newRow("Home, none selected") << 10 << -1 << home << -1;
    QTest::newRow("End") << 10 << 2 << end << 9;
    QTest::newRow("End, none selected") << 10 << -1 << end << 9;
    QTest::newRow("another key") << 10 << 4 << int(Qt::Key_Left) << 4;
    // The key code goes into the name of the row, which keeps the six rows apart in the test
    // output.
    for (int k : {down, up, home, end, pageUp, pageDown})
        QTest::addRow("empty list, key %x", k) << 0 << -1 << k << -1;
}

void tst_frmBandList::searchKeys()
{
    QFETCH(int, rows);
    QFETCH(int, from);
    QFETCH(int, keyCode);
    QFETCH(int, to);
    addArtists(*m_cat, rows);
    ListWindow lw;
    QCOMPARE(lw.rowCount(), rows);
    lw.search()->setFocus();
    // Typing selects a row by itself, so the starting row has to be set after it. The text also
    // shows whether a key changes what is in the box.
    QTest::keyClicks(lw.search(), "Art");
    lw.selectRow(from);
    QTest::keyClick(lw.search(), static_cast<Qt::Key>(keyCode));
    QCOMPARE(lw.selected(), to);
    // The caret stays in the search box, which still does what the key does there.
    QVERIFY(lw.search()->hasFocus());
    QCOMPARE(lw.search()->text(), QStringLiteral("Art"));
    // Home both moves the selection and takes the caret to the start of the text.
    if (keyCode == Qt::Key_Home)
        QCOMPARE(lw.search()->cursorPosition(), 0);
}

void tst_frmBandList::refreshKeepsRowNumber_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("from");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<int>("to");
    // Row 7 no longer exists once 5 rows are left, so the last one, row 4, is selected.
    QTest::newRow("row 7, 5 rows left")
        << 8 << 7 << QStringList{"Artist 00", "Artist 03", "Artist 05"} << 4;
    QTest::newRow("none selected") << 8 << -1 << QStringList{"Artist 01"} << -1;
    // The selection follows the number and not the name: row 2 showed Artist 02 and shows Artist
    // 03 after the refresh.
    QTest::newRow("same row, other name") << 8 << 2 << QStringList{"Artist 02"} << 2;
    QTest::newRow("nothing left") << 2 << 1 << QStringList{"Artist 00", "Artist 01"} << -1;
}

void tst_frmBandList::refreshKeepsRowNumber()
{
    QFETCH(int, rows);
    QFETCH(int, from);
    QFETCH(QStringList, deleted);
    QFETCH(int, to);
    addArtists(*m_cat, rows);
    ListWindow lw;
    lw.selectRow(from);
    deleteDirectly(*m_cat, deleted);
    QCOMPARE(lw.rowCount(), rows); // not reloaded by itself
    lw.click("cmdRefresh");
    QCOMPARE(lw.rows(), names(*m_cat));
    QCOMPARE(lw.selected(), to);
    // The menu item does the same.
    lw.action("mnuRefresh")->trigger();
    QCOMPARE(lw.selected(), to);
}

void tst_frmBandList::deleteRow_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("a middle row") << 4 << 1 << true << 1;
    // With the last of 4 rows gone, row 3 does not exist any more and the selection moves up to
    // row 2. A middle row keeps its number and so selects the next artist.
    QTest::newRow("the last row") << 4 << 3 << true << 2;
    QTest::newRow("the only row") << 1 << 0 << true << -1;
    QTest::newRow("No") << 4 << 2 << false << 2;
}

void tst_frmBandList::deleteRow()
{
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(bool, yes);
    QFETCH(int, selectedAfter);
    addArtists(*m_cat, rows);
    ListWindow lw;
    // The focus starts in the search box, so finding it in the list at the end shows that the
    // delete command moved it, after No as well as after Yes.
    lw.search()->setFocus();
    lw.selectRow(row);
    const QString name = lw.selectedText();
    // Taken before the click, since both the list and the table are compared with it afterwards.
    QStringList expected = lw.rows();
    if (yes)
        expected.removeAt(row);

    m_boxes->answer(yes ? QMessageBox::Yes : QMessageBox::No);
    lw.click("cmdDelete");
    QCOMPARE(m_boxes->boxes().size(), 1u);
    QCOMPARE(m_boxes->boxes()[0],
             MessageScript::box("Are you sure you want to delete " + name + "?", YesNo,
                                QMessageBox::Question));
    QCOMPARE(lw.rows(), expected);
    QCOMPARE(names(*m_cat), expected);
    QCOMPARE(lw.selected(), selectedAfter);
    QVERIFY(lw.list()->hasFocus());
}

void tst_frmBandList::deleteWithNothingSelected()
{
    addArtists(*m_cat, 3);
    ListWindow lw;
    lw.search()->setFocus();
    lw.action("mnuDelete")->trigger();
    // Without a selection there is no question, and the artists stay as they are, but the focus
    // still goes to the list.
    QVERIFY(m_boxes->boxes().empty());
    QCOMPARE(m_cat->count(sc::Bands), 3);
    QVERIFY(lw.list()->hasFocus());
}

void tst_frmBandList::deleteOfAnArtistGoneMeanwhile()
{
    addArtists(*m_cat, 3);
    ListWindow lw;
    lw.search()->setFocus();
    lw.selectRow(1);
    deleteDirectly(*m_cat, {"Artist 01"});
    // Two boxes come up in this order: the question, answered with Yes, and then the message that
    // the record was not found.
    m_boxes->answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    lw.click("cmdDelete");
    QCOMPARE(m_boxes->boxes().size(), 2u);
    QCOMPARE(m_boxes->boxes()[1], MessageScript::box("Nope, can't find it"));
    // A failed delete does not read the list again, so the row of the missing artist and its
    // selection remain.
    QCOMPARE(lw.rows(), (QStringList{"Artist 00", "Artist 01", "Artist 02"}));
    QCOMPARE(lw.selected(), 1);
    QCOMPARE(names(*m_cat), (QStringList{"Artist 00", "Artist 02"}));
    // The focus stays where it was.
    QVERIFY(!lw.list()->hasFocus());
}

// The list reads its rows from the table when it shows them: another program's rename, seen at
// this program's next look at the table, has it read again as Refresh does (the selection kept
// by its row number); until then nothing shows a name the table no longer holds.
void tst_frmBandList::anotherProgramRenamesAShownArtist()
{
    addArtists(*m_cat, 5);
    ListWindow lw;
    lw.selectRow(3);
    {
        // A second catalogue opened on the same file stands for the other program. The block
        // closes it before this program looks at the table again.
        const auto elsewhere = store::Catalogue::open(m_cat->path().toStdString());
        auto theirs = elsewhere->openTable(sc::Bands);
        theirs->setIndex(sc::bands::NameIndex);
        theirs->seek(store::SeekOp::Equal, "Artist 01");
        // The new name is set between edit() and update(), which writes it. The second seek then
        // starts afresh from the index.
        theirs->edit();
        theirs->setField(sc::bands::BandName, store::Value(std::string("Zed")));
        theirs->update();
        theirs->seek(store::SeekOp::Equal, "Artist 04");
        theirs->deleteRecord();
    }
    QCOMPARE(lw.rows(), (QStringList{"Artist 00", "Artist 01", "Artist 02", "Artist 03",
                                     "Artist 04"})); // not looked at yet
    m_cat->db()->openTable(sc::Bands)->moveFirst();  // another window's look
    lw.list()->viewport()->repaint();
    // The reading may wait for the event loop, so this tries again while events are handled.
    // Artist 01 has moved to the end as Zed and Artist 04 is gone.
    QTRY_COMPARE(lw.rows(), (QStringList{"Artist 00", "Artist 02", "Artist 03", "Zed"}));
    // Row 3 held Artist 03 before and holds Zed now.
    QCOMPARE(lw.selected(), 3);
    QCOMPARE(m_boxes->boxes().size(), 0u);
}

void tst_frmBandList::deleteShortcut()
{
    addArtists(*m_cat, 3);
    ListWindow lw;
    // In the search box Del edits the text.
    lw.search()->setFocus();
    QTest::keyClicks(lw.search(), "Ax");
    // Puts the caret between the two letters, so that Del has the "x" to remove.
    QTest::keyClick(lw.search(), Qt::Key_Left);
    QTest::keyClick(lw.search(), Qt::Key_Delete);
    QCOMPARE(lw.search()->text(), QStringLiteral("A"));
    QVERIFY(m_boxes->boxes().empty());
    // In the list it deletes the artist.
    lw.list()->setFocus();
    lw.selectRow(2);
    m_boxes->answer(QMessageBox::Yes);
    // The same key, now sent to the list, sets off the shortcut of the Delete menu item.
    QTest::keyClick(lw.list(), Qt::Key_Delete);
    QCOMPARE(m_boxes->boxes().size(), 1u);
    QCOMPARE(names(*m_cat), (QStringList{"Artist 00", "Artist 01"}));
}

void tst_frmBandList::deleteTakesTheRecordSpelledAsTheRow()
{
    // The two names differ only in case, and a search that ignores case can't tell them apart.
    // Deleting row 1 has to remove "ABBA" and leave "abba", which also comes first in the list.
    m_cat->addBand(key(0), "abba");
    m_cat->addBand(key(1), "ABBA");
    ListWindow lw;
    QCOMPARE(lw.rows(), (QStringList{"abba", "ABBA"}));
    lw.selectRow(1);
    m_boxes->answer(QMessageBox::Yes);
    lw.click("cmdDelete");
    QCOMPARE(names(*m_cat), QStringList{"abba"});
    QCOMPARE(lw.rows(), QStringList{"abba"});
}

void tst_frmBandList::editWithNothingSelected()
{
    addArtists(*m_cat, 3);
    ListWindow lw;
    QTest::keyClicks(lw.search(), "Artist 9");
    // The typed text sorts after every name and so has selected the last row. The selection has to
    // be cleared again for this test.
    lw.selectRow(-1);
    lw.list()->setFocus();
    auto entry = ModalDriver::whenShown<frmBandEntry>([](frmBandEntry* w) { w->reject(); }, 300);
    lw.click("cmdBand_1");
    // Waits longer than the 300 given to the driver, so that a dialog opening late would still be
    // noticed.
    QTest::qWait(400);
    QVERIFY(!entry.ran());
    QVERIFY(lw.search()->hasFocus());
    // Edit without a selection goes back to the search box with all its text selected, so that the
    // next typing replaces it.
    QCOMPARE(lw.search()->selectedText(), QStringLiteral("Artist 9"));
}

void tst_frmBandList::cancelDoesNotReloadOkReloads()
{
    addArtists(*m_cat, 3);
    ListWindow lw;
    lw.selectRow(2);
    // Written past the window, as a marker: the list shows this artist only once it has been read
    // again.
    m_cat->addBand(key(90), "Added elsewhere");

    // The driver has to be set up before the click, because the click does not return until the
    // dialog is closed.
    auto cancel = ModalDriver::whenShown<frmBandEntry>([](frmBandEntry* w) {
        QTest::keyClicks(w->findChild<QLineEdit*>("txtName"), "Never stored");
        QTest::mouseClick(w->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    });
    lw.click("cmdBand_0");
    QVERIFY(cancel.ran());
    QCOMPARE(ui::shared().EntryMode, qint16(-1));
    QCOMPARE(lw.rowCount(), 3);
    // The three artists and the one added elsewhere. The name typed before Cancel did not reach
    // the table.
    QCOMPARE(m_cat->count(sc::Bands), 4);
    // The focus comes back after the dialog has closed and may need some events to be handled
    // first.
    QTRY_VERIFY(lw.search()->hasFocus());

    auto ok = ModalDriver::whenShown<frmBandEntry>([](frmBandEntry* w) {
        QTest::keyClicks(w->findChild<QLineEdit*>("txtName"), "Zed");
        QTest::mouseClick(w->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    lw.action("mnuBand_0")->trigger();
    QVERIFY(ok.ran());
    QCOMPARE(ui::shared().EntryMode, qint16(2));
    QCOMPARE(lw.rows(),
             (QStringList{"Added elsewhere", "Artist 00", "Artist 01", "Artist 02", "Zed"}));
    // Row 2 was Artist 02. With "Added elsewhere" now at the top, it is Artist 01.
    QCOMPARE(lw.selected(), 2); // the same row number, whatever now stands there
    QCOMPARE(lw.rows(), names(*m_cat));
}

void tst_frmBandList::defaultButtonAfterListFocus()
{
    addArtists(*m_cat, 3);
    ListWindow lw;
    lw.search()->setFocus();
    QTest::keyClicks(lw.search(), "Artist 01");
    QCOMPARE(lw.selected(), 1);
    // No default button yet: Enter in the search box does nothing.
    {
        // Rejects the dialog should it open after all, so that a failure here does not leave the
        // test stuck in a modal window.
        auto entry =
            ModalDriver::whenShown<frmBandEntry>([](frmBandEntry* w) { w->reject(); }, 300);
        QTest::keyClick(lw.search(), Qt::Key_Return);
        QTest::qWait(400);
        QVERIFY(!entry.ran());
    }
    // The first time the list gets the focus, Edit becomes the default button, and from then on
    // Enter works in the search box too.
    lw.list()->setFocus();
    QVERIFY(lw.button("cmdBand_1")->isDefault());
    QVERIFY(!lw.button("cmdBand_0")->isDefault());
    lw.search()->setFocus();
    QVERIFY(lw.button("cmdBand_1")->isDefault()); // nothing turns it back

    QString loaded;
    auto entry = ModalDriver::whenShown<frmBandEntry>([&](frmBandEntry* w) {
        loaded = w->findChild<QLineEdit*>("txtName")->text();
        QTest::mouseClick(w->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    });
    // The same key in the same box as before, but now it opens the entry dialog for the selected
    // artist.
    QTest::keyClick(lw.search(), Qt::Key_Return);
    QVERIFY(entry.ran());
    QCOMPARE(loaded, QStringLiteral("Artist 01"));
    QCOMPARE(ui::shared().SelectedBandName, QStringLiteral("Artist 01"));
}

void tst_frmBandList::doubleClickEdits()
{
    addArtists(*m_cat, 3);
    ListWindow lw;
    QString loaded;
    auto entry = ModalDriver::whenShown<frmBandEntry>([&](frmBandEntry* w) {
        loaded = w->findChild<QLineEdit*>("txtName")->text();
        QTest::mouseClick(w->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    });
    // visualRect() gives positions within the viewport, so the mouse events below are sent to the
    // viewport and not to the list itself.
    const QRect cell = lw.list()->visualRect(lw.list()->model()->index(2, 0));
    QTest::mouseClick(lw.list()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(lw.list()->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(entry.ran());
    QCOMPARE(loaded, QStringLiteral("Artist 02"));
    QCOMPARE(ui::shared().EntryMode, qint16(-1));
}

void tst_frmBandList::exitReleasesTheCursor_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Exit") << "cmdExit";
    QTest::newRow("menu") << "mnuExit";
    QTest::newRow("Esc") << "Esc";
}

void tst_frmBandList::exitReleasesTheCursor()
{
    QFETCH(QString, how);
    ListWindow lw;
    // A weak pointer watches the cursor without keeping it alive. A copy of the shared one would
    // itself prevent the release tested here.
    std::weak_ptr<store::Cursor> cursor = ui::shared().BandsTable;
    QVERIFY(!cursor.expired());
    if (how == "Esc")
        QTest::keyClick(lw.search(), Qt::Key_Escape);
    else if (how == "mnuExit")
        lw.action("mnuExit")->trigger();
    else
        lw.click("cmdExit");
    // A window deleted with deleteLater() goes only when its deferred delete event is handled. No
    // event loop runs here to do that, so the event is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!lw.w);
    QVERIFY(!ui::shared().BandsTable);
    // Clearing the shared value would not be enough: this shows that nothing else still owns the
    // cursor.
    QVERIFY(cursor.expired());
}

void tst_frmBandList::mainWindowOpensTheListOnce()
{
    addArtists(*m_cat, 2);
    frmMain main;
    main.show();
    auto* cmdBand = main.findChild<QPushButton*>(QStringLiteral("cmdBand"));
    QTest::mouseClick(cmdBand, Qt::LeftButton);
    // A QPointer turns null when its widget is destroyed, which the last check relies on.
    QPointer<QWidget> first = main.windows().window(QStringLiteral("frmBandList"));
    auto* list = qobject_cast<frmBandList*>(first.data());
    QVERIFY(list);
    QVERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 2);
    // Shown again while open: brought forward, not loaded again.
    m_cat->addBand(key(50), "Later");
    QTest::mouseClick(cmdBand, Qt::LeftButton);
    QCOMPARE(main.windows().window(QStringLiteral("frmBandList")), first.data());
    // Still 2 with three artists on file, so the second click did not read the table.
    QCOMPARE(list->model()->rowCount(), 2);
    int lists = 0;
    // Counts hidden windows as well, so a second list that was created but not shown would be
    // found too.
    for (QWidget* w : QApplication::topLevelWidgets())
        lists += qobject_cast<frmBandList*>(w) != nullptr;
    QCOMPARE(lists, 1);
    list->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
}

// Supplies main() with a QApplication, which the widgets need. The class is declared in a source
// file, so the moc output for its slots has to be included below.
QTEST_MAIN(tst_frmBandList)
#include "tst_bandlist.moc"
