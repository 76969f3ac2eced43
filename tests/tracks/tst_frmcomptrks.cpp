// The tracks window through its real widgets: loading, row entry, saving and totals; every box
// answered and checked, then the COMPTRKS records.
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

// Drives the compilation tracks window with clicks, keys and control changes, then checks its
// grid, labels, focus and message boxes and, where data matters, the stored COMPTRKS rows. Each
// test builds its own Fixture, which resets the shared values and sets up five artists and two
// compilations. Track rows must be added before f.open(), because the window reads them as it
// loads. Answers are queued on f.script before the action that raises a box, and the boxes shown
// are compared afterwards. A slot ending in _data feeds the slot of the same name, which runs once
// per data row with a new Fixture.
class tst_frmCompTrks : public QObject
{
    Q_OBJECT

private slots:
    void layoutAndCaptions();
    void loadShowsRowsInIndexOrder();
    void loadReportsMissingArtists();
    void loadWithoutRows_data();
    void loadWithoutRows();
    void conjunctionListsShowAndHide();
    void updateChecksInOrder_data();
    void updateChecksInOrder();
    void updateAddsRowAndResetsEntry();
    void enterInABoxRunsUpdate_data();
    void enterInABoxRunsUpdate();
    void editOnlyRowAndMiddleRow();
    void editByDoubleClick();
    void removeAsksAndSparesThePlaceholder();
    void tabOnUnmatchedTextMovesToTheList();
    void artistListsInTheIndexOrder();
    void tracksBoxSelectsTwoCharacters();
    void exitAsksOnlyAfterUpdate();
    void closeCommandAsksNothing();
    void widthsGrowWithTheFont();
    void everyControlHasAName();
    void cutCellsShowTheirTextAsToolTip();
    void escapeOnAnOpenListClosesOnlyTheList_data();
    void escapeOnAnOpenListClosesOnlyTheList();
    void totals();
    void tracksSumWithAnInvalidRow();
    void addBandReadsTheListsAgain();
    void addBandWithTheGridInUse();
    void menuItemsRunTheCommands();
};

