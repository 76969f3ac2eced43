// The database search window through its widgets.
#include "app/frmMain.h"
#include "compilations/frmCompils.h"
#include "search/TextRowsModel.h"
#include "search/frmCompSearch.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "support/AccessibleNames.h"
#include "support/MessageScript.h"
#include "support/ModalDriver.h"
#include "support/TempCatalogue.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>

namespace sc = store::schema;
using testsupport::MessageScript;
using testsupport::ModalDriver;

namespace
{

// The tests compare whole message boxes built from these strings, so they must equal the window's
// wording to the letter. NotFound means that no band has the name, NoRecords that the band is on
// no track row, and RecordNotFound that a chosen result has no compilation record to view.
const QString NotFound = QStringLiteral("Couldn't find band record. Reorg files.");
const QString NoRecords = QStringLiteral("No Records found.");
const QString RecordNotFound =
    QStringLiteral("Record not found: Database corruption. Rebuild indexes.");

// Fresh shared values over a new catalogue, every message box scripted.
struct Fixture {
    // An empty cpg leaves the choice of code page to TempCatalogue; the base letter tests pass
    // UTF-8. The shared values are reset before install, so that nothing the installation sets up
    // is wiped again.
    explicit Fixture(const QString& cpg = QString()) : catalogue(cpg)
    {
        ui::shared() = ui::SharedValues{};
        catalogue.install();
    }
    // The body runs before the members are destroyed, so whatever the shared values still hold is
    // let go while the temporary catalogue exists. Tests declare the Fixture before any window,
    // which makes the windows go first.
    ~Fixture() { ui::shared() = ui::SharedValues{}; }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Reads the stored name straight from the table, past any window. It pairs two column lists by
    // position, so both must come back in the same record order. An unknown key gives index -1,
    // for which value() returns an empty string.
    QString compName(const QString& key) const
    {
        const QStringList keys = catalogue.texts(sc::Comps, sc::comps::CompKey);
        const QStringList names = catalogue.texts(sc::Comps, sc::comps::CompName);
        return names.value(static_cast<int>(keys.indexOf(key)));
    }

