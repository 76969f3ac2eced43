/*
 * Tests the entry window for one compilation by typing and clicking in it, then reads the outcome
 * from the table. The window takes its input from ui::shared(), which holds a COMPS cursor, the
 * mode and the selected name, and from an optional key; the record is looked up in the
 * constructor. So a test builds a WindowFixture, adds records, calls handOverComps(), sets the
 * mode and only then creates the window. Mostly runEntry() shows it modally and passes it to a
 * lambda that has to close it. Stored fields, message boxes and the values left in ui::shared()
 * are compared afterwards.
 */
#include "CompWindowFixture.h"

#include "compilations/frmCompils.h"
#include "support/AccessibleNames.h"
#include "support/ModalDriver.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>
#include <optional>

using namespace testcompilations;
using testsupport::MessageScript;
using testsupport::ModalDriver;

namespace
{

// Stops the whole run if there is no such box, so callers can use the result without a null check
// and a misspelled name is reported at once. Hidden boxes are found as well.
QLineEdit* box(QWidget* w, const char* name)
{
    auto* b = w->findChild<QLineEdit*>(name);
    if (!b)
        qFatal("no box %s", name);
    return b;
}

QString focusName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

// Gives the entry window the COMPS cursor its opener would hand over.
void handOverComps(store::OpenMode mode = store::OpenMode::ReadWrite)
{
    // The cursor has to be in place before the constructor of the window looks up the record. It
    // starts on the name index, and the view tests pass ReadOnly.
    ui::shared().CompsTable = ui::openCursor(sc::Comps, sc::comps::NameIndex, mode);
}

// Shows the entry window modally, as its openers do, and acts on it once it is shown.
bool runEntry(const std::function<void(frmCompils*)>& act,
              const std::optional<QString>& chosenKey = std::nullopt)
{
    // The driver has to be set up before exec(), which does not return until the window closes.
    // The result is true only if act ran and the window was not left open, so an action that
    // forgets to close it fails the test. Without chosenKey the window looks the record up by
    // SelectedCompName.
    auto driver = ModalDriver::whenShown<frmCompils>(act);
    frmCompils entry(nullptr, chosenKey);
    entry.exec();
    return driver.ran() && !driver.leftOpen();
}

} // namespace

// EntryMode is 1 for edit, 2 for add and 4 for view. A stored entry leaves it as it was and a
// cancelled one sets it to -1, so the tests read from it how the window ended.
class tst_frmCompils : public QObject
{
    Q_OBJECT

private slots:
    void captionsAndLimitsInAddMode();
    void editShowsTheRecordAndStoresChanges();
    void okChecksInOrder_data();
    void okChecksInOrder();
    void addWritesEveryBox();
    void typedKeyAndFormatAreUpperCase();
    void numericBoxes_data();
    void numericBoxes();
    void numberTheFieldCannotHoldIsRefused_data();
    void numberTheFieldCannotHoldIsRefused();
    void viewModeStoresNothing();
    void recordNotFoundClosesTheWindow_data();
    void recordNotFoundClosesTheWindow();
    void withoutAKeyTheFirstOfTheNameIsShown();
    void closingThroughTheFrameIsCancel_data();
    void closingThroughTheFrameIsCancel();
    void notesKeepTheirLinesAndLimit();
    void enterInNotesPressesOK_data();
    void enterInNotesPressesOK();
    void buttonsAndLabelsHoldTheirCaptions_data();
    void buttonsAndLabelsHoldTheirCaptions();
};