void tst_frmCompTrks::layoutAndCaptions()
{
    Fixture f;
    auto w = f.open();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Compilation Tracks"));
    QCOMPARE(label(w, "lblComp")->text(), QStringLiteral("First Compilation"));
    const QList<std::pair<const char*, const char*>> buttons = {
        {"cmdAdd", "&Update"},       {"cmdEdit", "&Edit"}, {"cmdRemove", "&Remove"},
        {"cmdAddBand", "&Add Band"}, {"cmdSave", "&Save"}, {"cmdExit", "E&xit"},
        {"cmdTrackTotal", "&Tracks"}};
    for (const auto& [name, caption] : buttons)
        QCOMPARE(child<QPushButton>(w, name)->text(), QString::fromLatin1(caption));
    QVERIFY(child<QPushButton>(w, "cmdAdd")->isDefault());

    QStringList menus;
    for (QAction* m : w->menuBar()->actions()) {
        QStringList items;
        for (QAction* a : m->menu()->actions()) {
            items << a->text();
            // The ampersands in the captions give Alt mnemonics; a shortcut key on a menu item
            // would fail here.
            QVERIFY(a->shortcut().isEmpty());
        }
        menus << m->text() + ": " + items.join(", ");
    }
    QCOMPARE(menus, (QStringList{"&File: &Save, &Tracks Totals, &Refresh Lists, E&xit",
                                 "&Track: &Update, &Edit, &Remove", "&Bands: &Add Band, &Edit Band",
                                 "&Help: &About"}));
    QVERIFY(!action(w, "mnuEditBand")->isEnabled());

    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers << w->grid()->headerData(c, Qt::Horizontal).toString();
    // The grid alternates artist and conjunction columns and ends with the tracks. The two
    // conjunction columns have empty titles.
    QCOMPARE(headers, (QStringList{"Artist 1", "", "(Artist 2)", "", "(Artist 3)", "Tracks"}));
    // The widths at 96 dpi, at least, grown with the font alike; no header text cut; each can be
    // widened by hand.
    const int widths[] = {145, 17, 134, 15, 107, 47};
    QHeaderView* header = gridView(w)->horizontalHeader();
    for (int c = 0; c < 6; ++c) {
        QVERIFY(gridView(w)->columnWidth(c) >= widths[c]);
        QVERIFY(gridView(w)->columnWidth(c) >= header->sectionSizeHint(c));
        QCOMPARE(header->sectionResizeMode(c), QHeaderView::Interactive);
    }
    // Column 0 gives the growth factor for the other two artist columns. At 174 pixels it is 1.2,
    // so column 2 should be near 161 and column 4 near 128. The 0.02 leaves room for rounding to
    // whole pixels. In the narrow columns one pixel is already more than that (1/47 is about
    // 0.021), so they are held to the minimum alone.
    const double grown = gridView(w)->columnWidth(0) / 145.0;
    QVERIFY(std::abs(gridView(w)->columnWidth(2) / 134.0 - grown) < 0.02);
    QVERIFY(std::abs(gridView(w)->columnWidth(4) / 107.0 - grown) < 0.02);
    // A compilation without tracks still shows one data row, the placeholder: six empty cells,
    // hence five bars.
    QCOMPARE(gridRows(w), QStringList{"|||||"});
    // Grid row 0 is the header, so after loading no data row is current.
    QCOMPARE(w->grid()->currentRow(), 0);
    QCOMPARE(w->grid()->currentCol(), 5);

    QCOMPARE(tracksBox(w)->text(), QStringLiteral("1"));
    for (int i = 0; i < 2; ++i) {
        QStringList words;
        for (int k = 0; k < conj(w, i)->count(); ++k)
            words << conj(w, i)->itemText(k);
        QCOMPARE(words, (QStringList{"", "and", "with", "feat.", "Remixed By"}));
        // Index -1 means nothing chosen yet, unlike index 0, which is the empty word in the list.
        // A fresh window starts at -1; Update later leaves the first list at 0.
        QCOMPARE(conj(w, i)->currentIndex(), -1);
        QVERIFY(!conj(w, i)->isEditable());
    }
    QVERIFY(artist(w, 0)->isVisible() && conj(w, 0)->isVisible());
    QVERIFY(!artist(w, 1)->isVisible() && !artist(w, 2)->isVisible());
    QVERIFY(!conj(w, 1)->isVisible() && !conj(w, 1)->isEnabled());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(artist(w, i)->isEditable());
        QCOMPARE(artist(w, i)->currentText(), QString());
        QCOMPARE(artist(w, i)->model(), w->artistList()); // one list for the three
    }
    QCOMPARE(w->artistList()->size(), 5);
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompTrks::loadShowsRowsInIndexOrder()
{
    Fixture f;
    // The K1 rows are added as Cher, Abba, Beck, which is neither artist key nor name order, so a
    // window that sorted them by artist would fail. The K2 and k1 rows must stay out of the grid.
    f.catalogue.addCompTrk("K1", f.key(3), 2);
    f.catalogue.addCompTrk("K2", f.key(1), 9);
    f.catalogue.addCompTrk("K1", f.key(1), 4, "W", f.key(2), "&", f.key(5));
    f.catalogue.addCompTrk("k1", f.key(4), 6); // another key, in other letters
    f.catalogue.addCompTrk("K1", f.key(2), 1, "", "", "", "");
    auto w = f.open();
    QCOMPARE(gridRows(w), (QStringList{"Cher|||||2", "Abba|W|Beck|&|Eels|4", "Beck|||||1"}));
    // This counts rows, not artists: three rows, although the middle one names three artists. The
    // tracks label is the sum 2 + 4 + 1 = 7.
    QCOMPARE(label(w, "lblBands")->text(), QStringLiteral("3"));
    QCOMPARE(label(w, "lblTracks")->text(), QStringLiteral("7"));
    QVERIFY(store::sameName(f.compTrks->index(), sc::comptrks::KeyIndex));
    // The fixture hands the BANDS cursor over on its name index; loading leaves it on the key
    // index, as it looks artists up by key.
    QVERIFY(store::sameName(f.bandsCursor->index(), sc::bands::KeyIndex));
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompTrks::loadReportsMissingArtists()
{
    Fixture f;
    // Two keys of the first row and one of the second have no BANDS record. That makes three
    // boxes, so three answers are queued before the window loads.
    f.catalogue.addCompTrk("K1", "00000000X1", 2, "F", f.key(1), "R", "00000000X3");
    f.catalogue.addCompTrk("K1", f.key(2), 3, "&", "00000000X2");
    f.script.answer(QMessageBox::Ok).answer(QMessageBox::Ok).answer(QMessageBox::Ok);
    auto w = f.open();
    // The boxes come row by row and, within a row, from artist 1 to artist 3. Loading goes on
    // after each box and puts NOMATCH in the cell, leaving the conjunctions and tracks as stored.
    QCOMPARE(f.script.boxes(),
             (std::vector{box("Couldn't find: 00000000X1"), box("Couldn't find: 00000000X3"),
                          box("Couldn't find: 00000000X2")}));
    QCOMPARE(gridRows(w), (QStringList{"NOMATCH|F|Abba|R|NOMATCH|2", "Beck|&|NOMATCH|||3"}));
}

void tst_frmCompTrks::loadWithoutRows_data()
{
    QTest::addColumn<bool>("otherRows");
    QTest::addColumn<qint16>("mode");
    QTest::addColumn<QString>("tracksLabel");
    // This is the one case where the tracks label stays blank: mode 1 with no COMPTRKS rows at
    // all. The other cases show 0.
    QTest::newRow("empty table, Edit Tracks") << false << qint16(1) << "";
    QTest::newRow("rows of other compilations only") << true << qint16(1) << "0";
    QTest::newRow("after an add") << true << qint16(2) << "0";
    QTest::newRow("after an add, empty table") << false << qint16(2) << "0";
}

void tst_frmCompTrks::loadWithoutRows()
{
    QFETCH(bool, otherRows);
    QFETCH(qint16, mode);
    QFETCH(QString, tracksLabel);
    Fixture f;
    if (otherRows) {
        // K0 and K2 lie on either side of K1 in key order, so a search that settles on the nearest
        // row instead of an exact match would show a stranger's track.
        f.catalogue.addCompTrk("K0", f.key(1), 1);
        f.catalogue.addCompTrk("K2", f.key(2), 1);
        if (mode == 2)
            f.catalogue.addCompTrk("K1", f.key(3), 5); // not loaded after an add
    }
    auto w = f.open("K1", mode);
    QCOMPARE(gridRows(w), QStringList{"|||||"});
    // With no rows loaded the row count stays blank, even where the tracks label shows 0.
    QCOMPARE(label(w, "lblBands")->text(), QString());
    QCOMPARE(label(w, "lblTracks")->text(), tracksLabel);
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompTrks::conjunctionListsShowAndHide()
{
    Fixture f;
    auto w = f.open();
    // Choosing a first word brings up artist 2 and the second word list together; artist 3 waits
    // for a second word.
    conj(w, 0)->setCurrentIndex(1); // "and"
    QVERIFY(artist(w, 1)->isVisible() && artist(w, 1)->isEnabled());
    QVERIFY(conj(w, 1)->isVisible() && conj(w, 1)->isEnabled());
    QVERIFY(!artist(w, 2)->isVisible());
    conj(w, 1)->setCurrentIndex(2); // "with"
    QVERIFY(artist(w, 2)->isVisible() && artist(w, 2)->isEnabled());
    artist(w, 2)->setEditText("Cher");
    // Another first word clears the second and hides the third artist, whose text stays.
    conj(w, 0)->setCurrentIndex(2);
    // Cleared means index 0, the empty word, not -1. The second list itself stays visible because
    // the first word still calls for artist 2.
    QCOMPARE(conj(w, 1)->currentIndex(), 0);
    QVERIFY(conj(w, 1)->isVisible());
    QVERIFY(!artist(w, 2)->isVisible() && !artist(w, 2)->isEnabled());
    QCOMPARE(artist(w, 2)->currentText(), QStringLiteral("Cher"));
    // The empty word hides everything after artist 1.
    conj(w, 0)->setCurrentIndex(0);
    QVERIFY(!artist(w, 1)->isVisible() && !conj(w, 1)->isVisible() && !conj(w, 1)->isEnabled());
    QVERIFY(!artist(w, 2)->isVisible());
}

void tst_frmCompTrks::updateChecksInOrder_data()
{
    // c1 and c2 are positions in the conjunction lists, with -1 leaving the list untouched. An
    // artist given as an empty string still overwrites the text of its box, since enter() skips
    // null strings only.
    QTest::addColumn<QStringList>("artists");
    QTest::addColumn<int>("c1");
    QTest::addColumn<int>("c2");
    QTest::addColumn<QString>("tracksText");
    QTest::addColumn<QString>("message"); // "" none
    QTest::addColumn<QString>("focus");   // where the focus goes; "" stays
    QTest::newRow("tracks 0") << QStringList{"Abba", "", ""} << -1 << -1 << "0" << TracksMessage
                              << "";
    QTest::newRow("tracks -1") << QStringList{"Abba", "", ""} << -1 << -1 << "-1" << TracksMessage
                               << "";
    QTest::newRow("tracks letters")
        << QStringList{"Abba", "", ""} << -1 << -1 << "lots" << TracksMessage << "";
    // Artist 1 is empty here too, yet the tracks message appears, which fixes the order: tracks
    // are checked before the artists.
    QTest::newRow("tracks and artist empty")
        << QStringList{"", "", ""} << -1 << -1 << "" << TracksMessage << "";
    // A blank artist 1 with valid tracks ends Update without a box and without a new row.
    QTest::newRow("artist 1 blank") << QStringList{"  ", "", ""} << -1 << -1 << "1"
                                    << ""
                                    << "";
    QTest::newRow("artist 1 unknown") << QStringList{"Zappa", "", ""} << -1 << -1 << "1"
                                      << "Band did not match"
                                      << "dcoBands_0";
    QTest::newRow("artist 2 unknown") << QStringList{"Abba", "Zappa", ""} << 1 << -1 << "1"
                                      << "Band 2 did not match"
                                      << "dcoBands_1";
    // Artists 1 and 2 exist, so the check gets as far as the third. Both conjunctions have to be
    // set, or artist 3 would be hidden and not take part.
    QTest::newRow("artist 3 unknown") << QStringList{"Abba", "Beck", "Zappa"} << 1 << 3 << "1"
                                      << "Band 3 did not match"
                                      << "dcoBands_2";
}

void tst_frmCompTrks::updateChecksInOrder()
{
    QFETCH(QStringList, artists);
    QFETCH(int, c1);
    QFETCH(int, c2);
    QFETCH(QString, tracksText);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    Fixture f;
    // An existing row gives the grid known content, so a refused Update that changed anything in
    // it would show.
    f.catalogue.addCompTrk("K1", f.key(4), 2);
    auto w = f.open();
    enter(w, artists[0], tracksText, c1, artists[1], c2, artists[2]);
    // Focus is parked on Save, away from the artist boxes, so that finding it in one of them
    // afterwards is the work of Update.
    child<QPushButton>(w, "cmdSave")->setFocus();
    if (!message.isEmpty())
        f.script.answer(QMessageBox::Ok);
    click(w, "cmdAdd");
    QCOMPARE(f.script.boxes(),
             message.isEmpty() ? std::vector<ui::ShownBox>{} : std::vector{box(message)});
    // A refused Update leaves both the grid and the typed entry as they were, so the user can
    // correct the text in place.
    QCOMPARE(gridRows(w), QStringList{"Dido|||||2"});
    QCOMPARE(artist(w, 0)->currentText(), artists[0]);
    QCOMPARE(tracksBox(w)->text(), tracksText);
    const QString focused =
        QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    // An editable combo contains a line edit, and either of the two may report the focus. The
    // check therefore accepts the combo itself or a direct child of it.
    if (!focus.isEmpty())
        QVERIFY2(focused == focus ||
                     QApplication::focusWidget()->parentWidget() == child<QWidget>(w, focus),
                 qPrintable(focused));
    // Nothing changed, so Exit asks nothing.
    click(w, "cmdExit");
    QVERIFY(gone(w));
}

void tst_frmCompTrks::updateAddsRowAndResetsEntry()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(4), 2);
    auto w = f.open();
    enter(w, "Abba", "3", 1, "Beck", 2, "Cher");
    click(w, "cmdAdd");
    // The new row goes to the end. The grid holds short codes instead of the words in the lists:
    // index 1, "and", becomes & and index 2, "with", becomes W.
    QCOMPARE(gridRows(w), (QStringList{"Dido|||||2", "Abba|&|Beck|W|Cher|3"}));
    // The current row is the first data row, not the one just added at row 2. An Edit or Remove
    // straight after Update therefore acts on the first row.
    QCOMPARE(w->grid()->currentRow(), 1);
    QCOMPARE(w->grid()->currentCol(), 0);
    QCOMPARE(artist(w, 0)->currentText(), QString());
    QCOMPARE(conj(w, 0)->currentIndex(), 0);
    QVERIFY(!artist(w, 1)->isVisible() && !artist(w, 2)->isVisible() && !conj(w, 1)->isVisible());
    QCOMPARE(artist(w, 1)->currentText(), QStringLiteral("Beck")); // hidden texts stay
    QCOMPARE(artist(w, 2)->currentText(), QStringLiteral("Cher"));
    QCOMPARE(tracksBox(w)->text(), QStringLiteral("1"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(artist(w, 0)));
    // Totals are not refreshed by Update.
    QCOMPARE(label(w, "lblBands")->text(), QStringLiteral("1"));

    // Artist 2 typed without a first conjunction: artist 1 alone. Tracks stand as typed.
    enter(w, "Eels", "2.5", 0, "Beck");
    click(w, "cmdAdd");
    // The word "and" is chosen but artist 2 is emptied, so neither the conjunction nor a second
    // artist reaches the row. The text "3 abc" is accepted because it starts with a positive
    // number, where "lots" was refused.
    enter(w, "Cher", "3 abc", 1, "");
    click(w, "cmdAdd");
    QCOMPARE(gridRows(w).mid(2), (QStringList{"Eels|||||2.5", "Cher|||||3 abc"}));
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompTrks::enterInABoxRunsUpdate_data()
{
    QTest::addColumn<bool>("inTracks"); // Enter in the tracks box, else in the artist combo
    QTest::newRow("artist combo") << false;
    QTest::newRow("tracks box") << true;
}

void tst_frmCompTrks::enterInABoxRunsUpdate()
{
    QFETCH(bool, inTracks);
    Fixture f;
    auto w = f.open();
    artist(w, 0)->setFocus();
    // Real key presses are used here, not setEditText, so that the combo's completion and its own
    // handling of Enter take part.
    QTest::keyClicks(artist(w, 0), "Dido");
    QCOMPARE(artist(w, 0)->currentText(), QStringLiteral("Dido"));
    if (inTracks) {
        tracksBox(w)->setFocus();
        // The box starts with "1"; selecting it first makes the typed 4 replace it instead of
        // adding a second digit.
        tracksBox(w)->selectAll();
        QTest::keyClicks(tracksBox(w), "4");
        QTest::keyClick(tracksBox(w), Qt::Key_Return);
        QCOMPARE(gridRows(w), QStringList{"Dido|||||4"});
    } else {
        QTest::keyClick(artist(w, 0), Qt::Key_Return);
        // The tracks box was not touched, so the row gets its starting value, 1.
        QCOMPARE(gridRows(w), QStringList{"Dido|||||1"});
    }
    QCOMPARE(w->artistList()->size(), 5); // Enter added nothing to the list
}

void tst_frmCompTrks::editOnlyRowAndMiddleRow()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2, "F", f.key(2));
    auto w = f.open();
    // The click lands on the second conjunction cell to show that Edit takes the whole row,
    // whichever column is current.
    clickCell(w, 1, 3);
    QCOMPARE(w->grid()->currentRow(), 1);
    // Edit moves the row: it leaves the grid and fills the entry, and the track exists only there
    // until Update puts it back.
    click(w, "cmdEdit");
    QCOMPARE(gridRows(w), QStringList{"|||||"}); // the only row is blanked
    QCOMPARE(artist(w, 0)->currentText(), QStringLiteral("Abba"));
    // Edit turns the code back into a list position: F is "feat.", index 3. The second conjunction
    // was empty in the row and so becomes index 0.
    QCOMPARE(conj(w, 0)->currentIndex(), 3);
    QVERIFY(artist(w, 1)->isVisible());
    QCOMPARE(artist(w, 1)->currentText(), QStringLiteral("Beck"));
    QCOMPARE(conj(w, 1)->currentIndex(), 0);
    QCOMPARE(tracksBox(w)->text(), QStringLiteral("2"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(artist(w, 0)));
    click(w, "cmdAdd");
    QCOMPARE(gridRows(w), QStringList{"Abba|F|Beck|||2"});

    // A middle row comes back as the last.
    enter(w, "Cher", "1");
    click(w, "cmdAdd");
    enter(w, "Dido", "4");
    click(w, "cmdAdd");
    // Grid row 2 is Cher, between Abba and Dido. Update appends, so after the round trip Cher
    // stands third.
    clickCell(w, 2, 0);
    click(w, "cmdEdit");
    QCOMPARE(gridRows(w), (QStringList{"Abba|F|Beck|||2", "Dido|||||4"}));
    click(w, "cmdAdd");
    QCOMPARE(gridRows(w), (QStringList{"Abba|F|Beck|||2", "Dido|||||4", "Cher|||||1"}));

    // On the placeholder or with the header current, Edit does nothing.
    w->grid()->setCurrentCell(0, 0);
    click(w, "cmdEdit");
    QCOMPARE(gridRows(w).size(), 3);
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompTrks::editByDoubleClick()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    f.catalogue.addCompTrk("K1", f.key(5), 3);
    auto w = f.open();
    QTableView* v = gridView(w);
    // The model has no header row, so model row 1 is grid row 2, the Eels track.
    const QRect cell = v->visualRect(v->model()->index(1, 0));
    // As with a real mouse, a single click comes first and makes the row current; the double click
    // then edits it.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(gridRows(w), QStringList{"Abba|||||2"});
    QCOMPARE(artist(w, 0)->currentText(), QStringLiteral("Eels"));
    QCOMPARE(tracksBox(w)->text(), QStringLiteral("3"));
}

void tst_frmCompTrks::removeAsksAndSparesThePlaceholder()
{
    Fixture f;
    auto w = f.open();
    clickCell(w, 1, 0);
    click(w, "cmdRemove"); // the placeholder: nothing, no question
    QVERIFY(f.script.boxes().empty());

    for (const char* n : {"Abba", "Beck", "Cher"}) {
        enter(w, n, "1");
        click(w, "cmdAdd");
    }
    // After Update, Remove acts on row 1, not on the row just added.
    f.script.answer(QMessageBox::No);
    click(w, "cmdRemove");
    // The question has Yes and No buttons. After No the three rows are still there and the focus
    // is on the grid.
    QCOMPARE(f.script.boxes(),
             std::vector{MessageScript::box(SureToRemove, QMessageBox::Yes | QMessageBox::No,
                                            QMessageBox::Question)});
    QCOMPARE(gridRows(w).size(), 3);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(gridView(w)));
    f.script.clear();
    f.script.answer(QMessageBox::Yes);
    // Yes removes Abba and the rows below move up, so row 1 is now Beck. The two clicks further
    // down then take Beck and Cher.
    click(w, "cmdRemove");
    QCOMPARE(gridRows(w), (QStringList{"Beck|||||1", "Cher|||||1"}));
    f.script.answer(QMessageBox::Yes).answer(QMessageBox::Yes);
    click(w, "cmdRemove");
    click(w, "cmdRemove");
    QCOMPARE(gridRows(w), QStringList{"|||||"}); // the last one is blanked
    // Remove and Edit alone leave nothing to ask at Exit... but Update did.
    f.script.answer(QMessageBox::Yes);
    click(w, "cmdExit");
    QVERIFY(gone(w));
}