    testsupport::TempCatalogue catalogue;
    MessageScript script;
};

// Searches the whole tree below the window, not just its direct children. A missing control ends
// the test program through qFatal, so callers use the result without a null check.
template <class T> T* child(QWidget* window, const QString& name)
{
    auto* w = window->findChild<T*>(name);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}

// Gives the object name of the focused control, or an empty string when nothing in the application
// has the focus.
QString focusName()
{
    QWidget* w = QApplication::focusWidget();
    // The combo's line edit stands for the combo.
    if (w && qobject_cast<QComboBox*>(w->parentWidget()))
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

// The row must exist. It is scrolled into view first because visualRect is in viewport
// coordinates: the centre of a row outside the visible part would lie where no click can reach it.
void clickRow(QListView* list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// The single click first scrolls the row into view and makes it current, as a user's first press
// would. When the row opens the viewing window, the call returns only after that window has
// closed, so a ModalDriver must be set up beforehand.
void doubleClickRow(QListView* list, int row)
{
    clickRow(list, row);
    const QModelIndex index = list->model()->index(row, 0);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// The search window, loaded and shown; closed (and so deleted) at the end of the scope.
struct SearchWindow {
    SearchWindow() : SearchWindow(frmCompSearch::load()) {}
    // Also takes over a window that is already open, such as one opened from frmMain. A null
    // pointer or a widget of another class leaves window null and makes no tester; tests that
    // allow for this check window themselves.
    explicit SearchWindow(QWidget* shown) : window(qobject_cast<frmCompSearch*>(shown))
    {
        if (!window)
            return;
        window->show();
        // Focus and first activation checks need an active window. Failing to get one only warns
        // here, and the checks that depend on it then fail in the test itself.
        if (!QTest::qWaitForWindowActive(window.data()))
            qWarning("search window not active");
        // Watches the result model for the rest of the scope and reports any inconsistent change,
        // such as rows inserted without the proper signals, as a failure of the running test.
        tester = std::make_unique<QAbstractItemModelTester>(
            window->resultModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // The tester goes first because it refers to the window's model. A test may have closed the
    // window already, in which case the QPointer is null. Deferred deletes normally wait for an
    // event loop, so they are sent by hand to have the window gone before the Fixture is torn
    // down.
    ~SearchWindow()
    {
        tester.reset();
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SearchWindow(const SearchWindow&) = delete;
    SearchWindow& operator=(const SearchWindow&) = delete;

    // Option 0 is Locate Band and option 1 is Search for Band.
    QRadioButton* opt(int i) const
    {
        return child<QRadioButton>(window, QStringLiteral("optSearchType_%1").arg(i));
    }
    // Clicks an option on its round button (the widget is wider than what takes clicks).
    void clickOption(int i) const
    {
        QTest::mouseClick(opt(i), Qt::LeftButton, {}, QPoint(6, opt(i)->height() / 2));
    }
    QLineEdit* txtBand() const { return child<QLineEdit>(window, "txtBand"); }
    QComboBox* dcoBand() const { return child<QComboBox>(window, "dcoBand"); }
    QListView* lstCompils() const { return child<QListView>(window, "lstCompils"); }
    QPushButton* button(const char* name) const { return child<QPushButton>(window, name); }

    // Reads the rows from the model, not from the view, so rows scrolled out of sight count too.
    QStringList results() const
    {
        QStringList out;
        const auto* m = window->resultModel();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r)).toString();
        return out;
    }
    // Locate Band as a user does it: click in the box, type, press Search.
    void locate(const QString& pattern) const
    {
        // The click matters beyond the focus: it switches the window to Locate Band. Clearing the
        // box with the keyboard afterwards means that locate("") really presses Search with an
        // empty box.
        QTest::mouseClick(txtBand(), Qt::LeftButton);
        txtBand()->selectAll();
        QTest::keyClick(txtBand(), Qt::Key_Delete);
        // QTest types Latin-1 only; other letters come as an input method gives them.
        if (std::all_of(pattern.begin(), pattern.end(), [](QChar c) { return c.unicode() < 0x80; }))
            QTest::keyClicks(txtBand(), pattern);
        else
            txtBand()->insert(pattern);
        QTest::mouseClick(button("cmdSearch"), Qt::LeftButton);
    }
    // Search for Band: click in the combo, type the name, press Search.
    void searchFor(const QString& name) const
    {
        // The click also selects Search for Band. Pass the full name, because the combo completes
        // what is typed: "abbe" becomes "abbey Road Ensemble" if such a band exists. The name must
        // be Latin-1, since keyClicks gets it directly.
        QLineEdit* edit = dcoBand()->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, name);
        QTest::mouseClick(button("cmdSearch"), Qt::LeftButton);
    }
    frmCompSearch* operator->() const { return window.data(); }

    // Becomes null when the window deletes itself on closing. Tests use this to see that it has
    // gone, and the destructor to avoid closing it twice.
    QPointer<frmCompSearch> window;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// What the viewing window showed.
struct Viewed {
    QString key;
    QString name;
    QString details;
    // This default and the next are the values a correct view must not have, so a viewing window
    // that never appeared cannot pass the checks by accident.
    bool okEnabled = true;
    bool readOnlyCursor = false;
};

// Double-clicks a result row and closes the viewing window it opens with Escape.
Viewed viewRow(const SearchWindow& w, int row)
{
    Viewed seen;
    // The window hands out weak pointers to its cursors; number 1 is the one on the compilations.
    // The strong pointer lives only until this function returns, so it does not keep the cursor
    // alive once the window closes.
    const auto mine = w->cursors()[1].lock();
    // Must be set up before the double-click, which does not return while the viewing window is
    // open. The function runs inside that call and may therefore write to the locals by reference.
    auto driver = ModalDriver::whenShown<frmCompils>([&](frmCompils* e) {
        seen.key = child<QLabel>(e, "lblKey")->text();
        seen.name = child<QLineEdit>(e, "txtName")->text();
        seen.details = child<QLineEdit>(e, "txtDetails")->text();
        seen.okEnabled = child<QPushButton>(e, "cmdOK")->isEnabled();
        // The search window lends its own cursor through the shared slot. Comparing the pointers
        // shows that it is this very cursor and not a second one, and that it still only reads.
        seen.readOnlyCursor = ui::shared().CompsTable == mine && mine->isReadOnly();
        QTest::keyClick(e, Qt::Key_Escape);
    });
    doubleClickRow(w.lstCompils(), row);
    if (!driver.ran() || driver.leftOpen())
        qWarning("the viewing window was not shown and closed");
    return seen;
}

} // namespace

// Every test builds its own Fixture, so the slots share no state and can run in any order or
// alone. A slot ending in _data fills the table for the slot of the same name, which then runs
// once for each row.
class tst_frmCompSearch : public QObject
{
    Q_OBJECT

private slots:
    void captionsAndFirstActivation();
    void optionsFollowClicks();
    void emptyLocateBandOnlyClears();
    void lowerCasePatternFindsMixedCaseNames();
    void locatedNameMovesIntoTheCombo();
    void artistAtTheEndOfEachIndex_data();
    void artistAtTheEndOfEachIndex();
    void firstAndThirdPlaceListedTwice();
    void searchMessages_data();
    void searchMessages();
    void eachRowViewsItsOwnCompilation();
    void goneCompilationShowsNoMatchAndCannotBeViewed();
    void viewingByNameThenSearchingAgain();
    void exitAndEscapeCloseEverything_data();
    void exitAndEscapeCloseEverything();
    void escapeOnAnOpenListClosesOnlyTheList();
    void locateBandByBaseLetters_data();
    void locateBandByBaseLetters();
    void enterOnAResultDoesWhatDoubleClickDoes();
    void comboCompletesAsYouType();
    void everyControlHasAName();
    void compilationListBesideStillWrites();
    void cannotLoadWithoutTables();
};

// "zz top" is written before "ABBA", so finding ABBA first in the combo shows that the list does
// not simply follow the order of writing.
void tst_frmCompSearch::captionsAndFirstActivation()
{
    Fixture f;
    f.catalogue.addBand("0000000002", "zz top");
    f.catalogue.addBand("0000000001", "ABBA");
    SearchWindow w;
    QVERIFY(w.window);
    QCOMPARE(w->windowTitle(), QStringLiteral("Database Search"));
    QCOMPARE(w.opt(0)->text(), QStringLiteral("&Locate Band:"));
    QCOMPARE(w.opt(1)->text(), QStringLiteral("&Search for Band:"));
    QCOMPARE(w.button("cmdSearch")->text(), QStringLiteral("&Search -->"));
    QCOMPARE(w.button("cmdExit")->text(), QStringLiteral("E&xit"));
    // Other tests rely on the default button: Enter in the text box or in the combo reaches Search
    // through it.
    QVERIFY(w.button("cmdSearch")->isDefault());
    // The first activation chose Locate Band and put the focus in its box.
    QVERIFY(w.opt(0)->isChecked());
    QVERIFY(!w.opt(1)->isChecked());
    QCOMPARE(focusName(), QStringLiteral("txtBand"));
    // The combo lists every name in name order and starts empty.
    QCOMPARE(w.dcoBand()->count(), 2);
    QCOMPARE(w.dcoBand()->itemText(0), QStringLiteral("ABBA"));
    QCOMPARE(w.dcoBand()->itemText(1), QStringLiteral("zz top"));
    QCOMPARE(w.dcoBand()->currentText(), QString());
    QCOMPARE(w.results(), QStringList{});
    // Its cursors only read, and none of them is in a shared slot.
    for (const auto& c : w->cursors())
        QVERIFY(!c.expired() && c.lock()->isReadOnly());
    // Other windows find their cursors in these slots, so a loaded search window must leave them
    // empty until it shows a compilation.
    QVERIFY(!ui::shared().BandsTable && !ui::shared().CompsTable && !ui::shared().CompTrksTable);
    // Later activations change nothing.
    w.clickOption(1);
    // Option 1 is the opposite of what the first activation chose. If a later activation repeated
    // that choice, the check after the window comes back would find option 0.
    QVERIFY(w.opt(1)->isChecked());
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other.close();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.data()));
    QVERIFY(w.opt(1)->isChecked());
    QVERIFY(f.script.boxes().empty());
}

// Needs no bands, since the options and the focus work the same with an empty combo.
void tst_frmCompSearch::optionsFollowClicks()
{
    Fixture f;
    SearchWindow w;
    w.clickOption(1);
    QCOMPARE(focusName(), QStringLiteral("dcoBand"));
    w.clickOption(0);
    QCOMPARE(focusName(), QStringLiteral("txtBand"));
    // A click in the combo's text selects Search for Band, one in the box Locate Band.
    QTest::mouseClick(w.dcoBand()->lineEdit(), Qt::LeftButton);
    QVERIFY(w.opt(1)->isChecked());
    QCOMPARE(focusName(), QStringLiteral("dcoBand"));
    QTest::mouseClick(w.txtBand(), Qt::LeftButton);
    QVERIFY(w.opt(0)->isChecked());
    QCOMPARE(focusName(), QStringLiteral("txtBand"));
    // So does a click on the combo's button, which drops the list down.
    QComboBox* combo = w.dcoBand();
    // Five pixels from the right edge lies on the arrow button, outside the line edit, so this
    // takes another path than the click in the text above.
    QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() - 5, combo->height() / 2));
    QVERIFY(w.opt(1)->isChecked());
    // The open list would otherwise take the mouse and keyboard input that follows.
    combo->hidePopup();
    // No control is enabled or disabled by the option.
    for (QWidget* c : std::initializer_list<QWidget*>{w.txtBand(), combo, w.lstCompils()})
        QVERIFY(c->isEnabled());
    QVERIFY(f.script.boxes().empty());
}