void tst_frmCompils::captionsAndLimitsInAddMode()
{
    WindowFixture f;
    handOverComps();
    ui::shared().EntryMode = 2;
    frmCompils e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    QCOMPARE(e.windowTitle(), QStringLiteral("Compilation database"));
    QCOMPARE(testsupport::unnamedControls(&e), QStringList{});
    QStringList captions;
    for (const char* name : {"lblKeyCaption", "lblName", "lblDetails", "lblFormat", "lblTracks",
                             "lblBands", "lblYear", "lblLoc", "lblNotes"})
        captions << e.findChild<QLabel*>(name)->text();
    QCOMPARE(captions, (QStringList{"Key:", "Compilation:", "Details:", "Format:", "Tracks:",
                                    "Bands:", "Year:", "Location:", "Notes:"}));
    // The limit of a box keeps typed and pasted text from being longer than its field. It counts
    // characters only, so a number such as 1e5 still needs the check that is made on OK.
    const QList<std::pair<const char*, int>> limits = {
        {"txtKey", 10},   {"txtName", 60}, {"txtDetails", 80}, {"txtFormat", 4},
        {"txtTracks", 2}, {"txtBands", 2}, {"txtYear", 4},     {"txtLoc", 1}};
    for (const auto& [name, limit] : limits) {
        QCOMPARE(box(&e, name)->maxLength(), limit);
        QVERIFY2(box(&e, name)->text().isEmpty(), name);
    }
    QCOMPARE(button(&e, "cmdOK")->text(), QStringLiteral("&OK"));
    QCOMPARE(button(&e, "cmdCancel")->text(), QStringLiteral("&Cancel"));
    // As the default button, OK is also pressed by Enter in a box, which addWritesEveryBox() makes
    // use of.
    QVERIFY(button(&e, "cmdOK")->isDefault());
    QVERIFY(button(&e, "cmdOK")->isEnabled());
    // The key box stands over the bordered key label.
    auto* lblKey = e.findChild<QLabel*>("lblKey");
    QVERIFY(box(&e, "txtKey")->isVisible());
    QVERIFY(box(&e, "txtKey")->isEnabled());
    QCOMPARE(lblKey->geometry(), box(&e, "txtKey")->geometry());
    QVERIFY(lblKey->frameShape() != QFrame::NoFrame);
    QVERIFY(lblKey->text().isEmpty());
    // childAt() returns the topmost child at a point, so this fails if the label covers the box,
    // although both have the same geometry.
    QCOMPARE(e.childAt(box(&e, "txtKey")->geometry().center()), box(&e, "txtKey"));
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompils::editShowsTheRecordAndStoresChanges()
{
    WindowFixture f;
    f.addComp("K7", "Seventh", "Some details", 18, 12, 1994, "Line one\r\nLine two");
    handOverComps();
    ui::shared().EntryMode = 1;
    ui::shared().SelectedCompName = QStringLiteral("Seventh");
    QMap<QString, QString> shown;
    bool keyBoxShown = true, keyBoxEnabled = true;
    // What the window shows is copied out inside the lambda, because the window is gone when
    // runEntry() returns.
    QVERIFY(runEntry(
        [&](frmCompils* e) {
            for (const char* name : {"txtName", "txtDetails", "txtFormat", "txtTracks", "txtBands",
                                     "txtYear", "txtLoc"})
                shown[name] = box(e, name)->text();
            shown["lblKey"] = e->findChild<QLabel*>("lblKey")->text();
            shown["txtNotes"] = e->findChild<QPlainTextEdit*>("txtNotes")->toPlainText();
            keyBoxShown = box(e, "txtKey")->isVisible();
            keyBoxEnabled = box(e, "txtKey")->isEnabled();
            // Selecting first makes the typed text replace the old one. Otherwise the four
            // characters of 1994 would leave no room for more.
            box(e, "txtYear")->selectAll();
            QTest::keyClicks(box(e, "txtYear"), "1995");
            box(e, "txtName")->selectAll();
            QTest::keyClicks(box(e, "txtName"), "Seventh Heaven");
            click(e, "cmdOK"); // the empty, hidden key box is never asked for
        },
        QStringLiteral("K7")));
    QVERIFY(!keyBoxShown);
    QVERIFY(!keyBoxEnabled);
    QCOMPARE(shown["lblKey"], QStringLiteral("K7"));
    QCOMPARE(shown["txtName"], QStringLiteral("Seventh"));
    QCOMPARE(shown["txtDetails"], QStringLiteral("Some details"));
    QCOMPARE(shown["txtFormat"], QStringLiteral("CD"));
    QCOMPARE(shown["txtTracks"], QStringLiteral("18"));
    QCOMPARE(shown["txtBands"], QStringLiteral("12"));
    QCOMPARE(shown["txtYear"], QStringLiteral("1994"));
    QCOMPARE(shown["txtLoc"], QStringLiteral("A"));
    // The box holds plain line feeds and the field CR LF pairs, so notes that nobody touched have
    // to come back from the store just as they were.
    QCOMPARE(shown["txtNotes"], QStringLiteral("Line one\nLine two"));
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(ui::shared().EntryMode, qint16(1));
    QCOMPARE(f.compField("K7", sc::comps::CompName), QStringLiteral("Seventh Heaven"));
    QCOMPARE(f.compField("K7", sc::comps::CompYear), QStringLiteral("1995"));
    QCOMPARE(f.compField("K7", sc::comps::CompNotes), QStringLiteral("Line one\r\nLine two"));
    QCOMPARE(f.catalogue.count(sc::Comps), 1);
}

// The key is checked before the name, and the first failure ends the checks: with both empty there
// is one message, about the key. Blanks count as text, so a key or a name made of blanks is
// stored.
void tst_frmCompils::okChecksInOrder_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message"); // empty: stored
    QTest::addColumn<QString>("focus");
    QTest::newRow("empty key and name: only the key") << ""
                                                      << ""
                                                      << "Please enter a key"
                                                      << "txtKey";
    QTest::newRow("empty key") << ""
                               << "Name"
                               << "Please enter a key"
                               << "txtKey";
    QTest::newRow("empty name") << "K1"
                                << ""
                                << "Please enter a name"
                                << "txtName";
    QTest::newRow("a name of blanks passes") << "K1"
                                             << "   "
                                             << ""
                                             << "";
    QTest::newRow("a key of a blank passes") << " "
                                             << "Name"
                                             << ""
                                             << "";
}