void tst_frmCompTrks::tabOnUnmatchedTextMovesToTheList()
{
    Fixture f;
    auto w = f.open();
    QComboBox* a = artist(w, 0);
    a->setFocus();
    a->setEditText("Ce"); // no such artist: Tab stands for Down, to the entry at the text
    // "Ce" sorts after Beck and before Cher, so the list entry at the text is Cher. This Tab is
    // used up by the choice, and the focus stays in the combo.
    QTest::keyClick(a, Qt::Key_Tab);
    QCOMPARE(a->currentText(), QStringLiteral("Cher"));
    QVERIFY(a->hasFocus());
    QTest::keyClick(a, Qt::Key_Tab); // now it matches: Tab moves on
    QVERIFY(!a->hasFocus());
    a->setFocus();
    a->setEditText(QString());
    QTest::keyClick(a, Qt::Key_Tab); // empty: moves on
    QVERIFY(!a->hasFocus());
    a->setFocus();
    a->setEditText("cher"); // matches, letter case ignored
    QTest::keyClick(a, Qt::Key_Tab);
    QVERIFY(!a->hasFocus());
    QCOMPARE(a->currentText(), QStringLiteral("Cher")); // the combo takes the list's spelling
}

// The artist combos list the names in the name index's order, accented names beside their
// letter, and their completer still finds names past the accented ones.
void tst_frmCompTrks::artistListsInTheIndexOrder()
{
    Fixture f;
    f.catalogue.addBand("0000000091", QStringLiteral("ábba"));
    f.catalogue.addBand("0000000092", QStringLiteral("Åsa"));
    f.catalogue.addBand("0000000093", QStringLiteral("Émile"));
    auto w = f.open();
    QComboBox* a = artist(w, 0);
    QStringList listed;
    for (int r = 0; r < a->count(); ++r)
        listed << a->itemText(r);
    // Sorting a copy with compareText gives the expected order. The sort is stable, so names that
    // compare as equal keep their listed order and cannot cause a false mismatch.
    QStringList sorted = listed;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& x, const QString& y) { return ui::compareText(x, y) < 0; });
    QCOMPARE(listed, sorted);
    // These two checks do not depend on compareText. By plain character code Åsa would come after
    // Eels, so its place before Cher shows that the accent does not move it away from the letter
    // A.
    QVERIFY(listed.indexOf(QStringLiteral("Åsa")) < listed.indexOf(QStringLiteral("Cher")));
    QVERIFY(listed.indexOf(QStringLiteral("Émile")) > listed.indexOf(QStringLiteral("Eels")));
    a->setFocus();
    a->setEditText(QString());
    for (const char* typed : {"b", "ch", "e"}) {
        a->setEditText(QString());
        QTest::keyClicks(a->lineEdit(), typed);
        // The completer's prefix must stay what was typed, although completion in the box has
        // already added the rest of a name to the text.
        QCOMPARE(a->completer()->completionPrefix(), QString::fromLatin1(typed));
        QVERIFY2(a->completer()->currentCompletion().startsWith(QLatin1String(typed),
                                                                Qt::CaseInsensitive),
                 typed);
    }
    a->setEditText(QString());
    QTest::keyClicks(a->lineEdit(), "ch"); // completed in the box, the rest selected
    QCOMPARE(a->lineEdit()->text(), QStringLiteral("cher")); // the typed letters kept
    QCOMPARE(a->lineEdit()->selectedText(), QStringLiteral("er"));
    a->setEditText(QStringLiteral("émi")); // Tab on an unmatched text: the entry at the text
    QTest::keyClick(a, Qt::Key_Tab);
    QCOMPARE(a->currentText(), QStringLiteral("Émile"));
}