// Uses the number of hourglasses shown as proof that a search ran or did not. An empty list alone
// could not tell a search without matches from no search at all.
void tst_frmCompSearch::emptyLocateBandOnlyClears()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "ABBA");
    SearchWindow w;
    w.locate("b");
    QCOMPARE(w.results(), QStringList{"ABBA"});
    QCOMPARE(ui::MessageService::hourglassesShown(), 1);
    w.locate("");
    QCOMPARE(w.results(), QStringList{});
    QCOMPARE(ui::MessageService::hourglassesShown(), 1); // no search ran
    // Search for Band with an empty combo also only clears.
    w.locate("b");
    // The second locate has filled the list and raised the count to 2. Pressing Search with option
    // 1 and an empty combo must empty the list, leave the count at 2 and show no "band not found"
    // message.
    w.clickOption(1);
    QTest::mouseClick(w.button("cmdSearch"), Qt::LeftButton);
    QCOMPARE(w.results(), QStringList{});
    QCOMPARE(ui::MessageService::hourglassesShown(), 2);
    QVERIFY(f.script.boxes().empty());
}

// "ab" is found at the start of ABBA, inside Zabadak and inside Sabbath, but not in Deep Purple.
// The results come in name order without regard to case: an order by character code would put
// "abba tribute" last, after Zabadak.
void tst_frmCompSearch::lowerCasePatternFindsMixedCaseNames()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Zabadak");
    f.catalogue.addBand("0000000002", "ABBA");
    f.catalogue.addBand("0000000003", "Black Sabbath");
    f.catalogue.addBand("0000000004", "Deep Purple");
    f.catalogue.addBand("0000000005", "abba tribute");
    SearchWindow w;
    // Enter in the box runs the search.
    QTest::keyClicks(w.txtBand(), "ab");
    QTest::keyClick(w.txtBand(), Qt::Key_Return);
    QCOMPARE(w.results(), (QStringList{"ABBA", "abba tribute", "Black Sabbath", "Zabadak"}));
    QCOMPARE(w.txtBand()->text(), QStringLiteral("ab")); // the key went no further
    QCOMPARE(ui::MessageService::hourglassesShown(), 1);
    // Depth 0 means that each hourglass put up has been taken down again, so the pointer is not
    // left waiting.
    QCOMPARE(ui::MessageService::hourglassDepth(), 0);
    // A pattern with a blank, not trimmed; then one that matches nothing, without a message.
    w.locate("a ");
    // Trimmed to "a", the pattern would also find ABBA, Black Sabbath and Zabadak. With its blank
    // it fits only the end of "abba" in "abba tribute".
    QCOMPARE(w.results(), QStringList{"abba tribute"});
    w.locate("queen");
    QCOMPARE(w.results(), QStringList{});
    QVERIFY(f.script.boxes().empty());
}