void tst_frmCompils::okChecksInOrder()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    WindowFixture f;
    handOverComps();
    ui::shared().EntryMode = 2;
    if (!message.isEmpty())
        f.script.answer(QMessageBox::Ok);
    QString focused;
    bool stillOpen = false;
    QVERIFY(runEntry([&](frmCompils* e) {
        QTest::keyClicks(box(e, "txtKey"), key);
        QTest::keyClicks(box(e, "txtName"), name);
        // The focus is put on a box that is not the right one in any row, so the name read later
        // proves that the refusal moved it.
        box(e, "txtDetails")->setFocus();
        click(e, "cmdOK");
        stillOpen = e->isVisible();
        focused = focusName();
        // A refused entry leaves the window open, so it has to be cancelled here or exec() would
        // not end.
        if (stillOpen) {
            QCOMPARE(box(e, "txtKey")->text(), key); // what was typed stays
            QCOMPARE(box(e, "txtName")->text(), name);
            click(e, "cmdCancel");
        }
    }));
    // A stored entry adds one record, keeps EntryMode and hands key and name to the opener as
    // typed, blanks included. A refused one, cancelled afterwards, adds nothing and leaves -1.
    if (message.isEmpty()) {
        QVERIFY(f.script.boxes().empty());
        QVERIFY(!stillOpen);
        QCOMPARE(f.catalogue.count(sc::Comps), 1);
        QCOMPARE(ui::shared().EntryMode, qint16(2));
        QCOMPARE(ui::shared().CurrentCompKey, key);
        QCOMPARE(ui::shared().CurrentCompName, name);
    } else {
        QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(message)});
        QVERIFY(stillOpen);
        QCOMPARE(focused, focus);
        QCOMPARE(f.catalogue.count(sc::Comps), 0);
        QCOMPARE(ui::shared().EntryMode, qint16(-1));
    }
}