void tst_frmCompTrks::tracksBoxSelectsTwoCharacters()
{
    Fixture f;
    auto w = f.open();
    // Three characters are needed here: with one or two, selecting the first two would look the
    // same as selecting the whole text.
    tracksBox(w)->setText("123");
    artist(w, 0)->setFocus();
    QTest::keyClick(artist(w, 0), Qt::Key_Tab); // empty artist: on to the next control
    conj(w, 0)->setFocus();
    QTest::keyClick(conj(w, 0), Qt::Key_Tab);
    // The focus arrives with the Tab reason, as it would from the keyboard, and the box then
    // selects its first two characters.
    tracksBox(w)->setFocus(Qt::TabFocusReason);
    QVERIFY(tracksBox(w)->hasFocus());
    QCOMPARE(tracksBox(w)->selectedText(), QStringLiteral("12"));
}

void tst_frmCompTrks::exitAsksOnlyAfterUpdate()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    f.catalogue.addCompTrk("K1", f.key(2), 3);
    {
        auto w = f.open();
        click(w, "cmdExit"); // straight after load
        QVERIFY(gone(w));
    }
    {
        auto w = f.open();
        clickCell(w, 1, 0);
        // Edit takes Abba out of the grid and Remove then blanks the last row. Neither counts as a
        // change for Exit, so the single box recorded is Remove's own question.
        click(w, "cmdEdit");
        f.script.answer(QMessageBox::Yes);
        click(w, "cmdRemove");
        QTest::keyClick(w,
                        Qt::Key_Escape); // Exit is the cancel button; Edit and Remove ask nothing
        QVERIFY(gone(w));
        QCOMPARE(f.script.boxes().size(), std::size_t(1));
    }
    f.script.clear();
    // Both rows are loaded again, because the window before was left without Save and its edit and
    // removal were dropped.
    auto w = f.open();
    enter(w, "Cher", "1");
    click(w, "cmdAdd");
    f.script.answer(QMessageBox::No);
    click(w, "cmdExit");
    QCOMPARE(f.script.boxes(),
             std::vector{MessageScript::box(ReallyExit, QMessageBox::Yes | QMessageBox::No)});
    QVERIFY(w && w->isVisible());
    f.script.answer(QMessageBox::Yes);
    action(w, "mnuExit")->trigger();
    QVERIFY(gone(w));
    // Leaving by Exit stores nothing: the Cher row added by Update is gone and the two original
    // rows are unchanged.
    QCOMPARE(f.rows("K1"), (QStringList{f.key(1) + "|||||2", f.key(2) + "|||||3"}));
}