// In Locate Band the results are artist names, and choosing one only prepares the second search:
// the name goes into the combo and the option changes, but Search is left to the user. The
// hourglass count staying at 1 shows that.
void tst_frmCompSearch::locatedNameMovesIntoTheCombo()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Black Sabbath");
    f.catalogue.addBand("0000000002", "Sabres of Paradise");
    SearchWindow w;
    w.locate("sab");
    QCOMPARE(w.results(), (QStringList{"Black Sabbath", "Sabres of Paradise"}));
    doubleClickRow(w.lstCompils(), 1);
    QCOMPARE(w.dcoBand()->currentText(), QStringLiteral("Sabres of Paradise"));
    QVERIFY(w.opt(1)->isChecked());
    QCOMPARE(focusName(), QStringLiteral("dcoBand"));
    // The search waits for the user; the list keeps the last result.
    QCOMPARE(ui::MessageService::hourglassesShown(), 1);
    QCOMPARE(w.results().size(), 2);
    // Enter on the combo presses the default button.
    f.script.answer(QMessageBox::Ok);
    // The band exists but no track row names it, so the search started by this key ends in
    // NoRecords. The answer is queued beforehand because the box appears while the key is being
    // handled.
    QTest::keyClick(w.dcoBand()->lineEdit(), Qt::Key_Return);
    QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(NoRecords)});
}

// Each row is named after the index under test, and place says which of the three artist fields of
// the track row holds the wanted band.
void tst_frmCompSearch::artistAtTheEndOfEachIndex_data()
{
    QTest::addColumn<int>("place");
    QTest::newRow("COMPTBA1") << 1;
    QTest::newRow("COMPTBA2") << 2;
    QTest::newRow("COMPTBA3") << 3;
}

// The key of Z's sorts after every other key used, so its entry is the last one in the index for
// its place, and reading on from it runs into the end of the index. That must end the search
// normally, with the match kept and without a message.
void tst_frmCompSearch::artistAtTheEndOfEachIndex()
{
    QFETCH(int, place);
    Fixture f;
    const QString first = "0000000001", last = "ZZZZZZZZZZ";
    f.catalogue.addBand(first, "First");
    f.catalogue.addBand(last, "Last");
    f.catalogue.addComp("K1", "Early");
    f.catalogue.addComp("K2", "Late");
    f.catalogue.addCompTrk("K1", first, 1, "1", first, "1", first);
    // Only one field gets the wanted key: with place 2 the row K2 holds first, last, first. The
    // search can then find Late through that one index only, while the Early row holds just the
    // other band.
    f.catalogue.addCompTrk("K2", place == 1 ? last : first, 1, "1", place == 2 ? last : first, "1",
                           place == 3 ? last : first);
    SearchWindow w;
    w.searchFor("Last");
    QCOMPARE(w.results(), QStringList{"Late"});
    QCOMPARE(focusName(), QStringLiteral("dcoBand"));
    QCOMPARE(ui::MessageService::hourglassDepth(), 0);
    QVERIFY(f.script.boxes().empty());
}

