#include "support/MessageScript.h"
#include "support/ModalDriver.h"
#include "ui/MessageService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest/QTest>

#include <cstring>

using testsupport::MessageScript;
using testsupport::ModalDriver;
using ui::MessageService;

class tst_MessageService : public QObject
{
    Q_OBJECT

private slots:
    void standInRecordsAndAnswers();
    void fileNames();
    void unscriptedFailsLoudly_data();
    void unscriptedFailsLoudly();
    void realBox_data();
    void realBox();
    void hourglass();
    void boxStandsOverAShownWindow_data();
    void boxStandsOverAShownWindow();
    void realBoxOfALoadingWindowStandsOverItsOpener();
};

void tst_MessageService::standInRecordsAndAnswers()
{
    MessageScript script;
    // Answers are used up in the order given: No goes to the first box, Ok to the second, and
    // pending() is then 0.
    script.answer(QMessageBox::No).answer(QMessageBox::Ok);
    QCOMPARE(MessageService::messageBox(nullptr, "Delete?", QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::Question),
             QMessageBox::No);
    QCOMPARE(
        MessageService::messageBox(nullptr, "Done", QMessageBox::Ok, QMessageBox::NoIcon, "Own"),
        QMessageBox::Ok);
    QCOMPARE(script.pending(), 0);
    QCOMPARE(script.boxes().size(), std::size_t(2));
    QCOMPARE(script.boxes()[0], MessageScript::box("Delete?", QMessageBox::Yes | QMessageBox::No,
                                                   QMessageBox::Question));
    // No title was passed in the first call, so the program's own title is filled in.
    QCOMPARE(script.boxes()[0].title, QString("VANTOR"));
    QCOMPARE(script.boxes()[1],
             MessageScript::box("Done", QMessageBox::Ok, QMessageBox::NoIcon, "Own"));
    QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
}

void tst_MessageService::fileNames()
{
    MessageScript script;
    // The empty name makes the second call return an empty string; it still counts as a dialog
    // shown.
    script.fileName("/tmp/names.txt").fileName("");
    QCOMPARE(MessageService::getOpenFileName(nullptr), QString("/tmp/names.txt"));
    QCOMPARE(MessageService::getOpenFileName(nullptr), QString());
    QCOMPARE(MessageService::fileDialogsShown(), 2);
    QCOMPARE(script.pending(), 0);
}

void tst_MessageService::unscriptedFailsLoudly_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("box") << "--unscripted-box"
                         << "Unscripted message box: title \"VANTOR\", text \"Lost?\"";
    // The child queues Yes for a box that does not offer that button, and the message must say so.
    QTest::newRow("wrong answer")
        << "--wrong-answer"
        << "is not a button of the message box: title \"VANTOR\", text \"Lost?\"";
    QTest::newRow("file dialog") << "--unscripted-file"
                                 << "Unscripted file-open dialog";
}

void tst_MessageService::unscriptedFailsLoudly()
{
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    QProcess child;
    // Starts this same executable again; the mode argument makes main() go to runChild() instead
    // of running the tests.
    child.start(QCoreApplication::applicationFilePath(), {mode});
    QVERIFY(child.waitForFinished(60000));
    // An abort may be reported as a crash or as a non-zero exit code, depending on the platform,
    // so either will do.
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    QVERIFY2(QString::fromUtf8(child.readAllStandardError()).contains(expected),
             qPrintable(expected));
}

void tst_MessageService::realBox_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<int>("icon");
    QTest::newRow("program title") << ""
                                   << "VANTOR" << int(QMessageBox::Question);
    QTest::newRow("own title") << "Brellon"
                               << "Brellon" << int(QMessageBox::NoIcon);
}

