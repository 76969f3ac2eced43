/*
 * Drives the main window with simulated clicks and key presses and checks its captions, layout,
 * message boxes, ways out and handling of the windows it opens. Where a press leads to a message
 * box, a MessageScript is made and the answer queued beforehand, since a box without one stops the
 * process. The tests of the program's end run the real event loop and compare its exit code, with
 * 99 marking a run that took too long. Only the test with unsaved rows works on ui::shared(),
 * which it resets before and after.
 */
#include "app/frmMain.h"
#include "store/Schema.h"
#include "support/AccessibleNames.h"
#include "support/MessageScript.h"
#include "support/TempCatalogue.h"
#include "tracks/frmCompTrks.h"
#include "ui/About.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

using testsupport::MessageScript;

namespace
{

// A window that counts its loads.
class CountingWindow : public QWidget
{
    Q_OBJECT

public:
    // The counter is touched here alone and the pointer is not kept, so it need only be valid
    // during construction. No parent is passed on, which makes this a top-level window.
    explicit CountingWindow(int* loads) { ++*loads; }
};

// Answers nullptr when no button has that object name. Callers use the result unchecked, so the
// name must exist; captions() verifies the names it lists.
QPushButton* button(const frmMain& w, const char* name)
{
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot
// without the suffix then runs once per row; cleanup() runs after each of those runs.
class tst_frmMain : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void captions_data();
    void captions();
    void layout();
    void messages_data();
    void messages();
    void about();
    void escapeEndsTheProgram_data();
    void escapeEndsTheProgram();
    void exitAsksTracksWindowsWithUnsavedRows_data();
    void exitAsksTracksWindowsWithUnsavedRows();
    void windowShownTwiceLoadsOnce();
    void windowsSideBySideOutliveTheMain();
};

void tst_frmMain::cleanup()
{
    // A failed check returns from its test at once and can leave windows open, which would
    // otherwise still be there for the next test.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
}

void tst_frmMain::captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("accessKey"); // 0: none
    QTest::newRow("cmdBand") << "cmdBand"
                             << "&Artist Maintenance" << int(Qt::Key_A);
    QTest::newRow("cmdCompilation") << "cmdCompilation"
                                    << "&Compilation Maintenance" << int(Qt::Key_C);
    QTest::newRow("cmdTracks") << "cmdTracks"
                               << "Database &Search" << int(Qt::Key_S);
    QTest::newRow("cmdReport") << "cmdReport"
                               << "&Reports" << int(Qt::Key_R);
    // The access key is the letter after the ampersand: "Re&build" gives Alt+B, as R belongs to
    // "&Reports". Letters must stay unique within the window, because an ambiguous mnemonic does
    // not click its button.
    QTest::newRow("cmdRebuild") << "cmdRebuild"
                                << "Re&build" << int(Qt::Key_B);
    QTest::newRow("cmdAbout") << "cmdAbout"
                              << "?" << 0;
    QTest::newRow("Command1") << "Command1"
                              << "Artists - &Test" << int(Qt::Key_T);
    QTest::newRow("cmdExit") << "cmdExit"
                             << "E&xit" << int(Qt::Key_X);
}

void tst_frmMain::captions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, accessKey);
    frmMain w;
    w.setExitAction([] {});
    QCOMPARE(w.windowTitle(), QString("Brellon"));
    auto* b = w.findChild<QPushButton*>(name);
    QVERIFY(b);
    QCOMPARE(b->text(), caption);
    if (accessKey == 0)
        return;
    // The access key presses the button.
    w.show();
    // Mnemonics work only in the active window, so the key press has to wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Only the press is checked here, not what the button opens. Only clicked() is cut: a bare
    // disconnect() would also cut the accessibility cache from the button's destroyed() and
    // leave it a dead interface for the next widget at that address.
    QObject::disconnect(b, &QPushButton::clicked, nullptr, nullptr);
    // The spy is connected after the disconnect above, which cuts every receiver of clicked() and
    // would cut the spy as well.
    QSignalSpy clicked(b, &QPushButton::clicked);
    QTest::keyClick(&w, Qt::Key(accessKey), Qt::AltModifier);
    QTRY_COMPARE(clicked.count(), 1); // a mnemonic animates the click first
}