void tst_frmCompils::addWritesEveryBox()
{
    WindowFixture f;
    handOverComps();
    ui::shared().EntryMode = 2;
    QVERIFY(runEntry([&](frmCompils* e) {
        QTest::keyClicks(box(e, "txtKey"), "NOW01");
        QTest::keyClicks(box(e, "txtName"), "Now That's What I Call Music");
        QTest::keyClicks(box(e, "txtDetails"), "Double album");
        QTest::keyClicks(box(e, "txtFormat"), "LP");
        QTest::keyClicks(box(e, "txtTracks"), "30");
        QTest::keyClicks(box(e, "txtBands"), "28");
        QTest::keyClicks(box(e, "txtYear"), "1983");
        QTest::keyClicks(box(e, "txtLoc"), "B");
        QTest::keyClicks(e->findChild<QPlainTextEdit*>("txtNotes"), "Gatefold");
        QTest::keyClick(box(e, "txtLoc"), Qt::Key_Return); // Enter presses OK
    }));
    QVERIFY(f.script.boxes().empty());
    // Each box was given a different text, so a value stored in a neighbour's field is noticed.
    const QList<std::pair<std::string_view, QString>> fields = {
        {sc::comps::CompName, "Now That's What I Call Music"},
        {sc::comps::CompDtls, "Double album"},
        {sc::comps::CompFmt, "LP"},
        {sc::comps::CompTracks, "30"},
        {sc::comps::CompBands, "28"},
        {sc::comps::CompYear, "1983"},
        {sc::comps::CompNotes, "Gatefold"},
        {sc::comps::CompLoc, "B"}};
    for (const auto& [field, value] : fields)
        QCOMPARE(f.compField("NOW01", field), value);
    QCOMPARE(ui::shared().EntryMode, qint16(2));
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("NOW01"));
    QCOMPARE(ui::shared().CurrentCompName, QStringLiteral("Now That's What I Call Music"));
}

// Keys typed in the key and format boxes turn into upper case. The name stays as typed, and a
// paste into the format box is not changed either, so lp is stored in small letters.
void tst_frmCompils::typedKeyAndFormatAreUpperCase()
{
    WindowFixture f;
    handOverComps();
    ui::shared().EntryMode = 2;
    QString key, format, pastedFormat, name;
    QVERIFY(runEntry([&](frmCompils* e) {
        QTest::keyClicks(box(e, "txtKey"), "ab-1");
        // Sent with its own text, so the box gets a letter outside ASCII, and the change to upper
        // case has to cover it.
        QTest::sendKeyEvent(QTest::Click, box(e, "txtKey"), Qt::Key_Ccedilla,
                            QString::fromUtf8("\xc3\xa7"), Qt::NoModifier);
        QTest::keyClicks(box(e, "txtKey"), "x");
        key = box(e, "txtKey")->text();
        QTest::keyClicks(box(e, "txtFormat"), "cd");
        format = box(e, "txtFormat")->text();
        QTest::keyClicks(box(e, "txtName"), "mixed Case");
        name = box(e, "txtName")->text();
        QApplication::clipboard()->setText(QStringLiteral("lp"));
        box(e, "txtFormat")->clear();
        QTest::keyClick(box(e, "txtFormat"), Qt::Key_V, Qt::ControlModifier);
        pastedFormat = box(e, "txtFormat")->text();
        click(e, "cmdOK");
    }));
    QCOMPARE(key, QString::fromUtf8("AB-1\xc3\x87X"));
    QCOMPARE(format, QStringLiteral("CD"));
    QCOMPARE(name, QStringLiteral("mixed Case"));
    QCOMPARE(pastedFormat, QStringLiteral("lp"));
    QCOMPARE(f.compField(QString::fromUtf8("AB-1\xc3\x87X"), sc::comps::CompFmt),
             QStringLiteral("lp"));
    QCOMPARE(f.compField(QString::fromUtf8("AB-1\xc3\x87X"), sc::comps::CompName),
             QStringLiteral("mixed Case"));
}

// Text is read from the left as far as it makes a number, and what follows is dropped. Text that
// does not start with a number gives 0. Tracks and bands take two characters and the year four,
// which is why the samples are so short.
void tst_frmCompils::numericBoxes_data()
{
    QTest::addColumn<QString>("tracks");
    QTest::addColumn<QString>("bands");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("stored"); // COMPTRACKS, COMPBANDS, COMPYEAR as read back
    QTest::newRow("plain numbers") << "12"
                                   << "9"
                                   << "1999"
                                   << "12 9 1999";
    QTest::newRow("empty boxes store 0") << ""
                                         << ""
                                         << ""
                                         << "0 0 0";
    QTest::newRow("digit then letter") << "3a"
                                       << "7x"
                                       << "19th"
                                       << "3 7 19";
    QTest::newRow("letter first") << "a3"
                                  << "x"
                                  << "mcmx"
                                  << "0 0 0";
    // Blanks are left out wherever they stand, so 1 99 is read as 199 and not as 1.
    QTest::newRow("blanks skipped") << " 4"
                                    << "1 "
                                    << "1 99"
                                    << "4 1 199";
    // &H starts a hexadecimal number: &H7C is 7 * 16 + 12 = 124. The prefix without digits gives
    // 0, in either letter case.
    QTest::newRow("hexadecimal") << "&H"
                                 << "&h"
                                 << "&H7C"
                                 << "0 0 124";
    // &O does the same for base 8, so &O17 is 8 + 7 = 15. The bands value shows that a minus sign
    // is kept.
    QTest::newRow("octal") << "&O"
                           << "-1"
                           << "&O17"
                           << "0 -1 15";
    // An exponent counts if digits follow it, so 2e3 is 2000 but 1e is just 1. The field gets a
    // whole number, and .4 becomes 0.
    QTest::newRow("exponent") << "1e"
                              << ".4"
                              << "2e3"
                              << "1 0 2000";
    QTest::newRow("decimal") << "7."
                             << "-0"
                             << "19.4"
                             << "7 0 19";
}