// Alpha stands in first place on one track row of M1 and in third place on another. The
// compilation is listed once for each of these hits, so "Mix" appears twice and must not be merged
// into one row.
void tst_frmCompSearch::firstAndThirdPlaceListedTwice()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Alpha");
    f.catalogue.addBand("0000000002", "Beta");
    f.catalogue.addBand("0000000003", "Gamma");
    f.catalogue.addComp("M1", "Mix");
    f.catalogue.addComp("M2", "Other");
    f.catalogue.addCompTrk("M1", "0000000001", 3);
    f.catalogue.addCompTrk("M1", "0000000002", 2, "1", "0000000003", "2", "0000000001");
    f.catalogue.addCompTrk("M2", "0000000002", 1);
    SearchWindow w;
    QTest::mouseClick(w.dcoBand()->lineEdit(), Qt::LeftButton);
    QTest::keyClicks(w.dcoBand()->lineEdit(), "Alpha");
    // A double-click on the combo runs the search, once.
    QTest::mouseDClick(w.dcoBand()->lineEdit(), Qt::LeftButton);
    QCOMPARE(w.results(), (QStringList{"Mix", "Mix"}));
    QCOMPARE(ui::MessageService::hourglassesShown(), 1);
    // A name chosen from the drop-down is searched as stored.
    w.dcoBand()->setCurrentIndex(1); // Beta
    QTest::mouseClick(w.button("cmdSearch"), Qt::LeftButton);
    QCOMPARE(w.results(), (QStringList{"Mix", "Other"}));
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompSearch::searchMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Not found stops before the focus is moved: it stays on the button pressed.
    QTest::newRow("no such artist") << "Nobody" << NotFound << "cmdSearch";
    QTest::newRow("on no row") << "Idle" << NoRecords << "dcoBand";
}

// A successful search for Busy comes first so that the list holds Hits. Only then does the empty
// list at the end show that a search ending in a message clears the old results.
void tst_frmCompSearch::searchMessages()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    Fixture f;
    f.catalogue.addBand("0000000001", "Idle");
    f.catalogue.addBand("0000000002", "Busy");
    f.catalogue.addComp("K1", "Hits");
    f.catalogue.addCompTrk("K1", "0000000002", 1);
    SearchWindow w;
    w.searchFor("Busy");
    QCOMPARE(w.results(), QStringList{"Hits"});
    // Queued after the first search, which shows no box, and before the second, whose box needs
    // the answer at once.
    f.script.answer(QMessageBox::Ok);
    w.searchFor(name);
    QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(message)});
    QCOMPARE(w.results(), QStringList{});
    QCOMPARE(ui::MessageService::hourglassDepth(), 0);
    QCOMPARE(focusName(), focus);
}

// Two compilations share the name Twin, so only the key kept with each result row can tell them
// apart. Opening them by name would show the same record for both rows.
void tst_frmCompSearch::eachRowViewsItsOwnCompilation()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Twins");
    // Written with add and not addComp to give each record its own details. T2 is written before
    // T1, so row 0 showing T1 with "written second" also shows that the records are not matched by
    // their order of writing.
    f.catalogue.add(sc::Comps, {{std::string(sc::comps::CompKey), std::string("T2")},
                                {std::string(sc::comps::CompName), std::string("Twin")},
                                {std::string(sc::comps::CompDtls), std::string("written first")}});
    f.catalogue.add(sc::Comps, {{std::string(sc::comps::CompKey), std::string("T1")},
                                {std::string(sc::comps::CompName), std::string("Twin")},
                                {std::string(sc::comps::CompDtls), std::string("written second")}});
    f.catalogue.addCompTrk("T1", "0000000001", 1);
    f.catalogue.addCompTrk("T2", "0000000001", 1);
    SearchWindow w;
    w.searchFor("Twins");
    QCOMPARE(w.results(), (QStringList{"Twin", "Twin"}));
    for (const auto& [row, key, details] :
         {std::tuple{0, "T1", "written second"}, std::tuple{1, "T2", "written first"}}) {
        const Viewed seen = viewRow(w, row);
        QCOMPARE(seen.key, QString(key));
        QCOMPARE(seen.name, QStringLiteral("Twin"));
        QCOMPARE(seen.details, QString(details));
        QVERIFY(!seen.okEnabled);
        QVERIFY(seen.readOnlyCursor);
        QCOMPARE(ui::shared().SelectedCompName, QStringLiteral("Twin"));
        QCOMPARE(ui::shared().EntryMode, qint16(-1)); // Escape is Cancel
        // The read-only cursor went back with the window.
        QVERIFY(!ui::shared().CompsTable);
    }
    QCOMPARE(w.results(), (QStringList{"Twin", "Twin"}));
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(f.compName("T1"), QStringLiteral("Twin"));
}

// A track row may name a compilation that has no record. The result then shows "no match!!!" but
// keeps its key, and trying to view it gives a message and must leave the window usable.
void tst_frmCompSearch::goneCompilationShowsNoMatchAndCannotBeViewed()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Orphan");
    f.catalogue.addComp("K1", "Kept");
    f.catalogue.addCompTrk("GONE", "0000000001", 1);
    f.catalogue.addCompTrk("K1", "0000000001", 1);
    SearchWindow w;
    w.searchFor("Orphan");
    QCOMPARE(w.results(), (QStringList{"no match!!!", "Kept"}));
    QCOMPARE(w->resultModel()->key(0), std::optional<QString>(QStringLiteral("GONE")));
    f.script.answer(QMessageBox::Ok);
    {
        // It closes itself; the driver only keeps a failure from waiting for ever.
        auto driver = ModalDriver::whenShown<frmCompils>([](frmCompils* e) { e->reject(); });
        doubleClickRow(w.lstCompils(), 0);
        QVERIFY(!driver.leftOpen());
    }
    QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(RecordNotFound)});
    // The mode is still 4 because the viewing window gave up by itself. After Escape it would be
    // -1, as in the test of the two Twins.
    QCOMPARE(ui::shared().EntryMode, qint16(4));
    QCOMPARE(ui::shared().SelectedCompName, QStringLiteral("no match!!!"));
    QVERIFY(!ui::shared().CompsTable);
    // The window goes on working.
    w.searchFor("Orphan");
    QCOMPARE(w.results(), (QStringList{"no match!!!", "Kept"}));
    QCOMPARE(viewRow(w, 1).key, QStringLiteral("K1"));
}

