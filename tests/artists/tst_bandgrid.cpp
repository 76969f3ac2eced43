/*
 * Drives the artist grid and its entry windows with simulated keys and clicks, then compares the
 * rows shown, the stored records and the shared values with what is expected. init() gives a test
 * a fresh catalogue, default shared values and a script of message box answers; cleanup() checks
 * that the script was used up and takes them down. Entry windows and message boxes hold up the
 * click that opens them, so the action or answer is set up before that click. Records written
 * after the grid has loaded show whether it ran its query again.
 */
#include "app/frmMain.h"
#include "artists/BandGridModel.h"
#include "artists/BandKeyAllocator.h"
#include "artists/frmBandEntry.h"
#include "artists/frmBandEntry2.h"
#include "artists/frmBandList2.h"
#include "store/Cursor.h"
#include "store/QuerySource.h"
#include "store/Schema.h"
#include "support/AccessibleNames.h"
#include "support/MessageScript.h"
#include "support/ModalDriver.h"
#include "support/TempCatalogue.h"
#include "ui/SharedValues.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using testsupport::MessageScript;
using testsupport::ModalDriver;
namespace sc = store::schema;

namespace
{

// The text form comes from the allocator itself, so expected keys follow its format and no test
// has to spell out the padding.
QString key(int n)
{
    return QString::fromStdString(
        artists::BandKeyAllocator::keyText(static_cast<std::uint64_t>(n)));
}

// Searches the whole tree below w by object name and type, and gives null when nothing fits. T may
// be a base class, which is how click() reaches push buttons, radio buttons, check boxes and tool
// buttons through QAbstractButton.
template <class T> T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

// The grid window as a test drives it: made, loaded, shown and active.
struct GridWindow {
    // The window is deleted once it closes, and a test may close it itself; QPointer then turns
    // null where a plain pointer would dangle.
    QPointer<frmBandList2> w;

    GridWindow()
    {
        // load() gives null on failure, so w has to be checked before the grid's controls are
        // used.
        w = frmBandList2::load();
        if (!w)
            return;
        w->show();
        w->activateWindow();
        // Key events and focus checks depend on an active window. A timeout only warns, so the
        // test goes on and its own checks decide.
        if (!QTest::qWaitForWindowActive(w))
            qWarning("The artist grid did not become active");
    }
    ~GridWindow()
    {
        if (w)
            w->close();
        // No event loop runs between the end of a test body and cleanup(), so deletions still
        // waiting are carried out here. Otherwise the window could outlive the catalogue that
        // cleanup() releases.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    GridWindow(const GridWindow&) = delete;
    GridWindow& operator=(const GridWindow&) = delete;

    QLineEdit* search() const { return child<QLineEdit>(w, "txtSearch"); }
    QTableView* grid() const { return child<QTableView>(w, "dgBands"); }
    void click(const char* name) const
    {
        QTest::mouseClick(child<QAbstractButton>(w, name), Qt::LeftButton);
    }
    // Adds to the text already in the box: type("ab") followed by type("x") searches for "abx".
    // Use clearSearch() first for a fresh text.
    void type(const QString& text) const
    {
        search()->setFocus();
        // QTest types ASCII only; other letters come as an input method gives them.
        if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
            QTest::keyClicks(search(), text);
        else
            search()->insert(text);
    }
    void clearSearch() const
    {
        search()->setFocus();
        // Select and Backspace empties the box through a key event, as a user would, and in one
        // change instead of one per letter.
        search()->selectAll();
        QTest::keyClick(search(), Qt::Key_Backspace);
    }
    // Reads the model and not the screen, so rows scrolled out of view are included. The order is
    // the order shown.
    QStringList rows(int column = 0) const
    {
        QStringList out;
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            out << grid()->model()->index(r, column).data().toString();
        return out;
    }
    // Gives -1 when there is no current row, for instance when the filter leaves the grid empty;
    // currentName() then answers with an empty string.
    int current() const { return grid()->currentIndex().row(); }
    QString currentName() const
    {
        const int r = current();
        return r < 0 ? QString() : grid()->model()->index(r, 0).data().toString();
    }
    void clickRow(int row) const
    {
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the table view, whose origin also takes in the headers. The row has to be scrolled into
        // view.
        const QRect cell = grid()->visualRect(grid()->model()->index(row, 0));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
    }
};

} // namespace

// Qt Test calls the private slots as tests in the order declared, with init() and cleanup() around
// them. A slot ending in _data supplies the rows for the test of the same name, which then runs
// once per row with its own catalogue.
class tst_frmBandList2 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout();
    void gridIsReadOnlyAndItsModelSound();
    void startsThenContainsWithoutRetyping();
    void clearingTheTextShowsEveryArtist();
    void searchTextTakenLiterally_data();
    void searchTextTakenLiterally();
    void searchByBaseLetters_data();
    void searchByBaseLetters();
    void cutCellsShowTheirTextAsToolTip();
    void factsCountsTheRowsShown();
    void filterStaysThroughRefresh();
    void oldEditScreenChoosesTheWindow_data();
    void oldEditScreenChoosesTheWindow();
    void cancelLeavesGridAndRow_data();
    void cancelLeavesGridAndRow();
    void okAfterEditRereadsAndReturnsToTheRow_data();
    void okAfterEditRereadsAndReturnsToTheRow();
    void doubleClickEdits();
    void editWithoutACurrentRowOpensNothing();
    void secondEditionLeavesTheLinks();
    void secondEditionAdds();
    void secondEditionNameCheck_data();
    void secondEditionNameCheck();
    void secondEditionWithholdsKeysRowsName();
    void deleteAsks();
    void navigator();
    void resizeMinimum();
    void countryHeaderFitsItsFont_data();
    void countryHeaderFitsItsFont();
    void loadFailureIsReported();
    void mainWindowOpensOneGrid();

private:
    // Runs the action on the entry window of type T once it is shown; answers whether it ran.
    template <class T> static ModalDriver entry(std::function<void(T*)> action)
    {
        // Create the driver before the click that opens the window: that click returns after the
        // window has closed, and ran() is read straight afterwards. The action therefore has to
        // end by closing the window, through OK, Cancel or Escape.
        return ModalDriver::whenShown<T>(
            [action](T* w) {
                // The driver reacts to the window being shown, which can come before it is active;
                // typing needs the focus, so the action waits here.
                if (!QTest::qWaitForWindowActive(w))
                    qWarning("The entry window did not become active");
                action(w);
            },
            5000);
    }
    QString field(const QString& name, const char* field) const;
    void bands(const QStringList& names) const;