void tst_frmCompils::numericBoxes()
{
    QFETCH(QString, tracks);
    QFETCH(QString, bands);
    QFETCH(QString, year);
    QFETCH(QString, stored);
    WindowFixture f;
    handOverComps();
    ui::shared().EntryMode = 2;
    QVERIFY(runEntry([&](frmCompils* e) {
        QTest::keyClicks(box(e, "txtKey"), "N1");
        QTest::keyClicks(box(e, "txtName"), "Numbers");
        QTest::keyClicks(box(e, "txtTracks"), tracks);
        QTest::keyClicks(box(e, "txtBands"), bands);
        QTest::keyClicks(box(e, "txtYear"), year);
        click(e, "cmdOK");
    }));
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(f.compField("N1", sc::comps::CompTracks) + " " +
                 f.compField("N1", sc::comps::CompBands) + " " +
                 f.compField("N1", sc::comps::CompYear),
             stored);
}

// An exponent lets a short text stand for a long number: 1e5 has three characters but means
// 100000, and -1e4 means -10000, six characters each for a field of 4. The limit of the box cannot
// catch that, so OK has to.
void tst_frmCompils::numberTheFieldCannotHoldIsRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("year");
    QTest::newRow("add, 9e99") << 2 << "9e99";
    QTest::newRow("add, 1e5") << 2 << "1e5";
    QTest::newRow("add, -1e4") << 2 << "-1e4";
    QTest::newRow("add, beyond any number") << 2 << "1e999";
    QTest::newRow("edit, 9e99") << 1 << "9e99";
}

void tst_frmCompils::numberTheFieldCannotHoldIsRefused()
{
    QFETCH(int, mode);
    QFETCH(QString, year);
    WindowFixture f;
    f.addComp("K1", "Kept", "as it was", 10, 5, 1990);
    handOverComps();
    ui::shared().EntryMode = static_cast<qint16>(mode);
    ui::shared().SelectedCompName = QStringLiteral("Kept");
    f.script.answer(QMessageBox::Ok);
    QString focused;
    bool stillOpen = false;
    std::vector<ui::ShownBox> refusal;
    QVERIFY(runEntry(
        [&](frmCompils* e) {
            if (mode == 2) {
                QTest::keyClicks(box(e, "txtKey"), "K2");
                QTest::keyClicks(box(e, "txtName"), "New");
            } else {
                box(e, "txtDetails")->setText(QStringLiteral("changed"));
            }
            box(e, "txtYear")->setText(year);
            click(e, "cmdOK");
            stillOpen = e->isVisible();
            focused = focusName();
            // Copied now, because the script is cleared below to keep this refusal apart from
            // boxes raised by the second OK.
            refusal = f.script.boxes();
            QCOMPARE(f.catalogue.count(sc::Comps), 1); // nothing written
            QCOMPARE(f.compField("K1", sc::comps::CompDtls), QStringLiteral("as it was"));
            // Mended, the same window stores.
            box(e, "txtYear")->setText(QStringLiteral("2001"));
            f.script.clear();
            click(e, "cmdOK");
        },
        mode == 1 ? std::optional<QString>(QStringLiteral("K1")) : std::nullopt));
    QCOMPARE(refusal,
             std::vector{MessageScript::box(QStringLiteral(
                 "The number in the Year box cannot be stored: it must fit in 4 characters."))});
    QVERIFY(stillOpen);
    QCOMPARE(focused, QStringLiteral("txtYear"));
    QVERIFY(f.script.boxes().empty());
    // After the mended OK, add has put K2 beside K1, while edit has changed K1 itself.
    QCOMPARE(f.catalogue.count(sc::Comps), mode == 2 ? 2 : 1);
    const QString key = mode == 2 ? QStringLiteral("K2") : QStringLiteral("K1");
    QCOMPARE(f.compField(key, sc::comps::CompYear), QStringLiteral("2001"));
}