// Gold is both a band and a compilation, while Lead is only a band. This lets an artist name left
// in the list be viewed by name once with success and once without.
void tst_frmCompSearch::viewingByNameThenSearchingAgain()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Gold");
    f.catalogue.addBand("0000000002", "Lead");
    f.catalogue.addComp("K1", "Gold");
    f.catalogue.addComp("K2", "Silver");
    f.catalogue.addCompTrk("K2", "0000000001", 1);
    f.catalogue.addCompTrk("K1", "0000000001", 1);
    SearchWindow w;
    w.locate("l");
    QCOMPARE(w.results(), (QStringList{"Gold", "Lead"}));
    // With Search for Band selected, an artist name left in the list is viewed by name.
    w.clickOption(1);
    const Viewed seen = viewRow(w, 0);
    QCOMPARE(seen.key, QStringLiteral("K1"));
    // Viewing by name leaves the cursor on the name index. The next search looks compilations up
    // by key and so has to change the index back, or K1 and K2 would be sought among the names and
    // not found.
    QVERIFY(store::sameName(w->cursors()[1].lock()->index(), sc::comps::NameIndex));
    f.script.answer(QMessageBox::Ok);
    doubleClickRow(w.lstCompils(), 1); // no compilation is called Lead
    QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(RecordNotFound)});
    // The next search still finds the names, by key.
    w.searchFor("Gold");
    // The track row for K2 was written before the one for K1, and the results keep that order:
    // Silver, then Gold.
    QCOMPARE(w.results(), (QStringList{"Silver", "Gold"}));
    QCOMPARE(viewRow(w, 0).key, QStringLiteral("K2"));
}

void tst_frmCompSearch::exitAndEscapeCloseEverything_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Exit") << false;
    QTest::newRow("Escape") << true;
}

void tst_frmCompSearch::exitAndEscapeCloseEverything()
{
    QFETCH(bool, escape);
    Fixture f;
    f.catalogue.addBand("0000000001", "Solo");
    f.catalogue.addComp("K1", "Only");
    f.catalogue.addCompTrk("K1", "0000000001", 1);
    SearchWindow w;
    w.searchFor("Solo");
    // Lends the cursor out and takes it back once before closing, so the checks below also cover a
    // cursor that has been through the viewing window.
    viewRow(w, 0);
    // A copy, since the window is gone when it is read. Its weak pointers do not keep the cursors
    // open, so each one being expired proves that closing the window released it.
    const auto cursors = w->cursors();
    QVERIFY(QTest::qWaitForWindowActive(w.window.data())); // back from the viewing window
    if (escape)
        QTest::keyClick(w.txtBand(), Qt::Key_Escape);
    else
        QTest::mouseClick(w.button("cmdExit"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.window.isNull());
    for (const auto& c : cursors)
        QVERIFY(c.expired());
    QVERIFY(!ui::shared().BandsTable && !ui::shared().CompsTable && !ui::shared().CompTrksTable);
}

// Escape has two meanings here: with the drop-down open it must close only the list, and without
// it the same key leaves the window.
void tst_frmCompSearch::escapeOnAnOpenListClosesOnlyTheList()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Black Sabbath");
    f.catalogue.addBand("0000000002", "Sabres of Paradise");
    SearchWindow w;
    w.locate("sab");
    w.dcoBand()->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    QVERIFY(popup && w.dcoBand()->view()->isVisible());
    // The key as the window system brings it, through the window's shortcuts.
    QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
    // Carries out any deletion already posted. Had Escape wrongly closed the search window, the
    // pointer would be null in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.window && w->isVisible());
    QVERIFY(!w.dcoBand()->view()->isVisible());
    QCOMPARE(w.results(), (QStringList{"Black Sabbath", "Sabres of Paradise"}));
    // With no list open, Escape presses Exit.
    QTest::keyClick(w.dcoBand()->lineEdit(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.window.isNull());
}

// Patterns and names are compared by base letters: ö and Ø count as o, and ß as ss. The expected
// lists are in name order under the same rule, so Björk comes before Bjork Tribute.
void tst_frmCompSearch::locateBandByBaseLetters_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("bjork") << "bjork" << QStringList{"Björk", "Bjork Tribute"};
    QTest::newRow("accent typed") << "BJÖRK" << QStringList{"Björk", "Bjork Tribute"};
    QTest::newRow("schroder") << "schroder" << QStringList{"Schröder"};
    QTest::newRow("kohler") << "kohler" << QStringList{"Köhler"};
    QTest::newRow("ss finds sharp s") << "strasse" << QStringList{"Straße", "Strasse Boys"};
    // Works in the other direction: "ße" is taken as "sse", which occurs in Straße and also in
    // Strasse Boys.
    QTest::newRow("sharp s finds ss") << "ße" << QStringList{"Straße", "Strasse Boys"};
    QTest::newRow("stroke") << "mo" << QStringList{"MØ", "Motörhead"};
    QTest::newRow("middle of a name") << "ros" << QStringList{"Sigur Rós"};
    // Lower case Greek letters must find a name stored in capitals.
    QTest::newRow("Greek without case") << "σισσυ" << QStringList{"ΣΙΣΣΥ"};
    // A script the order does not know still matches its capitals, as before.
    QTest::newRow("unknown script") << "արամ" << QStringList{"Արամ"};
    QTest::newRow("blank kept") << "k t" << QStringList{"Bjork Tribute"};
    QTest::newRow("nothing") << "bjorn" << QStringList{};
}