    std::unique_ptr<testsupport::TempCatalogue> m_cat;
    std::unique_ptr<MessageScript> m_boxes;
};

void tst_frmBandList2::init()
{
    // The shared values are global to the process and would carry over from the test before. They
    // are reset ahead of install(), so that nothing it sets up there is wiped.
    ui::shared() = ui::SharedValues{};
    m_cat = std::make_unique<testsupport::TempCatalogue>();
    QVERIFY(m_cat->isValid());
    m_cat->install();
    m_boxes = std::make_unique<MessageScript>();
}

void tst_frmBandList2::cleanup()
{
    // An answer still waiting means that a message box the test expected was not shown. This
    // catches it even when the test does not look at the boxes.
    QCOMPARE(m_boxes->pending(), 0);
    m_boxes.reset();
    ui::shared() = ui::SharedValues{};
    m_cat.reset();
}

void tst_frmBandList2::bands(const QStringList& names) const
{
    // Keys follow the order of the list and not of the names: bands({"Abba", "Blur", "Cream"})
    // gives Cream key(2), which later checks rely on.
    int k = 0;
    for (const QString& n : names)
        m_cat->addBand(key(k++), n);
}

// A field of the record of that name ("" when there is none).
QString tst_frmBandList2::field(const QString& name, const char* f) const
{
    // Reads the table directly, not through the grid, so it shows what was really stored. An
    // absent record and an empty field both come back as an empty string, so expecting "" proves
    // little unless another field of the same record is checked too.
    auto c = m_cat->db()->openTable(sc::Bands, store::OpenMode::ReadOnly);
    c->setIndex(sc::bands::NameIndex);
    c->seek(store::SeekOp::Equal, name.toStdString());
    return c->noMatch() ? QString() : QString::fromStdString(c->text(f));
}