void tst_frmMain::layout()
{
    frmMain w;
    w.show();
    // Fixed border, no maximise button.
    QCOMPARE(testsupport::unnamedControls(&w), QStringList{});
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Left column top to bottom, right column top to bottom.
    const char* left[] = {"cmdBand", "cmdCompilation", "cmdTracks", "cmdReport", "cmdRebuild"};
    const char* right[] = {"cmdAbout", "Command1", "cmdExit"};
    int lastBottom = 0;
    for (const char* n : left) {
        QRect g = button(w, n)->geometry();
        QCOMPARE(g.left(), button(w, "cmdBand")->geometry().left());
        // QRect::bottom() is top + height - 1. A button at 10 with height 30 ends at 39, so the
        // next one passes with a top of 39 or more.
        QVERIFY2(g.top() >= lastBottom, n);
        lastBottom = g.bottom();
    }
    // The right column starts again from the top, independently of where the left one ended.
    lastBottom = 0;
    for (const char* n : right) {
        QRect g = button(w, n)->geometry();
        QVERIFY2(g.left() > button(w, "cmdBand")->geometry().right(), n);
        QVERIFY2(g.top() >= lastBottom, n);
        QVERIFY2(w.rect().contains(g), n);
        lastBottom = g.bottom();
    }
    const QRect exit = button(w, "cmdExit")->geometry();
    QVERIFY(exit.height() > 2 * exit.width()); // tall and narrow
    const QFont about = button(w, "cmdAbout")->font();
    QVERIFY(about.bold());
    // Measured against another button's font, so the check holds at any default size: with 10
    // points there, this one needs more than 15.
    QVERIFY(about.pointSizeF() > 1.5 * button(w, "cmdBand")->font().pointSizeF());
    // Every caption fits its button.
    for (QPushButton* b : w.findChildren<QPushButton*>())
        QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->objectName()));
}

void tst_frmMain::messages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("Reports") << "cmdReport"
                             << "Sorry, reports no working.";
    QTest::newRow("Rebuild") << "cmdRebuild"
                             << "Not written, yet!";
}

void tst_frmMain::messages()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    frmMain w;
    w.show();
    MessageScript script;
    script.answer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(name), Qt::LeftButton);
    QCOMPARE(script.boxes().size(), std::size_t(1));
    // Compares title, text, buttons and icon together. "VANTOR" is ui::ProgramTitle, which the
    // service fills in for a box that names no title.
    QCOMPARE(script.boxes()[0],
             MessageScript::box(text, QMessageBox::Ok, QMessageBox::NoIcon, "VANTOR"));
    QVERIFY(w.isVisible());
}

void tst_frmMain::about()
{
    frmMain w;
    w.show();
    MessageScript script;
    script.answer(QMessageBox::Ok);
    QTest::mouseClick(button(w, "cmdAbout"), Qt::LeftButton);
    QCOMPARE(script.boxes().size(), std::size_t(1));
    QCOMPARE(script.boxes()[0],
             MessageScript::box(ui::aboutText(), QMessageBox::Ok, QMessageBox::NoIcon, "Brellon"));
    // The comparison above takes its text from aboutText() itself and would accept any wording;
    // this one pins down how the text begins.
    QVERIFY(script.boxes()[0].text.startsWith("Version: "));
}

void tst_frmMain::escapeEndsTheProgram_data()
{
    // The object name of the button to focus, or empty for none. The value "click" is no button
    // name: it selects a mouse click on cmdExit instead of a key.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("altX");
    QTest::newRow("Escape on the window") << "" << false;
    QTest::newRow("Escape with a button focused") << "cmdCompilation" << false;
    QTest::newRow("Alt+X") << "" << true;
    QTest::newRow("Exit clicked") << "click" << false;
}