void tst_frmCompSearch::locateBandByBaseLetters()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, found);
    // The names mix Latin, Greek and Armenian letters, which no single-byte code page holds
    // together.
    Fixture f(QStringLiteral("UTF-8"));
    int key = 0;
    for (const char* name : {"Björk", "Bjork Tribute", "Schröder", "Köhler", "Straße",
                             "Strasse Boys", "MØ", "Motörhead", "Sigur Rós", "ΣΙΣΣΥ", "Արամ"})
        f.catalogue.addBand(QStringLiteral("%1").arg(++key, 10, 10, QLatin1Char('0')),
                            QString::fromUtf8(name));
    SearchWindow w;
    w.locate(pattern);
    QCOMPARE(w.results(), found);
    QVERIFY(f.script.boxes().empty());
}

// Enter on the list must act on the selected row and not reach the default button, which would run
// a search instead. Both meanings of a result are tried: a band name first, then a compilation.
void tst_frmCompSearch::enterOnAResultDoesWhatDoubleClickDoes()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Black Sabbath");
    f.catalogue.addBand("0000000002", "Sabres of Paradise");
    f.catalogue.addComp("K1", "Heavy");
    f.catalogue.addCompTrk("K1", "0000000002", 1);
    SearchWindow w;
    w.locate("sab");
    clickRow(w.lstCompils(), 1);
    QTest::keyClick(w.lstCompils(), Qt::Key_Return);
    QCOMPARE(w.dcoBand()->currentText(), QStringLiteral("Sabres of Paradise"));
    QVERIFY(w.opt(1)->isChecked());
    QCOMPARE(w.results().size(), 2); // not searched again
    w.searchFor("Sabres of Paradise");
    QCOMPARE(w.results(), QStringList{"Heavy"});
    QString viewed;
    auto driver = ModalDriver::whenShown<frmCompils>([&](frmCompils* e) {
        viewed = child<QLabel>(e, "lblKey")->text();
        QTest::keyClick(e, Qt::Key_Escape);
    });
    clickRow(w.lstCompils(), 0);
    // This is the Enter of the number pad, a different key code from Key_Return above, and it must
    // do the same. The driver is already waiting, since the viewing window opens during this call.
    QTest::keyClick(w.lstCompils(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(driver.ran() && !driver.leftOpen());
    QCOMPARE(viewed, QStringLiteral("K1"));
    QCOMPARE(w.results(), QStringList{"Heavy"});
    // Enter in the text box still searches.
    QTest::mouseClick(w.txtBand(), Qt::LeftButton);
    // The box still holds "sab" from the first locate, and the click before has switched back to
    // Locate Band, so the same two bands come back in place of Heavy.
    QTest::keyClick(w.txtBand(), Qt::Key_Return);
    QCOMPARE(w.results(), (QStringList{"Black Sabbath", "Sabres of Paradise"}));
    QVERIFY(f.script.boxes().empty());
}

// After "abb" both Abba and Abbey Road Ensemble are possible; the "e" decides. The typed letters
// stay as typed and the rest is added as selected text, so the combo reads "abbey Road Ensemble".
// The search must still find the band although the stored name begins with a capital.
void tst_frmCompSearch::comboCompletesAsYouType()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Abba");
    f.catalogue.addBand("0000000002", "Abbey Road Ensemble");
    f.catalogue.addBand("0000000003", "");
    f.catalogue.addBand("0000000004", "Beck");
    f.catalogue.addComp("K1", "Roads");
    f.catalogue.addCompTrk("K1", "0000000002", 1);
    SearchWindow w;
    // Every record's name stands in the list, the blank one too.
    QCOMPARE(w.dcoBand()->count(), 4);
    QLineEdit* edit = w.dcoBand()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, "abbe");
    QCOMPARE(w.dcoBand()->completer()->currentCompletion(), QStringLiteral("Abbey Road Ensemble"));
    QCOMPARE(edit->text(), QStringLiteral("abbey Road Ensemble"));
    QCOMPARE(edit->selectedText(), QStringLiteral("y Road Ensemble"));
    QTest::mouseClick(w.button("cmdSearch"), Qt::LeftButton);
    QCOMPARE(w.results(), QStringList{"Roads"});
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompSearch::everyControlHasAName()
{
    Fixture f;
    SearchWindow w;
    QCOMPARE(testsupport::unnamedControls(w.window), QStringList{});
    // The entries have the form of object name, colon, accessible name.
    QVERIFY(testsupport::accessibleNames(w.window).contains("lstCompils: Results"));
}