void tst_MessageService::realBox()
{
    QFETCH(QString, title);
    QFETCH(QString, shownTitle);
    QFETCH(int, icon);
    QVERIFY(!MessageService::standInActive());
    QString seenTitle, seenText;
    QMessageBox::StandardButtons seenButtons;
    // Starts at -1 because NoIcon is 0: a box that was never seen could otherwise pass the icon
    // check.
    int seenIcon = -1;
    int width = 0, titleWidth = 0, barHeight = 0;
    // Must be set up before messageBox(), which does not return until the box is closed. The click
    // at the end of the lambda closes it, so everything is read before that.
    auto driver = ModalDriver::whenShown<QMessageBox>([&](QMessageBox* box) {
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenButtons = box->standardButtons();
        seenIcon = int(box->icon());
        width = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
        // The font height is the unit for the spare room wanted beside the title: at 16 pixels the
        // box must be at least 4 * 2 * 16 = 128 wider than the title text.
        barHeight = box->fontMetrics().height();
        box->button(QMessageBox::No)->click();
    });
    const auto answer = MessageService::messageBox(nullptr, "Line one\r\rLine <b>two</b>",
                                                   QMessageBox::Yes | QMessageBox::No,
                                                   QMessageBox::Icon(icon), title);
    QVERIFY(driver.ran());
    QVERIFY(!driver.leftOpen());
    QCOMPARE(answer, QMessageBox::No);
    QCOMPARE(seenTitle, shownTitle);
    QCOMPARE(seenText, QString("Line one\n\nLine <b>two</b>")); // shown as plain lines
    QCOMPARE(seenButtons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(seenIcon, icon);
    // A short text still leaves the title bar room for the title and its icon and buttons.
    QVERIFY2(width >= titleWidth + 4 * 2 * barHeight, qPrintable(QString::number(width)));
}

void tst_MessageService::hourglass()
{
    MessageScript script; // resets the count
    QVERIFY(!QApplication::overrideCursor());
    {
        ui::Hourglass outer;
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            ui::Hourglass inner;
            QCOMPARE(MessageService::hourglassDepth(), 2);
        }
        // The inner object has gone, but the cursor stays: each one undoes just its own level.
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QVERIFY(!QApplication::overrideCursor());
    // The shown count is a running total and stays at 2, while the depth goes back to 0 with the
    // last object.
    QCOMPARE(MessageService::hourglassesShown(), 2);
    QCOMPARE(MessageService::hourglassDepth(), 0);
}

void tst_MessageService::boxStandsOverAShownWindow_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("over"); // objectName of the window, "" for none
    QTest::newRow("a control of a shown window") << "openerButton"
                                                 << "opener";
    QTest::newRow("a shown window") << "opener"
                                    << "opener";
    QTest::newRow("a window still loading") << "loading"
                                            << "opener";
    QTest::newRow("a control of a window still loading") << "loadingBox"
                                                         << "opener";
    // Two steps up: innerLoading is not shown, nor is its parent loading, so the box goes over
    // opener.
    QTest::newRow("loading, opened by one loading") << "innerLoading"
                                                    << "opener";
    QTest::newRow("a shown window opened by one") << "shownChild"
                                                  << "shownChild";
    QTest::newRow("none: the active window") << ""
                                             << "opener";
    // This dialog has no parent to climb to, so the active window is used, as when no parent is
    // given.
    QTest::newRow("loading with no shown opener: the active window") << "orphan"
                                                                     << "opener";
}