void tst_frmCompTrks::escapeOnAnOpenListClosesOnlyTheList_data()
{
    QTest::addColumn<QString>("list");
    QTest::newRow("artist combo") << "dcoBands_0";
    QTest::newRow("second artist combo") << "dcoBands_1";
    QTest::newRow("conjunction list") << "cboConj_0";
}

void tst_frmCompTrks::escapeOnAnOpenListClosesOnlyTheList()
{
    QFETCH(QString, list);
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    f.catalogue.addCompTrk("K1", f.key(2), 3);
    auto w = f.open();
    // Edit takes row 1 out of the grid; without an Update, Exit would drop it unasked.
    clickCell(w, 1, 0);
    click(w, "cmdEdit");
    // This makes the second artist combo visible, which the dcoBands_1 case needs before it can
    // open that list.
    conj(w, 0)->setCurrentIndex(1);
    auto* combo = child<QComboBox>(w, list);
    combo->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    QVERIFY(popup && combo->view()->isVisible());
    // The key as the window system brings it, through the window's shortcuts.
    QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
    // Besides testing the pointer, gone() carries out pending deletions, so a window that had
    // closed itself would be found out here.
    QVERIFY(!gone(w));
    QVERIFY(w->isVisible() && !combo->view()->isVisible());
    QCOMPARE(artist(w, 0)->currentText(), QStringLiteral("Abba"));
    QCOMPARE(gridRows(w), QStringList{"Beck|||||3"});
    // With no list open, Escape is Exit.
    QTest::keyClick(combo, Qt::Key_Escape);
    QVERIFY(gone(w));
    // Exit closed the window without a question although Abba was still waiting in the entry,
    // since no Update had been run.
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompTrks::everyControlHasAName()
{
    Fixture f;
    auto w = f.open();
    QCOMPARE(testsupport::unnamedControls(w), QStringList{});
    // Each string is the object name, a colon and the accessible name. The mnemonic ampersand is
    // left out, so the button captioned "&Update" is listed as "cmdAdd: Update".
    const QStringList names = testsupport::accessibleNames(w);
    for (const char* named : {"dcoBands_0: Bands/Artists:", "txtTracks: Tracks:",
                              "dcoBands_1: Artist 2", "grdBands: Artist rows", "cmdAdd: Update"})
        QVERIFY2(names.contains(QLatin1String(named)), named);
}

void tst_frmCompTrks::widthsGrowWithTheFont()
{
    Fixture f;
    // The first window is measured and closed before the application font changes, so its width
    // belongs to the normal font.
    const int normal = [&] {
        auto w = f.open();
        const int width = gridView(w)->columnWidth(0);
        w->close();
        return width;
    }();
    const QFont font = QApplication::font();
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 2);
    QApplication::setFont(larger);
    auto w = f.open();
    const int wide = gridView(w)->columnWidth(0);
    // The font is application-wide, and a failing QVERIFY2 returns at once. Restoring it before
    // the check keeps the doubled size from reaching later tests.
    QApplication::setFont(font);
    // Twice the font size need not give exactly twice the width, so one and a half times is
    // enough: from 145 pixels the column must exceed 217.
    QVERIFY2(wide > normal * 3 / 2, qPrintable(QStringLiteral("%1 %2").arg(normal).arg(wide)));
}