// In view mode the boxes still take typing. Storing is ruled out by the disabled OK button, and
// the cursor handed over is opened ReadOnly as well.
void tst_frmCompils::viewModeStoresNothing()
{
    WindowFixture f;
    f.addComp("K1", "Viewed", "details");
    handOverComps(store::OpenMode::ReadOnly);
    ui::shared().EntryMode = 4;
    ui::shared().SelectedCompName = QStringLiteral("Viewed");
    bool okEnabled = true;
    QString typed;
    QVERIFY(runEntry([&](frmCompils* e) {
        okEnabled = button(e, "cmdOK")->isEnabled();
        QTest::keyClicks(box(e, "txtName"), " typed");
        typed = box(e, "txtName")->text();
        QTest::keyClick(box(e, "txtName"), Qt::Key_Return); // the disabled OK does nothing
        QVERIFY(e->isVisible());
        // Escape ends the window as Cancel does, so EntryMode becomes -1 here and does not stay at
        // 4.
        QTest::keyClick(box(e, "txtName"), Qt::Key_Escape);
    }));
    QVERIFY(!okEnabled);
    QCOMPARE(typed, QStringLiteral("Viewed typed"));
    QCOMPARE(ui::shared().EntryMode, qint16(-1));
    QCOMPARE(f.compField("K1", sc::comps::CompName), QStringLiteral("Viewed"));
    QVERIFY(f.script.boxes().empty());
}

// No record has the name Absent. By key, K1 is stored but k1 is asked for, and a record is found
// only by the exact letter case of its key.
void tst_frmCompils::recordNotFoundClosesTheWindow_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("edit by name") << 1 << false;
    QTest::newRow("edit by key") << 1 << true;
    QTest::newRow("view by name") << 4 << false;
}

void tst_frmCompils::recordNotFoundClosesTheWindow()
{
    QFETCH(int, mode);
    QFETCH(bool, byKey);
    WindowFixture f;
    f.addComp("K1", "Present");
    handOverComps(mode == 4 ? store::OpenMode::ReadOnly : store::OpenMode::ReadWrite);
    ui::shared().EntryMode = static_cast<qint16>(mode);
    ui::shared().SelectedCompName = QStringLiteral("Absent");
    // Queued before the window is made, because the constructor looks the record up and shows the
    // message itself.
    f.script.answer(QMessageBox::Ok);
    frmCompils e(nullptr, byKey ? std::optional<QString>(QStringLiteral("k1")) : std::nullopt);
    QVERIFY(!e.loadOK());
    QCOMPARE(f.script.boxes(), std::vector{MessageScript::box(QStringLiteral(
                                   "Record not found: Database corruption. Rebuild indexes."))});
    e.exec(); // closes itself as soon as it is shown
    QVERIFY(!e.isVisible());
    // Unlike a cancel, a failed load leaves EntryMode alone.
    QCOMPARE(ui::shared().EntryMode, qint16(mode));
    QCOMPARE(f.compField("K1", sc::comps::CompName), QStringLiteral("Present"));
}

// Three records have this name if letter case is ignored. K2 was written first and is the one
// shown, although K1 and K0 are lower keys: equal names stay in the order in which they were
// written.
void tst_frmCompils::withoutAKeyTheFirstOfTheNameIsShown()
{
    WindowFixture f;
    f.addComp("K2", "Twin", "second written");
    f.addComp("K1", "Twin", "third written");
    f.addComp("K0", "twin", "fourth written");
    handOverComps(store::OpenMode::ReadOnly);
    ui::shared().EntryMode = 4;
    ui::shared().SelectedCompName = QStringLiteral("Twin");
    QString shownKey;
    QVERIFY(runEntry([&](frmCompils* e) {
        shownKey = e->findChild<QLabel*>("lblKey")->text();
        click(e, "cmdCancel");
    }));
    QCOMPARE(shownKey, QStringLiteral("K2"));
}