void tst_frmMain::escapeEndsTheProgram()
{
    QFETCH(QString, focus);
    QFETCH(bool, altX);
    frmMain w; // the real exit action: the program's event loop ends with 0
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    if (!focus.isEmpty() && focus != "click")
        button(w, qPrintable(focus))->setFocus();
    // Queued so that the input arrives once exec() is running; an exit requested before the loop
    // starts has no effect on it.
    QTimer::singleShot(0, &w, [&] {
        if (focus == "click")
            QTest::mouseClick(button(w, "cmdExit"), Qt::LeftButton);
        else if (altX)
            QTest::keyClick(&w, Qt::Key_X, Qt::AltModifier);
        else
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w,
                            Qt::Key_Escape);
    });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); }); // only when it fails
    QCOMPARE(QCoreApplication::exec(), 0);
}

void tst_frmMain::exitAsksTracksWindowsWithUnsavedRows_data()
{
    QTest::addColumn<bool>("updated");
    QTest::addColumn<bool>("escape");
    // True presses Escape on the main window, false clicks cmdExit; both must ask the same
    // question.
    QTest::addColumn<QMessageBox::StandardButton>("answer"); // NoButton: no question
    QTest::addColumn<bool>("ends");
    // With nothing unsaved no answer is queued, so an unexpected question would stop the test
    // process rather than pass unnoticed.
    QTest::newRow("nothing unsaved") << false << true << QMessageBox::NoButton << true;
    QTest::newRow("unsaved, No") << true << true << QMessageBox::No << false;
    QTest::newRow("unsaved, Yes") << true << true << QMessageBox::Yes << true;
    QTest::newRow("unsaved, Exit clicked, No") << true << false << QMessageBox::No << false;
}

void tst_frmMain::exitAsksTracksWindowsWithUnsavedRows()
{
    namespace sc = store::schema;
    QFETCH(bool, updated);
    QFETCH(bool, escape);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, ends);
    ui::shared() = ui::SharedValues{};
    testsupport::TempCatalogue catalogue;
    catalogue.install();
    catalogue.addBand("0000000001", "Abba");
    catalogue.addComp("K1", "First");
    catalogue.addCompTrk("K1", "0000000001", 2);
    // Declared outside the block below, so the script is still in place when the windows in it are
    // closed and destroyed.
    MessageScript script;
    {
        ui::CursorRef compTrks = ui::openCursor(sc::CompTrks, sc::comptrks::KeyIndex);
        ui::CursorRef bands = ui::openCursor(sc::Bands, sc::bands::NameIndex);
        // The tracks window takes its cursors and the current compilation from the shared values,
        // so these are filled before load().
        ui::shared().CompTrksTable = compTrks;
        ui::shared().BandsTable = bands;
        ui::shared().CurrentCompKey = "K1";
        ui::shared().CurrentCompName = "First";
        ui::shared().EntryMode = 1;
        QPointer<frmCompTrks> tracks = frmCompTrks::load();
        QVERIFY(tracks);
        tracks->show();
        // Edit alone leaves nothing the window's own Exit would ask about.
        auto* grid = tracks->findChild<QWidget*>("grdBands");
        grid->setFocus();
        QTest::mouseClick(tracks->findChild<QPushButton*>("cmdEdit"), Qt::LeftButton);
        // Entering the artist the row already has and pressing cmdAdd is enough to make the rows
        // with updated set expect the question.
        if (updated) {
            tracks->findChild<QComboBox*>("dcoBands_0")->setEditText("Abba");
            QTest::mouseClick(tracks->findChild<QPushButton*>("cmdAdd"), Qt::LeftButton);
        }
        frmMain w;
        int exits = 0;
        // Counting replaces the real exit action, so the test can go on afterwards and tell an
        // exit from a refusal: Yes gives 1, No gives 0.
        w.setExitAction([&exits] { ++exits; });
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        if (answer != QMessageBox::NoButton)
            script.answer(answer);
        if (escape)
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            QTest::mouseClick(button(w, "cmdExit"), Qt::LeftButton);
        QCOMPARE(exits, ends ? 1 : 0);
        if (answer == QMessageBox::NoButton) {
            QVERIFY(script.boxes().empty());
        } else {
            QCOMPARE(script.boxes(),
                     std::vector{MessageScript::box("Do you really want to exit?",
                                                    QMessageBox::Yes | QMessageBox::No)});
            // The question must stand over the tracks window whose rows are unsaved, not over the
            // main window that was told to exit.
            QCOMPARE(ui::MessageService::shownOver().front().data(),
                     static_cast<QWidget*>(tracks.data()));
        }
        QVERIFY(tracks && tracks->isVisible()); // what the program does next is its own affair
        tracks->close();
        // A window deleted on close is only queued for deletion. Carrying that out here lets it
        // drop its cursors before the test releases its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::releaseCursor(compTrks);
        ui::releaseCursor(bands);
    }
    ui::shared() = ui::SharedValues{};
}