void tst_frmCompTrks::cutCellsShowTheirTextAsToolTip()
{
    Fixture f;
    const QString longName = QStringLiteral("The Incredibly Long Named Orchestra Band");
    f.catalogue.addBand(f.key(9), longName);
    f.catalogue.addCompTrk("K1", f.key(9), 2);
    f.catalogue.addCompTrk("K1", f.key(2), 3);
    auto w = f.open();
    QTableView* v = gridView(w);
    // Returns the tooltip shown for a cell, or an empty string if there is none. It sends the help
    // event itself instead of hovering, and first waits for the last tooltip to go, because that
    // one would otherwise be read as this cell's.
    const auto tipAt = [&](int gridRow, int col) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            qWarning("the last tooltip stayed");
        const QRect cell = v->visualRect(v->model()->index(gridRow - 1, col));
        QHelpEvent help(QEvent::ToolTip, cell.center(), v->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(v->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipAt(1, 0), longName);
    QCOMPARE(tipAt(2, 0), QString()); // "Beck" shows whole
    // Widened by hand until it fits, the cell has none either.
    v->horizontalHeader()->resizeSection(0, v->fontMetrics().horizontalAdvance(longName) + 20);
    QCOMPARE(tipAt(1, 0), QString());
}

void tst_frmCompTrks::closeCommandAsksNothing()
{
    Fixture f;
    auto w = f.open();
    enter(w, "Cher", "1");
    click(w, "cmdAdd");
    // Closing the window directly passes by the question that Exit asks after an Update, and the
    // Cher row is dropped unsaved.
    w->close();
    // Deletion on close is deferred, so at this point the window may be either deleted already or
    // merely hidden.
    QVERIFY(!w || !w->isVisible());
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(f.rows("K1"), QStringList{});
}

void tst_frmCompTrks::totals()
{
    Fixture f;
    auto w = f.open();
    for (const char* t : {"2.5", "2.5", "3"}) {
        enter(w, "Abba", t);
        click(w, "cmdAdd");
    }
    QCOMPARE(label(w, "lblBands")->text(), QString());
    QTest::mouseClick(label(w, "lblTracks"), Qt::LeftButton);
    // The running sum is rounded to a whole number after each row, with halves going to the even
    // number: 0 + 2.5 gives 2, 2 + 2.5 gives 4, 4 + 3 gives 7. Adding first and rounding once
    // would give 8.
    QCOMPARE(label(w, "lblTracks")->text(), QStringLiteral("7")); // 2, then 4.5 to 4, then 7
    QCOMPARE(label(w, "lblBands")->text(), QString());
    // Adding up leaves the last row's tracks cell current, where Update had left row 1, column 0.
    QCOMPARE(w->grid()->currentRow(), 3);
    QCOMPARE(w->grid()->currentCol(), 5);
    QTest::mouseClick(label(w, "lblBands"), Qt::LeftButton);
    QCOMPARE(label(w, "lblBands")->text(), QStringLiteral("3"));

    // Every row removed: the count stays, the sum shows 0.
    f.script.answer(QMessageBox::Yes).answer(QMessageBox::Yes).answer(QMessageBox::Yes);
    for (int i = 0; i < 3; ++i) {
        // Row 1 is made current before each removal because totalling has moved the current cell
        // to the last row.
        w->grid()->setCurrentCell(1, 0);
        click(w, "cmdRemove");
    }
    click(w, "cmdTrackTotal");
    QCOMPARE(label(w, "lblBands")->text(), QStringLiteral("3"));
    QCOMPARE(label(w, "lblTracks")->text(), QStringLiteral("0"));
    QCOMPARE(f.script.boxes().size(), std::size_t(3));

    // Beyond 16 bits.
    f.script.clear();
    for (const char* t : {"999", "999", "999", "999"}) {
        enter(w, "Abba", t);
        click(w, "cmdAdd");
    }
    // With the four Abba rows this makes 37 rows, and 37 x 999 = 36963, past 32767, the largest
    // signed 16-bit number. The first new row filled the blanked placeholder, so the count is 37
    // and not 38.
    for (int i = 0; i < 33; ++i) {
        enter(w, "Beck", "999");
        click(w, "cmdAdd");
    }
    action(w, "mnuTracksTotal")->trigger();
    QCOMPARE(label(w, "lblBands")->text(), QStringLiteral("37"));
    QCOMPARE(label(w, "lblTracks")->text(), QStringLiteral("36963"));
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompTrks::tracksSumWithAnInvalidRow()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 4);
    f.catalogue.addCompTrk("K1", f.key(2), 0); // a cell loaded with 0
    f.catalogue.addCompTrk("K1", f.key(3), 5);
    // Loading adds up the tracks itself and meets the 0, so the answer must be queued before the
    // window opens.
    f.script.answer(QMessageBox::Ok);
    auto w = f.open();
    QCOMPARE(f.script.boxes(), std::vector{box(InvalidTracks)});
    // The invalid row is reported and left out, and the sum goes on with the next row: 4 + 5 = 9.
    QCOMPARE(label(w, "lblTracks")->text(), QStringLiteral("9"));
    f.script.clear();
    f.script.answer(QMessageBox::Ok);
    QTest::mouseClick(label(w, "lblTracks"), Qt::LeftButton);
    QCOMPARE(f.script.boxes(), std::vector{box(InvalidTracks)});
    // Saved unchanged, the 0 stays 0.
    click(w, "cmdSave");
    QCOMPARE(f.rows("K1"),
             (QStringList{f.key(1) + "|||||4", f.key(2) + "|||||0", f.key(3) + "|||||5"}));
}