void tst_frmCompils::closingThroughTheFrameIsCancel_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("add") << 2;
    QTest::newRow("edit") << 1;
}

// close() stands for the close button in the window frame. It has to do what Cancel does: the
// typed text is lost, no record is added or changed, EntryMode becomes -1, no key is handed to the
// opener and no question is asked.
void tst_frmCompils::closingThroughTheFrameIsCancel()
{
    QFETCH(int, mode);
    WindowFixture f;
    f.addComp("K1", "Original");
    handOverComps();
    ui::shared().EntryMode = static_cast<qint16>(mode);
    ui::shared().SelectedCompName = QStringLiteral("Original");
    QVERIFY(runEntry([&](frmCompils* e) {
        QTest::keyClicks(box(e, "txtKey"), "K2");
        QTest::keyClicks(box(e, "txtName"), " changed");
        e->close();
    }));
    QCOMPARE(ui::shared().EntryMode, qint16(-1));
    QCOMPARE(f.catalogue.count(sc::Comps), 1);
    QCOMPARE(f.compField("K1", sc::comps::CompName), QStringLiteral("Original"));
    QVERIFY(ui::shared().CurrentCompKey.isEmpty());
    QVERIFY(f.script.boxes().empty());
}

void tst_frmCompils::notesKeepTheirLinesAndLimit()
{
    QCOMPARE(frmCompils::notesForField(QStringLiteral("a\nb")), QStringLiteral("a\r\nb"));
    QCOMPARE(frmCompils::notesForBox(QStringLiteral("a\r\nb")), QStringLiteral("a\nb"));

    WindowFixture f;
    handOverComps();
    ui::shared().EntryMode = 2;
    QString afterTyping, afterPaste;
    QVERIFY(runEntry([&](frmCompils* e) {
        QTest::keyClicks(box(e, "txtKey"), "N1");
        QTest::keyClicks(box(e, "txtName"), "Notes");
        auto* notes = e->findChild<QPlainTextEdit*>("txtNotes");
        // The notes may take 80 characters as stored. The letters and the line break use 72 of
        // them, so of the 20 letters typed next, 8 go in and 12 are dropped.
        QTest::keyClicks(notes, QString(70, QLatin1Char('a')));
        QTest::keyClick(notes, Qt::Key_Return, Qt::ControlModifier); // a new line
        QTest::keyClicks(notes, QString(20, QLatin1Char('b')));
        afterTyping = notes->toPlainText();
        // A paste is cut to what still fits, and goes in where the cursor stands.
        notes->moveCursor(QTextCursor::Start);
        QApplication::clipboard()->setText(QStringLiteral("xyz"));
        // Delete takes out the first letter and frees one of the 80 places, so only the x of xyz
        // fits.
        QTest::keyClick(notes, Qt::Key_Delete);
        QTest::keyClick(notes, Qt::Key_V, Qt::ControlModifier);
        afterPaste = notes->toPlainText();
        click(e, "cmdOK");
    }));
    // 70 letters and a line break (stored as two characters) leave room for 8 more.
    QCOMPARE(afterTyping, QString(70, QLatin1Char('a')) + "\n" + QString(8, QLatin1Char('b')));
    QCOMPARE(afterPaste, "x" + QString(69, QLatin1Char('a')) + "\n" + QString(8, QLatin1Char('b')));
    QCOMPARE(f.compField("N1", sc::comps::CompNotes),
             "x" + QString(69, QLatin1Char('a')) + "\r\n" + QString(8, QLatin1Char('b')));
}

void tst_frmCompils::enterInNotesPressesOK_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("add") << 2;
    QTest::newRow("edit") << 1;
    QTest::newRow("view: OK is disabled") << 4;
}