// Opens the compilation list and the search window from the same main window, to show that viewing
// through a read-only cursor does not stop the list window from saving, either side by side or
// after the search window has closed.
void tst_frmCompSearch::compilationListBesideStillWrites()
{
    Fixture f;
    f.catalogue.addBand("0000000001", "Solo");
    f.catalogue.addComp("K1", "Only");
    f.catalogue.addCompTrk("K1", "0000000001", 1);
    frmMain main;
    main.show();
    QTest::mouseClick(child<QPushButton>(&main, "cmdCompilation"), Qt::LeftButton);
    // A QPointer, so that the later check notices if closing the search window takes the list
    // window with it.
    QPointer<QWidget> list = main.windows().window(QStringLiteral("frmCompList"));
    QVERIFY(list);
    QTest::mouseClick(child<QPushButton>(&main, "cmdTracks"), Qt::LeftButton);
    QPointer<QWidget> shown = main.windows().window(QStringLiteral("frmCompSearch"));
    QVERIFY(qobject_cast<frmCompSearch*>(shown.data()));
    // One instance: pressing again brings the same window forward without loading it again.
    QTest::mouseClick(child<QPushButton>(&main, "cmdTracks"), Qt::LeftButton);
    QCOMPARE(main.windows().window(QStringLiteral("frmCompSearch")), shown.data());

    // Edits the compilation through the list window's Edit Compilation.
    const auto editThroughTheList = [&](const QString& name) {
        auto* view = child<QListView>(list, "lstCompilations");
        clickRow(view, 0);
        auto driver = ModalDriver::whenShown<frmCompils>([&](frmCompils* e) {
            QLineEdit* box = child<QLineEdit>(e, "txtName");
            box->selectAll();
            QTest::keyClicks(box, name);
            QTest::mouseClick(child<QPushButton>(e, "cmdOK"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(list, "cmdCompilation_1"), Qt::LeftButton);
        return driver.ran() && !driver.leftOpen();
    };

    {
        // Takes over the window that the main window opened. The inner scope ends its use before
        // the list window is tried alone.
        SearchWindow w(shown);
        w.searchFor("Solo");
        QCOMPARE(w.results(), QStringList{"Only"});
        QCOMPARE(viewRow(w, 0).key, QStringLiteral("K1"));
        // Side by side, the list window writes through its own cursor.
        QVERIFY(editThroughTheList("Renamed"));
        QCOMPARE(f.compName("K1"), QStringLiteral("Renamed"));
        QTest::mouseClick(w.button("cmdExit"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(shown.isNull());
    }
    QVERIFY(list);
    QVERIFY(editThroughTheList("After"));
    QCOMPARE(f.compName("K1"), QStringLiteral("After"));
    QVERIFY(f.script.boxes().empty());

    // Closed, the next press loads a new window, which sees the change.
    QTest::mouseClick(child<QPushButton>(&main, "cmdTracks"), Qt::LeftButton);
    // A null pointer from the window list would leave again.window null, which the next check
    // catches. The search then reads the name from the tables again and shows "After", not the
    // "Only" or "Renamed" of before.
    SearchWindow again(main.windows().window(QStringLiteral("frmCompSearch")));
    QVERIFY(again.window);
    again.searchFor("Solo");
    QCOMPARE(again.results(), QStringList{"After"});
    list->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An empty directory stands in for the catalogue, so the tables cannot be opened. Loading must
// then show one critical message, return null and leave no cursor behind in the shared slots.
void tst_frmCompSearch::cannotLoadWithoutTables()
{
    Fixture f;
    QTemporaryDir empty;
    ui::shared().CatalogueDb = store::Catalogue::open(empty.path().toStdString());
    f.script.answer(QMessageBox::Ok);
    QVERIFY(frmCompSearch::load() == nullptr);
    QCOMPARE(f.script.boxes().size(), std::size_t(1));
    QCOMPARE(f.script.boxes()[0].icon, QMessageBox::Critical);
    // Only the presence of a text is checked, so its wording can change without breaking this
    // test.
    QVERIFY(!f.script.boxes()[0].text.isEmpty());
    QVERIFY(!ui::shared().BandsTable && !ui::shared().CompsTable && !ui::shared().CompTrksTable);
}

// Supplies main with a QApplication, which the widgets need. The moc file has to be included after
// it in this source because the test class is declared here and not in a header.
QTEST_MAIN(tst_frmCompSearch)
#include "tst_frmcompsearch.moc"