void tst_frmMain::windowShownTwiceLoadsOnce()
{
    int loads = 0;
    frmMain w;
    QPushButton opener("&Open"); // a button of the test's own, wired as the main window's are
    // The factory runs at a click, not at registration, so loads is still 0 until the opener is
    // first pressed.
    w.registerWindow(&opener, "counting", [&loads] { return new CountingWindow(&loads); });
    w.show();
    QTest::mouseClick(&opener, Qt::LeftButton);
    QWidget* first = w.windows().window("counting");
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->parent()); // a window of its own
    QTest::mouseClick(&opener, Qt::LeftButton);
    QCOMPARE(loads, 1);
    QCOMPARE(w.windows().window("counting"), first);

    // Minimised, it comes back without loading again.
    first->showMinimized();
    QTest::mouseClick(&opener, Qt::LeftButton);
    QCOMPARE(loads, 1);
    QVERIFY(!first->isMinimized());

    // Closing unloads it; the next show loads it afresh.
    QPointer<QWidget> closed = first;
    first->close();
    QTRY_VERIFY(!closed);
    QVERIFY(!w.windows().window("counting"));
    QTest::mouseClick(&opener, Qt::LeftButton);
    QCOMPARE(loads, 2);
    QVERIFY(w.windows().window("counting")->isVisible());
}

void tst_frmMain::windowsSideBySideOutliveTheMain()
{
    int loadsA = 0, loadsB = 0;
    auto* w = new frmMain;
    w->show();
    QPointer<QWidget> a = w->windows().show("a", [&] { return new CountingWindow(&loadsA); });
    QPointer<QWidget> b = w->windows().show("b", [&] { return new CountingWindow(&loadsB); });
    QVERIFY(a && b && a != b);
    QVERIFY(a->isVisible() && b->isVisible());

    // Closing the main window through its frame closes only it; the program ends when the last
    // window closes.
    int stage = 0;
    // Each step queues the next from the event loop, so a close is finished before the following
    // step looks at the windows left. Had the loop ended with the main window, stage would stay
    // below 3.
    QTimer::singleShot(0, w, [&] {
        w->close();
        stage = 1;
        QTimer::singleShot(0, a, [&] {
            QVERIFY(a->isVisible() && b->isVisible());
            a->close();
            stage = 2;
            QTimer::singleShot(0, b, [&] {
                stage = 3;
                b->close();
            });
        });
    });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(stage, 3);
    // The main window is not deleted by its own close, so the test owns it to the end.
    delete w;
}

// Supplies main() with the QApplication these tests need. The moc output is included after it
// because the Q_OBJECT classes are defined in this source file, not in a header.
QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