void tst_frmCompTrks::addBandReadsTheListsAgain()
{
    Fixture f;
    auto w = f.open();
    artist(w, 0)->setEditText("Zap");
    // The driver is set up before the click, because the entry window is modal and the click does
    // not return until that window has closed.
    auto entry = ModalDriver::whenShown<frmBandEntry>([](frmBandEntry* e) {
        QTest::keyClicks(e->findChild<QLineEdit*>("txtName"), "Zappa");
        QTest::mouseClick(e->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    click(w, "cmdAddBand");
    QVERIFY(entry.ran());
    QCOMPARE(ui::shared().EntryMode, qint16(2));
    QCOMPARE(w->artistList()->size(), 6);
    QVERIFY(w->artistList()->matches(u"Zappa"));
    QCOMPARE(artist(w, 0)->currentText(), QStringLiteral("Zap")); // the entry stays
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(artist(w, 0)));
    artist(w, 0)->setEditText("Zappa");
    // Update was not clicked for Zappa. Save takes the pending entry along, which is why one row
    // is stored.
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QCOMPARE(f.rows("K1").size(), 1);
    QVERIFY(f.script.boxes().empty());

    // Cancelled: the lists are read again all the same.
    auto v = f.open();
    f.catalogue.addBand("0000000099", "Yes"); // behind the window
    auto cancel = ModalDriver::whenShown<frmBandEntry>([](frmBandEntry* e) { e->reject(); });
    action(v, "mnuAddBand")->trigger();
    QVERIFY(cancel.ran());
    QVERIFY(v->artistList()->matches(u"Yes"));
}

void tst_frmCompTrks::addBandWithTheGridInUse()
{
    // The entry window then opens and closes a BANDS cursor of its own.
    Fixture f;
    auto w = f.open();
    // The flag is set after the window has loaded and before Add Band, so it affects the entry
    // window alone.
    ui::shared().ArtistGridInUse = true;
    auto entry = ModalDriver::whenShown<frmBandEntry>([](frmBandEntry* e) {
        QTest::keyClicks(e->findChild<QLineEdit*>("txtName"), "Moby");
        QTest::mouseClick(e->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    click(w, "cmdAddBand");
    QVERIFY(entry.ran());
    enter(w, "Moby", "2", 1, "Abba");
    click(w, "cmdSave");
    QVERIFY(gone(w));
    QVERIFY(f.script.boxes().empty());
    const QStringList rows = f.rows("K1");
    QCOMPARE(rows.size(), 1);
    // Moby's key is made up when the artist is added, so the test checks the rest of the row: &,
    // Abba's key, two empty fields and 2 tracks. A row starting with NOMATCH would mean the new
    // artist was not found when saving.
    QVERIFY2(rows[0].endsWith("|&|" + f.key(1) + "|||2") && !rows[0].startsWith("NOMATCH"),
             qPrintable(rows[0]));
}

void tst_frmCompTrks::menuItemsRunTheCommands()
{
    Fixture f;
    auto w = f.open();
    enter(w, "Abba", "2");
    action(w, "mnuAdd")->trigger();
    QCOMPARE(gridRows(w), QStringList{"Abba|||||2"});
    w->grid()->setCurrentCell(1, 0);
    action(w, "mnuEdit")->trigger();
    QCOMPARE(artist(w, 0)->currentText(), QStringLiteral("Abba"));
    // Edit has moved the only row into the entry, so it is added again; otherwise Remove would
    // meet just the placeholder and ask nothing.
    action(w, "mnuAdd")->trigger();
    f.script.answer(QMessageBox::No);
    action(w, "mnuRemove")->trigger();
    QCOMPARE(f.script.boxes().size(), std::size_t(1));
    action(w, "mnuRefresh")->trigger(); // only redraws
    QCOMPARE(w->artistList()->size(), 5);
    action(w, "mnuSave")->trigger();
    QVERIFY(gone(w));
    QCOMPARE(f.rows("K1"), QStringList{f.key(1) + "|||||2"});
}

// QTEST_MAIN supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT
// is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(tst_frmCompTrks)
#include "tst_frmcomptrks.moc"