void tst_MessageService::boxStandsOverAShownWindow()
{
    QFETCH(QString, parent);
    QFETCH(QString, over);
    QWidget opener;
    opener.setObjectName("opener");
    auto* openerButton = new QPushButton("Open", &opener);
    openerButton->setObjectName("openerButton");
    auto* loading = new QDialog(&opener);
    loading->setObjectName("loading");
    auto* loadingBox = new QLabel(loading);
    loadingBox->setObjectName("loadingBox");
    auto* innerLoading = new QDialog(loading);
    innerLoading->setObjectName("innerLoading");
    auto* shownChild = new QDialog(&opener);
    shownChild->setObjectName("shownChild");
    QDialog orphan;
    orphan.setObjectName("orphan");
    opener.show();
    // Waits for the window to be active, not just exposed, because the rows without a usable
    // parent fall back on the active window.
    QVERIFY(QTest::qWaitForWindowActive(&opener));
    // Shown just for its own row; in the others it could become the active window and change the
    // expected owner.
    if (parent == "shownChild") {
        shownChild->show();
        QVERIFY(QTest::qWaitForWindowExposed(shownChild));
    }
    // findChild() looks at descendants of opener, so orphan, which has no parent, and opener
    // itself are picked separately.
    QWidget* given = parent.isEmpty() ? nullptr
                     : parent == "orphan"
                         ? &orphan
                         : opener.findChild<QWidget*>(parent, Qt::FindChildrenRecursively);
    if (parent == "opener")
        given = &opener;
    // Catches a misspelled name in the table, which would otherwise pass as "no parent".
    QVERIFY(parent.isEmpty() || given);

    QWidget* owner = MessageService::ownerFor(given);
    QCOMPARE(owner ? owner->objectName() : QString(), over);
    // The stand-in records where each box stood.
    MessageScript script;
    script.answer(QMessageBox::Ok);
    MessageService::messageBox(given, "Where am I?");
    QCOMPARE(MessageService::shownOver().size(), std::size_t(1));
    QCOMPARE(MessageService::shownOver()[0].data(), owner);
}

void tst_MessageService::realBoxOfALoadingWindowStandsOverItsOpener()
{
    QVERIFY(!MessageService::standInActive());
    QWidget opener;
    // The opener covers x 600 to 1020 and y 420 to 740, with its centre near (810, 580), so a box
    // placed elsewhere on the screen can be told apart by its centre.
    opener.setGeometry(600, 420, 420, 320);
    opener.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opener));
    QDialog loading(&opener); // made, not shown yet: where its load would report a failure
    QRect seen;
    QWidget* seenParent = nullptr;
    auto driver = ModalDriver::whenShown<QMessageBox>([&](QMessageBox* box) {
        // Position and parent are read while the box is open; after the click they can no longer
        // be asked for.
        seen = box->frameGeometry();
        seenParent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    MessageService::messageBox(&loading, "Record not found.");
    QVERIFY(driver.ran());
    QVERIFY(!driver.leftOpen());
    QCOMPARE(seenParent, &opener);
    QVERIFY2(opener.frameGeometry().contains(seen.center()),
             qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                            .arg(seen.x())
                            .arg(seen.y())
                            .arg(seen.width())
                            .arg(seen.height())));
}

// The child runs of unscriptedFailsLoudly: each must stop the process with a message.
static int runChild(const char* mode, int argc, char** argv)
{
    // The child has its own application object, because main() branches here before making one.
    QApplication application(argc, argv);
    MessageService::setStandIn(true);
    if (std::strcmp(mode, "--unscripted-file") == 0) {
        MessageService::getOpenFileName(nullptr);
    } else {
        // Without this argument nothing is queued, so the same call below serves both the
        // unscripted and the wrong-answer case.
        if (std::strcmp(mode, "--wrong-answer") == 0)
            MessageService::setNextAnswer(QMessageBox::Yes);
        MessageService::messageBox(nullptr, "Lost?");
    }
    // Should the process get this far, exit code 0 makes the parent's check fail.
    return 0; // not reached
}

int main(int argc, char** argv)
{
    // A lone argument with two dashes is a child mode. Qt Test options start with one dash and go
    // on to qExec(), as does --help. The count of 1 hides the mode from QApplication.
    if (argc == 2 && std::strncmp(argv[1], "--", 2) == 0 && std::strcmp(argv[1], "--help") != 0)
        return runChild(argv[1], 1, argv);
    QApplication application(argc, argv);
    tst_MessageService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messageservice.moc"