// In the notes Enter alone presses OK, although a text box of this kind would normally take it as
// a new line. Ctrl and Enter together make the new line.
void tst_frmCompils::enterInNotesPressesOK()
{
    QFETCH(int, mode);
    WindowFixture f;
    f.addComp("K1", "Kept", "", 0, 0, 0, "old");
    handOverComps(mode == 4 ? store::OpenMode::ReadOnly : store::OpenMode::ReadWrite);
    ui::shared().EntryMode = static_cast<qint16>(mode);
    ui::shared().SelectedCompName = QStringLiteral("Kept");
    bool openAfterEnter = false;
    QString notesAfterEnter;
    QVERIFY(runEntry([&](frmCompils* e) {
        if (mode == 2) {
            QTest::keyClicks(box(e, "txtKey"), "K2");
            QTest::keyClicks(box(e, "txtName"), "New");
        }
        auto* notes = e->findChild<QPlainTextEdit*>("txtNotes");
        notes->setFocus();
        notes->moveCursor(QTextCursor::End);
        QTest::keyClick(notes, Qt::Key_Return, Qt::ControlModifier); // a new line
        QTest::keyClicks(notes, "second");
        QTest::keyClick(notes, Qt::Key_Return); // OK
        openAfterEnter = e->isVisible();
        // The window object lives until runEntry() returns, so its notes can be read even after OK
        // has closed it. They show that Enter added no line break of its own.
        notesAfterEnter = notes->toPlainText();
        if (openAfterEnter)
            QTest::keyClick(notes, Qt::Key_Escape);
    }));
    QVERIFY(f.script.boxes().empty());
    const QString typed = mode == 2 ? QStringLiteral("\nsecond") : QStringLiteral("old\nsecond");
    QCOMPARE(notesAfterEnter, typed);
    // In view mode Enter does nothing and the lambda ends the window with Escape, so the mode is
    // -1 and the field keeps its old text.
    if (mode == 4) {
        QVERIFY(openAfterEnter);
        QCOMPARE(ui::shared().EntryMode, qint16(-1));
        QCOMPARE(f.compField("K1", sc::comps::CompNotes), QStringLiteral("old"));
        return;
    }
    QVERIFY(!openAfterEnter);
    QCOMPARE(ui::shared().EntryMode, qint16(mode));
    const QString key = mode == 2 ? QStringLiteral("K2") : QStringLiteral("K1");
    QCOMPARE(f.compField(key, sc::comps::CompNotes), frmCompils::notesForField(typed));
}

// The larger font brings out captions that only just fit at the default size.
void tst_frmCompils::buttonsAndLabelsHoldTheirCaptions_data()
{
    QTest::addColumn<qreal>("fontScale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("1.25 x the font") << 1.25;
}

void tst_frmCompils::buttonsAndLabelsHoldTheirCaptions()
{
    QFETCH(qreal, fontScale);
    // Made before the window, so that its widgets take their sizes from the scaled font.
    ScaledFont font(fontScale);
    WindowFixture f;
    handOverComps();
    ui::shared().EntryMode = 2;
    frmCompils e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    verifyCaptionsFit(&e);
    // An empty label has nothing to cut off. The others need the width their text asks for and
    // have to lie wholly inside the window. mapTo() turns their position into window coordinates,
    // which also works for a label in a nested widget.
    for (const QLabel* l : e.findChildren<QLabel*>()) {
        if (l->text().isEmpty())
            continue;
        QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->text()));
        QVERIFY2(e.rect().contains(QRect(l->mapTo(&e, QPoint(0, 0)), l->size())),
                 qPrintable(l->text()));
    }
    // The short boxes hold their longest text in capitals.
    for (const char* name : {"txtKey", "txtFormat", "txtTracks", "txtBands", "txtYear", "txtLoc"}) {
        QLineEdit* b = box(&e, name);
        // W is among the widest letters, so maxLength of them come close to the worst case for the
        // box: ten for the key, one for the location.
        b->setText(QString(b->maxLength(), QLatin1Char('W')));
        b->setCursorPosition(0);
        const QString all = b->text();
        QVERIFY2(b->fontMetrics().horizontalAdvance(all) <= b->contentsRect().width(), name);
        QVERIFY2(e.rect().contains(QRect(b->mapTo(&e, QPoint(0, 0)), b->size())), name);
    }
}

QTEST_MAIN(tst_frmCompils)
#include "tst_frmcompils.moc"