void tst_frmBandList2::layout()
{
    // Added out of order and in mixed case on purpose. Sorting by character code would put "Queen"
    // before "abba", as capitals come first; the grid has to show abba, then Queen.
    m_cat->addBand(key(0), "Queen", "GB");
    m_cat->addBand(key(1), "abba", "SE");
    GridWindow g;
    QVERIFY(g.w);
    QCOMPARE(g.w->windowTitle(), QStringLiteral("Artist List"));
    QCOMPARE(testsupport::unnamedControls(g.w), QStringList{});
    const QStringList names = testsupport::accessibleNames(g.w);
    for (const char* named : {"Adodc1_First: First", "Adodc1_Previous: Previous",
                              "Adodc1_Next: Next", "Adodc1_Last: Last", "dgBands: Artists"})
        QVERIFY2(names.contains(QLatin1String(named)), named);
    QVERIFY(ui::shared().ArtistGridInUse);
    QCOMPARE(g.w->source().connection().folder, m_cat->path().toStdString());
    QCOMPARE(g.w->source().catalogue(), m_cat->db()); // one view of the tables
    QCOMPARE(child<QRadioButton>(g.w, "optSearch_0")->text(), QStringLiteral("&Starts"));
    QCOMPARE(child<QRadioButton>(g.w, "optSearch_1")->text(), QStringLiteral("C&ontains"));
    // Contains is the option a new window starts with, so tests that type without choosing an
    // option search for the text anywhere in the name.
    QVERIFY(child<QRadioButton>(g.w, "optSearch_1")->isChecked());
    QCOMPARE(child<QCheckBox>(g.w, "chkOldEdit")->text(), QStringLiteral("Old Edit Screen"));
    // The box starts checked, which selects the first edition of the entry window. Tests of the
    // second edition click it once to clear it.
    QVERIFY(child<QCheckBox>(g.w, "chkOldEdit")->isChecked());
    QVERIFY(g.search()->text().isEmpty());
    const std::map<QString, QString> buttons{
        {"cmdBand_0", "&Add Artist"},    {"cmdBand_1", "&Edit Artist"},
        {"cmdDelete", "&Delete Artist"}, {"cmdRefresh", "&Refresh"},
        {"cmdFacts", "&Facts"},          {"cmdExit", "E&xit"}};
    for (const auto& [name, caption] : buttons) {
        auto* b = child<QPushButton>(g.w, name.toLatin1().constData());
        QVERIFY2(b, qPrintable(name));
        QCOMPARE(b->text(), caption);
        QVERIFY(!b->isDefault());
    }
    // isVisible() is true only when the parents are shown as well, so this check relies on
    // GridWindow having called show().
    for (const char* nav : {"Adodc1_First", "Adodc1_Previous", "Adodc1_Next", "Adodc1_Last"})
        QVERIFY(child<QToolButton>(g.w, nav)->isVisible());
    // Flattens the menu bar into one list: a menu's title, then its items, with "-" for a
    // separator. One comparison then covers captions, order and grouping.
    QStringList menus;
    for (QAction* m : g.w->menuBar()->actions()) {
        menus << m->text();
        for (QAction* item : m->menu()->actions())
            menus << (item->isSeparator() ? QStringLiteral("-") : item->text());
    }
    QCOMPARE(menus, (QStringList{"&Artist", "&Add Artist", "&Edit Artist", "&Delete Artist", "-",
                                 "&Refresh", "&Facts", "-", "&Close", "Help", "&About"}));
    QCOMPARE(g.grid()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Band"));
    QCOMPARE(g.grid()->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("Country"));
    QCOMPARE(g.rows(), (QStringList{"abba", "Queen"}));
    QCOMPARE(g.rows(1), (QStringList{"SE", "GB"}));
    QCOMPARE(g.current(), 0);
    QCOMPARE(g.w->size(), QSize(436, 347)); // opens at the minimum

    // Escape is Exit, which closes the window.
    QPointer<frmBandList2> w = g.w;
    QTest::keyClick(g.search(), Qt::Key_Escape);
    // Deletion follows the close through the event loop, so this waits for the pointer to turn
    // null. g.w is null by then too, and the GridWindow destructor skips its close().
    QTRY_VERIFY(!w);
}

void tst_frmBandList2::gridIsReadOnlyAndItsModelSound()
{
    bands({"Abba", "Cabaret", "Blur", "Crab"});
    GridWindow g;
    // The tester listens to the model's signals and checks them for consistency, so it has to
    // exist before the steps below change the rows. Filter, option, refresh and clearing take the
    // grid from four rows to three, to one, and back to four.
    QAbstractItemModelTester tester(g.grid()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(g.grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QModelIndex cell = g.grid()->model()->index(0, 0);
    QVERIFY(!(g.grid()->model()->flags(cell) & Qt::ItemIsEditable));
    QTest::keyClick(g.grid(), Qt::Key_F2);
    // indexWidget() would return an open editor for the cell, so null shows that F2 started none.
    QVERIFY(!g.grid()->indexWidget(cell));
    g.type("ab");
    g.click("optSearch_0");
    g.click("cmdRefresh");
    g.clearSearch();
    QCOMPARE(g.rows(), (QStringList{"Abba", "Blur", "Cabaret", "Crab"}));
}

void tst_frmBandList2::startsThenContainsWithoutRetyping()
{
    // Shuffled, so that the order seen must come from the query. Without regard to case, Abalone,
    // Abba and ABC sort by their third letters a, b and c; by character code ABC would come first.
    bands({"Crab", "Abba", "Lab Rats", "ABC", "Queen", "Abalone"});
    GridWindow g;
    g.click("optSearch_0");
    QCOMPARE(g.rows().size(), 6); // an option with no text does nothing
    g.type("ab");
    QCOMPARE(g.rows(), (QStringList{"Abalone", "Abba", "ABC"}));
    QCOMPARE(g.current(), 0);
    // The option alone runs the search again with the text on hand: Crab and Lab Rats, which have
    // "ab" further in, join the three names that start with it.
    g.click("optSearch_1");
    QCOMPARE(g.search()->text(), QStringLiteral("ab"));
    QCOMPARE(g.rows(), (QStringList{"Abalone", "Abba", "ABC", "Crab", "Lab Rats"}));
    g.click("optSearch_0");
    QCOMPARE(g.rows(), (QStringList{"Abalone", "Abba", "ABC"}));
}

void tst_frmBandList2::clearingTheTextShowsEveryArtist()
{
    bands({"Abba", "Blur", "Cream"});
    GridWindow g;
    g.type("bl");
    QCOMPARE(g.rows(), (QStringList{"Blur"}));
    m_cat->addBand(key(7), "Doors"); // written elsewhere: the cleared search runs the query
    g.clearSearch();
    QCOMPARE(g.rows(), (QStringList{"Abba", "Blur", "Cream", "Doors"}));
}

void tst_frmBandList2::searchTextTakenLiterally_data()
{
    QTest::addColumn<bool>("contains");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("apostrophe") << false << "guns 'n" << QStringList{"Guns 'n' Roses"};
    // An apostrophe put unescaped into a query would end the text literal early; it has to find
    // the two names that contain one.
    QTest::newRow("quote alone") << true << "'" << QStringList{"Abe's", "Guns 'n' Roses"};
    QTest::newRow("percent") << true << "0%" << QStringList{"100% Pure"};
    // As a wildcard, "%" would show all the names. Taken literally it finds none, since no name
    // begins with it. The star, underscore and bracket rows test the same rule for other pattern
    // signs.
    QTest::newRow("percent no wildcard") << false << "%" << QStringList{};
    QTest::newRow("star") << true << "*" << QStringList{"A*Teens"};
    QTest::newRow("underscore") << true << "_" << QStringList{"Bo_b"};
    QTest::newRow("bracket") << true << "[a" << QStringList{};
    QTest::newRow("case") << false << "ABE" << QStringList{"Abe's"};
}

void tst_frmBandList2::searchTextTakenLiterally()
{
    QFETCH(bool, contains);
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    bands({"Abe's", "Guns 'n' Roses", "100% Pure", "A*Teens", "Bo_b", "Abba", "Queen"});
    GridWindow g;
    g.click(contains ? "optSearch_1" : "optSearch_0");
    g.type(typed);
    QCOMPARE(g.rows(), shown);
    // Finding no rows is a normal result and must not raise a message, nor may a text with special
    // signs.
    QVERIFY(m_boxes->boxes().empty());
}

void tst_frmBandList2::searchByBaseLetters_data()
{
    QTest::addColumn<bool>("contains");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    // Accents are ignored on both sides: plain "bjork" finds Björk, and "BJÖ" in the next row
    // finds Bjork Tribute.
    QTest::newRow("bjork") << false << "bjork" << QStringList{"Björk", "Bjork Tribute"};
    QTest::newRow("accent typed") << false << "BJÖ" << QStringList{"Björk", "Bjork Tribute"};
    QTest::newRow("schroder") << true << "schroder" << QStringList{"Die Schröder"};
    QTest::newRow("starts is no contains") << false << "schroder" << QStringList{};
    // The sharp s counts as "ss", in the typed text as well as in the name, so one letter on one
    // side has to match two on the other. The next row tests the opposite direction.
    QTest::newRow("ss finds sharp s") << true << "strasse" << QStringList{"Straße", "Strasse Boys"};
    QTest::newRow("sharp s finds ss") << false << "straß" << QStringList{"Straße", "Strasse Boys"};
    QTest::newRow("kohler") << true << "KOHLER" << QStringList{"Köhler"};
    QTest::newRow("o finds o with accents") << true << "rö" << QStringList{"Die Schröder"};
    QTest::newRow("still literal") << true << "%r" << QStringList{};
}

void tst_frmBandList2::searchByBaseLetters()
{
    QFETCH(bool, contains);
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    bands({"Björk", "Bjork Tribute", "Die Schröder", "Straße", "Strasse Boys", "Köhler", "Queen"});
    GridWindow g;
    g.click(contains ? "optSearch_1" : "optSearch_0");
    g.type(typed);
    QCOMPARE(g.rows(), shown);
    QVERIFY(m_boxes->boxes().empty());
}

void tst_frmBandList2::cutCellsShowTheirTextAsToolTip()
{
    const QString longName = QStringLiteral("The Incredibly Long Named Orchestra Band");
    bands({"Abba", longName});
    GridWindow g;
    QTableView* v = g.grid();
    // Three times the width of "Abba" leaves that name room to spare, margins included, while the
    // 40-letter name is cut. Measuring with the view's own font keeps this true on other systems.
    v->horizontalHeader()->resizeSection(0, v->fontMetrics().horizontalAdvance("Abba") * 3);
    const auto tipAt = [&](int row) {
        QToolTip::hideText();
        // A tooltip does not vanish at once after hideText(). Without the wait, the tip of the row
        // asked before could be read as the answer for this one.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            qWarning("the last tooltip stayed");
        const QRect cell = v->visualRect(v->model()->index(row, 0));
        // The event is built by hand and sent to the viewport, so the test needs no real mouse
        // pointer and no hover delay.
        QHelpEvent help(QEvent::ToolTip, cell.center(), v->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(v->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipAt(1), longName);
    QCOMPARE(tipAt(0), QString());
}

void tst_frmBandList2::factsCountsTheRowsShown()
{
    bands({"Abba", "Cabaret", "Blur"});
    GridWindow g;
    // Three boxes will open, so three answers are queued first. The counts follow the filter: no
    // text shows 3, "ab" leaves Abba and Cabaret, and the added "x" makes "abx", which matches
    // nothing.
    m_boxes->answer(QMessageBox::Ok).answer(QMessageBox::Ok).answer(QMessageBox::Ok);
    g.click("cmdFacts");
    g.type("ab");
    g.click("cmdFacts");
    g.type("x");
    child<QAction>(g.w, "mnuFacts")->trigger();
    QCOMPARE(m_boxes->boxes().size(), 3u);
    QCOMPARE(m_boxes->boxes()[0], MessageScript::box("Number of Artists displayed: 3"));
    QCOMPARE(m_boxes->boxes()[1], MessageScript::box("Number of Artists displayed: 2"));
    QCOMPARE(m_boxes->boxes()[2], MessageScript::box("Number of Artists displayed: 0"));
}

void tst_frmBandList2::filterStaysThroughRefresh()
{
    bands({"Abba", "Blur"});
    GridWindow g;
    g.type("B");
    QCOMPARE(g.rows(), (QStringList{"Abba", "Blur"}));
    g.type("l");
    // Both records are written after the search has run, so they can appear through Refresh alone.
    // "Bl" lets Bluebell in and keeps Cream out, which shows that the filter was applied again.
    m_cat->addBand(key(5), "Bluebell");
    m_cat->addBand(key(6), "Cream");
    g.click("cmdRefresh");
    QCOMPARE(g.rows(), (QStringList{"Bluebell", "Blur"}));
}

void tst_frmBandList2::oldEditScreenChoosesTheWindow_data()
{
    QTest::addColumn<bool>("old");
    QTest::addColumn<int>("command");
    QTest::newRow("old, add") << true << 0;
    QTest::newRow("old, edit") << true << 1;
    QTest::newRow("new, add") << false << 0;
    QTest::newRow("new, edit") << false << 1;
}

void tst_frmBandList2::oldEditScreenChoosesTheWindow()
{
    QFETCH(bool, old);
    QFETCH(int, command);
    m_cat->addCountry("", "(none)");
    bands({"Abba"});
    GridWindow g;
    if (!old)
        g.click("chkOldEdit");
    QString shownKind;
    bool links = false;
    auto check = [&](QDialog* w) {
        // The driver waits for a plain QDialog, so either edition is accepted here and the class
        // name tells afterwards which one opened.
        shownKind = QString::fromLatin1(w->metaObject()->className());
        // The link fields exist in the first edition only, which makes them a second sign of the
        // edition, apart from the class name.
        links = w->findChild<QLineEdit*>("txtLink1key") != nullptr;
        QCOMPARE(child<QLabel>(w, "lblKey")->text(),
                 command == 0 ? QStringLiteral("NEW RECORD") : key(0));
        QTest::mouseClick(child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
    };
    auto driver = entry<QDialog>(check);
    g.click(command == 0 ? "cmdBand_0" : "cmdBand_1");
    QVERIFY(driver.ran());
    QCOMPARE(shownKind, old ? QStringLiteral("frmBandEntry") : QStringLiteral("frmBandEntry2"));
    QCOMPARE(links, old);
    // The mode tells how the entry window ended. In these tests it is -1 after Cancel, 1 after OK
    // on an edit and 2 after OK on an addition.
    QCOMPARE(ui::shared().EntryMode, qint16(-1));
    if (command == 1)
        QCOMPARE(ui::shared().SelectedBandName, QStringLiteral("Abba"));
    // The focus may return to the search box a little after the entry window closes, hence the
    // retrying compare.
    QTRY_COMPARE(g.w->focusWidget(), g.search());
}

void tst_frmBandList2::cancelLeavesGridAndRow_data()
{
    QTest::addColumn<bool>("old");
    QTest::newRow("first edition") << true;
    QTest::newRow("second edition") << false;
}

void tst_frmBandList2::cancelLeavesGridAndRow()
{
    QFETCH(bool, old);
    bands({"Abba", "Blur", "Cream", "Doors"});
    GridWindow g;
    child<QCheckBox>(g.w, "chkOldEdit")->setChecked(old);
    g.clickRow(2);
    QCOMPARE(g.currentName(), QStringLiteral("Cream"));
    auto driver = entry<QDialog>([&](QDialog* w) {
        QLineEdit* name = child<QLineEdit>(w, "txtName");
        name->selectAll();
        QTest::keyClicks(name, "Changed");
        m_cat->addBand(key(9), "Aardvark"); // a requery would show it
        QTest::keyClick(w, Qt::Key_Escape);
    });
    g.click("cmdBand_1");
    QVERIFY(driver.ran());
    QCOMPARE(g.rows(), (QStringList{"Abba", "Blur", "Cream", "Doors"}));
    // Had the grid run its query again, Aardvark would be row 0 and Cream row 3. The same four
    // rows with row 2 current show that Cancel left the grid alone.
    QCOMPARE(g.current(), 2);
    QCOMPARE(field("Cream", "BANDNAME"), QStringLiteral("Cream"));
}

void tst_frmBandList2::okAfterEditRereadsAndReturnsToTheRow_data()
{
    QTest::addColumn<bool>("old");
    QTest::newRow("first edition") << true;
    QTest::newRow("second edition") << false;
}

void tst_frmBandList2::okAfterEditRereadsAndReturnsToTheRow()
{
    QFETCH(bool, old);
    bands({"Abba", "Blur", "Cream", "Doors"});
    GridWindow g;
    child<QCheckBox>(g.w, "chkOldEdit")->setChecked(old);
    g.type("r");
    QCOMPARE(g.rows(), (QStringList{"Blur", "Cream", "Doors"}));
    g.clickRow(1);
    auto driver = entry<QDialog>([&](QDialog* w) {
        QLineEdit* name = child<QLineEdit>(w, "txtName");
        name->selectAll();
        // The new name still contains an "r", so it passes the filter, but it sorts last. The
        // artist moves from row 1 to row 3; going back by row number would land on Blur, because
        // Aardvark rock now comes first.
        QTest::keyClicks(name, "Zztop Cream");
        m_cat->addBand(key(9), "Aardvark rock");
        QTest::mouseClick(child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
    });
    g.click("cmdBand_1");
    QVERIFY(driver.ran());
    QCOMPARE(ui::shared().EntryMode, qint16(1));
    // Re-read under the same filter, back on the edited artist where its new name sorts.
    QCOMPARE(g.rows(), (QStringList{"Aardvark rock", "Blur", "Doors", "Zztop Cream"}));
    QCOMPARE(g.current(), 3);
    // The search text is left selected, so the next letter typed replaces it.
    QCOMPARE(g.search()->selectedText(), QStringLiteral("r"));
    // Cream was the third name added and had key(2); a rename keeps the key, so records that refer
    // to the artist still find it.
    QCOMPARE(field("Zztop Cream", "BANDKEY"), key(2));
}

void tst_frmBandList2::doubleClickEdits()
{
    bands({"Abba", "Blur"});
    GridWindow g;
    g.click("chkOldEdit");
    QString loaded;
    // Starts with a value that cannot pass, so the check below fails if the action did not get as
    // far as looking.
    QStringList unnamed{"not looked at"};
    auto driver = entry<frmBandEntry2>([&](frmBandEntry2* w) {
        loaded = child<QLineEdit>(w, "txtName")->text();
        unnamed = testsupport::unnamedControls(w);
        QTest::mouseClick(child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
    });
    const QRect cell = g.grid()->visualRect(g.grid()->model()->index(1, 0));
    // A single click first makes Blur the current row. If the double click edited the first row
    // instead, the name loaded would be Abba.
    QTest::mouseClick(g.grid()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(g.grid()->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(driver.ran());
    QCOMPARE(unnamed, QStringList{}); // a screen reader names every control
    QCOMPARE(loaded, QStringLiteral("Blur"));
    QCOMPARE(ui::shared().EntryMode, qint16(-1));
}

void tst_frmBandList2::editWithoutACurrentRowOpensNothing()
{
    bands({"Abba"});
    GridWindow g;
    g.type("zz");
    QCOMPARE(g.rows(), QStringList{});
    // Zero is a marker, different from the -1, 1 and 2 seen after an entry window has closed.
    // Finding it unchanged shows that none was run.
    ui::shared().EntryMode = 0;
    // Stands by in case a window does open: it would be rejected, so the click returns and ran()
    // reports it, instead of the test hanging.
    auto driver = ModalDriver::whenShown<QDialog>([](QDialog* w) { w->reject(); }, 300);
    g.click("cmdBand_1");
    QTRY_COMPARE(g.w->focusWidget(), g.search());
    g.click("cmdDelete");
    QVERIFY(!driver.ran());
    QCOMPARE(ui::shared().EntryMode, qint16(0));
    QVERIFY(m_boxes->boxes().empty());
}

void tst_frmBandList2::secondEditionLeavesTheLinks()
{
    m_cat->addCountry("SE", "Sweden");
    m_cat->addCountry("GB", "Britain");
    // The link fields are filled although the second edition has no inputs for them. Saving must
    // leave them as they are and change just the details and the country.
    m_cat->add(sc::Bands, {{"BANDKEY", "00000000AB"},
                           {"BANDNAME", "Abba"},
                           {"BANDDTLS", "Pop"},
                           {"BANDCNTRY", "SE"},
                           {"LINK1KEY", "0000000007"},
                           {"LINK1DTLS", "ft"}});
    GridWindow g;
    g.click("chkOldEdit");
    auto driver = entry<frmBandEntry2>([&](frmBandEntry2* w) {
        QCOMPARE(child<QLabel>(w, "lblKey")->text(), QStringLiteral("00000000AB"));
        QCOMPARE(child<QPlainTextEdit>(w, "txtDetails")->toPlainText(), QStringLiteral("Pop"));
        QCOMPARE(child<QComboBox>(w, "cboCountry")->currentText(), QStringLiteral("Sweden"));
        QVERIFY(!w->findChild<QLineEdit*>("txtLink1key"));
        QPlainTextEdit* details = child<QPlainTextEdit>(w, "txtDetails");
        details->selectAll();
        QTest::keyClicks(details, "Swedish pop");
        QComboBox* country = child<QComboBox>(w, "cboCountry");
        // The list shows country names while the record stores codes: choosing "Britain" has to
        // write GB, which the grid's second column then shows.
        country->setCurrentIndex(country->findText("Britain"));
        QTest::mouseClick(child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
    });
    g.click("cmdBand_1");
    QVERIFY(driver.ran());
    QCOMPARE(field("Abba", "BANDDTLS"), QStringLiteral("Swedish pop"));
    QCOMPARE(field("Abba", "BANDCNTRY"), QStringLiteral("GB"));
    QCOMPARE(field("Abba", "BANDKEY"), QStringLiteral("00000000AB"));
    QCOMPARE(field("Abba", "LINK1KEY"), QStringLiteral("0000000007"));
    QCOMPARE(field("Abba", "LINK1DTLS"), QStringLiteral("ft"));
    QCOMPARE(g.rows(1), (QStringList{"GB"}));
}

void tst_frmBandList2::secondEditionAdds()
{
    m_cat->addCountry("", "(none)");
    m_cat->addCountry("SE", "Sweden");
    bands({"Abba", "Blur"});
    GridWindow g;
    g.click("chkOldEdit");
    g.type("a");
    auto driver = entry<frmBandEntry2>([&](frmBandEntry2* w) {
        QCOMPARE(child<QComboBox>(w, "cboCountry")->currentText(), QStringLiteral("(none)"));
        // The spaces around the name are part of the test: it has to be stored as "Santana", or
        // the lookups by name below find nothing.
        QTest::keyClicks(child<QLineEdit>(w, "txtName"), "  Santana ");
        QTest::keyClicks(child<QPlainTextEdit>(w, "txtDetails"), "Duo");
        QComboBox* country = child<QComboBox>(w, "cboCountry");
        country->setCurrentIndex(country->findText("Sweden"));
        QTest::mouseClick(child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
    });
    g.click("cmdBand_0");
    QVERIFY(driver.ran());
    QCOMPARE(ui::shared().EntryMode, qint16(2));
    QCOMPARE(m_cat->count(sc::Bands), 3);
    // Keys 0 and 1 are taken, so the new artist gets 2. This also proves that the record exists,
    // which the empty LINK1KEY check below could not do alone.
    QCOMPARE(field("Santana", "BANDKEY"), key(2));
    QCOMPARE(field("Santana", "BANDDTLS"), QStringLiteral("Duo"));
    QCOMPARE(field("Santana", "BANDCNTRY"), QStringLiteral("SE"));
    QCOMPARE(field("Santana", "LINK1KEY"), QString());
    QCOMPARE(g.rows(), (QStringList{"Abba", "Santana"})); // re-read, the filter kept
}

void tst_frmBandList2::secondEditionNameCheck_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // Names are compared without outer spaces and without regard to case, so " abba " clashes with
    // Abba. Three spaces count as no name.
    QTest::newRow("add, on file") << 0 << " abba "
                                  << "Name is already on file";
    QTest::newRow("edit, another's name") << 1 << "ABBA"
                                          << "Name is already on file";
    QTest::newRow("add, no name") << 0 << "   "
                                  << "Please enter a name";
}

void tst_frmBandList2::secondEditionNameCheck()
{
    QFETCH(int, command);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    bands({"Abba", "Blur"});
    GridWindow g;
    g.click("chkOldEdit");
    g.clickRow(1);
    m_boxes->answer(QMessageBox::Ok);
    auto driver = entry<frmBandEntry2>([&](frmBandEntry2* w) {
        QLineEdit* name = child<QLineEdit>(w, "txtName");
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, typed);
        // Moves the focus off the name box first, so that finding it there after the message shows
        // that the check put it back.
        child<QPushButton>(w, "cmdOK")->setFocus();
        QTest::mouseClick(child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
        QVERIFY(w->isVisible());
        QCOMPARE(w->focusWidget(), name); // whether or not the window is active yet
        QCOMPARE(m_boxes->boxes().size(), 1u);
        QCOMPARE(m_boxes->boxes()[0], MessageScript::box(message));
        // The refused name leaves the window open, so it has to be cancelled here for the click
        // that opened it to return.
        QTest::mouseClick(child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
    });
    g.click(command == 0 ? "cmdBand_0" : "cmdBand_1");
    QVERIFY(driver.ran());
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName, sc::bands::NameIndex),
             (QStringList{"Abba", "Blur"}));

    // A change of letter case only is no duplicate of the artist itself.
    auto rename = entry<frmBandEntry2>([&](frmBandEntry2* w) {
        QLineEdit* name = child<QLineEdit>(w, "txtName");
        name->selectAll();
        QTest::keyClicks(name, "BLUR");
        QTest::mouseClick(child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
    });
    g.clickRow(1);
    g.click("cmdBand_1");
    QVERIFY(rename.ran());
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName, sc::bands::NameIndex),
             (QStringList{"Abba", "BLUR"}));
}

void tst_frmBandList2::secondEditionWithholdsKeysRowsName()
{
    m_cat->addBand(key(0), "Abba");
    m_cat->addBand(key(2), "Cream");
    // Key 1 is free in the artist table but still named by this row. Giving it to Doors would tie
    // the row to the wrong artist, so the new key has to be 3.
    m_cat->addCompTrk("C1", key(1), 2); // the key of an artist deleted since
    GridWindow g;
    g.click("chkOldEdit");
    QVERIFY(!ui::shared().BandsTable); // no other window holds a cursor on BANDS
    auto driver = entry<frmBandEntry2>([&](frmBandEntry2* w) {
        QTest::keyClicks(child<QLineEdit>(w, "txtName"), "Doors");
        QTest::mouseClick(child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
    });
    g.click("cmdBand_0");
    QVERIFY(driver.ran());
    QCOMPARE(field("Doors", "BANDKEY"), key(3));
    QVERIFY(!ui::shared().BandsTable);
}

void tst_frmBandList2::deleteAsks()
{
    bands({"Abba", "Blur", "Cream"});
    m_cat->addCompTrk("C1", key(1), 2);
    GridWindow g;
    g.clickRow(1);
    // Answers are used in the order queued: No for the button, which must change nothing, then Yes
    // for the menu command, which deletes.
    m_boxes->answer(QMessageBox::No).answer(QMessageBox::Yes);
    g.click("cmdDelete");
    QCOMPARE(g.rows(), (QStringList{"Abba", "Blur", "Cream"}));
    child<QAction>(g.w, "mnuDelete")->trigger();
    const auto question =
        MessageScript::box(QStringLiteral("Are you sure you want to delete the following "
                                          "artist?\rBlur"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon);
    QCOMPARE(m_boxes->boxes().size(), 2u);
    QCOMPARE(m_boxes->boxes()[0], question);
    QCOMPARE(m_boxes->boxes()[1], question);
    QCOMPARE(g.rows(), (QStringList{"Abba", "Cream"}));
    // Cream moves up into row 1, where Blur was, and becomes current, so the grid is not left
    // without a row after a deletion.
    QCOMPARE(g.currentName(), QStringLiteral("Cream"));
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName, sc::bands::NameIndex),
             (QStringList{"Abba", "Cream"}));
    QCOMPARE(m_cat->count(sc::CompTrks), 1); // the rows that name it stay
}

void tst_frmBandList2::navigator()
{
    bands({"A1", "A2", "A3", "A4"});
    GridWindow g;
    g.click("Adodc1_Last");
    QCOMPARE(g.currentName(), QStringLiteral("A4"));
    // Next on the last row stays there; it neither wraps round to A1 nor loses the current row.
    g.click("Adodc1_Next");
    QCOMPARE(g.currentName(), QStringLiteral("A4"));
    g.click("Adodc1_Previous");
    QCOMPARE(g.currentName(), QStringLiteral("A3"));
    // Positions count from zero, so A3 is 2. The buttons move the source, and the clicks and keys
    // below show that moving in the grid carries the source along as well.
    QCOMPARE(g.w->source().position(), 2);
    g.click("Adodc1_First");
    QCOMPARE(g.currentName(), QStringLiteral("A1"));
    g.clickRow(2);
    QCOMPARE(g.w->source().position(), 2); // the grid's row is the source's
    QTest::keyClick(g.grid(), Qt::Key_Down);
    QCOMPARE(g.w->source().position(), 3);
}

void tst_frmBandList2::countryHeaderFitsItsFont_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("1.25 times") << 1.25;
    QTest::newRow("1.5 times") << 1.5;
}

void tst_frmBandList2::countryHeaderFitsItsFont()
{
    QFETCH(double, scale);
    struct FontScaled {
        // The old font is saved before the constructor body changes it, and the destructor puts it
        // back even when a failed check returns early. The font belongs to the whole application
        // and would otherwise affect later tests.
        QFont before = QApplication::font();
        explicit FontScaled(double scale)
        {
            QFont larger = before;
            larger.setPointSizeF(before.pointSizeF() * scale);
            QApplication::setFont(larger);
        }
        ~FontScaled() { QApplication::setFont(before); }
    } font(scale);
    m_cat->addBand(key(0), "Queen", "GB");
    {
        // Made after the font is set, so the column widths are worked out with it. The inner block
        // closes the window before the old font returns.
        GridWindow g;
        QHeaderView* header = g.grid()->horizontalHeader();
        const int column = artists::BandGridModel::CountryColumn;
        // The size hint is the width the header needs in the current font; a column fixed in
        // pixels could pass at the default size and cut its title at 1.5 times.
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(header->sectionSize(column))
                                .arg(header->sectionSizeHint(column))));
    }
}

void tst_frmBandList2::resizeMinimum()
{
    GridWindow g;
    // Width and height are limited separately: 300 by 200 is raised in both, the next two sizes in
    // one direction each, and 600 by 500 is left as asked.
    g.w->resize(300, 200);
    QCOMPARE(g.w->size(), QSize(436, 347));
    g.w->resize(500, 200);
    QCOMPARE(g.w->size(), QSize(500, 347));
    g.w->resize(300, 400);
    QCOMPARE(g.w->size(), QSize(436, 400));
    g.w->resize(600, 500);
    QCOMPARE(g.w->size(), QSize(600, 500));
}

void tst_frmBandList2::loadFailureIsReported()
{
    // Points at a folder that does not exist, after install() has set up the real one. Loading
    // must give null and one critical message that names the path.
    ui::shared().DatabasePath = m_cat->path() + QStringLiteral("/absent");
    m_boxes->answer(QMessageBox::Ok);
    QVERIFY(!frmBandList2::load());
    QCOMPARE(m_boxes->boxes().size(), 1u);
    QCOMPARE(m_boxes->boxes()[0].icon, QMessageBox::Critical);
    QVERIFY(m_boxes->boxes()[0].text.contains(QStringLiteral("absent")));
    // A semicolon separates the entries of a connection string, so a folder containing one has to
    // be quoted or its value would end at "/a". The check below adds a quote mark and reads the
    // folder back through the parser.
    QVERIFY(frmBandList2::connectionString(QStringLiteral("/a;b"))
                .endsWith(QStringLiteral("Initial Catalog=\"/a;b\"")));
    QCOMPARE(store::ConnectionSettings::parse(
                 frmBandList2::connectionString(QStringLiteral("/a;\"b")).toStdString())
                 .folder,
             std::string("/a;\"b"));
}

void tst_frmBandList2::mainWindowOpensOneGrid()
{
    bands({"Abba"});
    frmMain main;
    main.show();
    auto* test = main.findChild<QPushButton*>(QStringLiteral("Command1"));
    QCOMPARE(test->text(), QStringLiteral("Artists - &Test"));
    // The grid is opened by the main window here and not by GridWindow, so the test closes it
    // itself and waits for its deletion.
    QTest::mouseClick(test, Qt::LeftButton);
    QPointer<QWidget> grid = main.windows().window(QStringLiteral("frmBandList2"));
    QVERIFY(qobject_cast<frmBandList2*>(grid));
    QVERIFY(grid->isVisible());
    QTest::mouseClick(test, Qt::LeftButton);
    // The same pointer after a second click shows that the open grid was reused and not replaced
    // by a new one.
    QCOMPARE(main.windows().window(QStringLiteral("frmBandList2")), grid.data());
    grid->close();
    QTRY_VERIFY(!grid);
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code, required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_frmBandList2)
#include "tst_bandgrid.moc"
