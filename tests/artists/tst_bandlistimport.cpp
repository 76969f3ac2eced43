// The artist list's Import command, through the real window: every box it shows, the tables
// after it, and the list left as it was until Refresh.
#include "ListWindow.h"

#include "artists/BandKeyAllocator.h"
#include "compilations/FailingFileSystem.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "support/MessageScript.h"
#include "support/TempCatalogue.h"
#include "ui/SharedValues.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

using testsupport::MessageScript;
namespace sc = store::schema;

namespace
{

const QMessageBox::StandardButtons YesNo = QMessageBox::Yes | QMessageBox::No;

// Uses the allocator's own text form, so the records added by the tests have keys like those the
// allocator writes.
QString key(int n)
{
    return QString::fromStdString(
        artists::BandKeyAllocator::keyText(static_cast<std::uint64_t>(n)));
}

} // namespace

// Each test scripts the chosen file and the answers in the order the boxes will come, triggers the
// Import item, and then compares the boxes and the stored names.
class tst_frmBandListImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importShowsEachBoxAndLeavesTheList();
    void cancelEndsAtOnce();
    void noEndsWithTheSummary();
    void refused_data();
    void refused();
    void nameTheTableCannotStore();
    void veryLongLineIsQuotedCut();
    void failedWriteIsReported();
    void reachedFromTheFileMenu();

private:
    // Writes into m_files, apart from the catalogue's folder, and returns the full path for the
    // scripted file dialog.
    QString writeFile(const QByteArray& content, const QString& name = QStringLiteral("in.txt"));
    // No index is named, so the names do not come in name order: the first test expects "Old One"
    // before "New A".
    QStringList names() const { return m_cat->texts(sc::Bands, sc::bands::BandName); }

    std::unique_ptr<testsupport::TempCatalogue> m_cat;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<MessageScript> m_boxes;
};

void tst_frmBandListImport::init()
{
    ui::shared() = ui::SharedValues{};
    m_cat = std::make_unique<testsupport::TempCatalogue>();
    QVERIFY(m_cat->isValid());
    m_cat->install();
    m_files = std::make_unique<QTemporaryDir>();
    m_boxes = std::make_unique<MessageScript>();
}

void tst_frmBandListImport::cleanup()
{
    QCOMPARE(m_boxes->pending(), 0);
    // Checks after each test that the wait cursor has been taken off as often as it was put on,
    // also when the import was refused or failed.
    QCOMPARE(ui::MessageService::hourglassDepth(), 0);
    m_boxes.reset();
    ui::shared() = ui::SharedValues{};
    m_cat.reset();
    m_files.reset();
}

QString tst_frmBandListImport::writeFile(const QByteArray& content, const QString& name)
{
    QString path = m_files->filePath(name);
    QFile f(path);
    // Opened without the Text flag, so the line ends reach the file exactly as given. QVERIFY
    // cannot be used here, since it returns without a value and this function returns a QString.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_frmBandListImport::importShowsEachBoxAndLeavesTheList()
{
    m_cat->addBand(key(0), "Old One");
    // Five characters longer than the 40 that are stored. The length is checked because the
    // message quotes it.
    const QByteArray line45 = "The Quite Remarkably Long-Named Bandstand 24!";
    QCOMPARE(line45.size(), 45);
    const QString path =
        writeFile("New A\r\n\r\n  Old One  \r\nTab\tName\r\n" + line45 + "\r\nNew A\r\n");
    ListWindow lw;
    QVERIFY(lw.w);
    lw.selectRow(0);
    // The answers follow the file: Yes to go on after the tab, Ok for the name that is too long,
    // Ok for the summary.
    m_boxes->fileName(path)
        .answer(QMessageBox::Yes)
        .answer(QMessageBox::Ok)
        .answer(QMessageBox::Ok);
    lw.action("mnuImport")->trigger();

    QCOMPARE(ui::MessageService::fileDialogsShown(), 1);
    const auto& b = m_boxes->boxes();
    QCOMPARE(b.size(), 3u);
    QCOMPARE(b[0], MessageScript::box("Warning: Line  4 contains non-printable characters: "
                                      "Tab\tName\r\nContinue?",
                                      YesNo));
    QCOMPARE(b[1], MessageScript::box("Band Too long: Will be truncated: " +
                                      QString::fromLatin1(line45) + "  45"));
    QCOMPARE(b[2], MessageScript::box("Records read:  5\r\nWritten:  3\r\nDuplicated:  2"));
    QVERIFY(ui::MessageService::hourglassesShown() > 0);
    // Each box must have the list window as its parent, so that it opens in front of that window.
    for (const auto& over : ui::MessageService::shownOver())
        QCOMPARE(over.data(), static_cast<QWidget*>(lw.w.data()));

    // Written, but not shown until Refresh.
    QCOMPARE(names(),
             (QStringList{"Old One", "New A", "Tab\tName", QString::fromLatin1(line45.left(40))}));
    QCOMPARE(lw.rows(), QStringList{"Old One"});
    QCOMPARE(lw.selected(), 0);
    lw.click("cmdRefresh");
    QCOMPARE(lw.rows(), m_cat->texts(sc::Bands, sc::bands::BandName, sc::bands::NameIndex));
    // The one artist from before and the three written.
    QCOMPARE(lw.rowCount(), 4);
}

void tst_frmBandListImport::cancelEndsAtOnce()
{
    m_cat->addBand(key(0), "Old One");
    ListWindow lw;
    // An empty name is what a file dialog returns when it is cancelled.
    m_boxes->fileName(QString());
    lw.action("mnuImport")->trigger();
    QCOMPARE(ui::MessageService::fileDialogsShown(), 1);
    QVERIFY(m_boxes->boxes().empty());
    // The command ends before any work starts, so the wait cursor is never shown.
    QCOMPARE(ui::MessageService::hourglassesShown(), 0);
    QCOMPARE(names(), QStringList{"Old One"});
}

void tst_frmBandListImport::noEndsWithTheSummary()
{
    const QString path = writeFile("Alpha\nBe\tta\nGamma\n");
    ListWindow lw;
    m_boxes->fileName(path).answer(QMessageBox::No).answer(QMessageBox::Ok);
    lw.action("mnuImport")->trigger();
    const auto& b = m_boxes->boxes();
    QCOMPARE(b.size(), 2u);
    QCOMPARE(b[0], MessageScript::box("Warning: Line  2 contains non-printable characters: "
                                      "Be\tta\r\nContinue?",
                                      YesNo));
    QCOMPARE(b[1], MessageScript::box("Records read:  2\r\nWritten:  1\r\nDuplicated:  0"));
    QCOMPARE(names(), QStringList{"Alpha"});
}

// The kind tells refused() which path to build. "missing" has no branch there, because the path it
// starts with names a file that was never written.
void tst_frmBandListImport::refused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text"); // %1 the path
    QTest::newRow("a file that is not there")
        << "missing"
        << "The file \"%1\" cannot be read: No such file or directory. Nothing was "
           "imported.";
    QTest::newRow("a folder") << "folder"
                              << "The file \"%1\" cannot be read: it is a folder. Nothing was "
                                 "imported.";
    QTest::newRow("a table file chosen by mistake")
        << "table"
        << "The file \"%1\" is not a text file of artist names: it holds NUL bytes, as "
           "pictures and table files do. Nothing was imported.";
}

// One box with the file's name and what is wrong, no summary, nothing written.
void tst_frmBandListImport::refused()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    m_cat->addBand(key(0), "Old One");
    QString path = m_files->filePath(QStringLiteral("gone.txt"));
    if (kind == "folder")
        path = m_files->path();
    if (kind == "table") {
        // The name is compared without regard to case, as the file may be spelled either way on
        // disk. If it were not found, the path would stay at the missing file and the text of the
        // box would not match.
        for (const QString& f : QDir(m_cat->path()).entryList(QDir::Files))
            if (f.compare(QStringLiteral("bands.dbf"), Qt::CaseInsensitive) == 0)
                path = m_cat->path() + QLatin1Char('/') + f;
    }
    ListWindow lw;
    m_boxes->fileName(path).answer(QMessageBox::Ok);
    lw.action("mnuImport")->trigger();
    QCOMPARE(m_boxes->boxes().size(), 1u);
    QCOMPARE(m_boxes->boxes()[0],
             MessageScript::box(text.arg(path), QMessageBox::Ok, QMessageBox::Critical));
    QCOMPARE(names(), QStringList{"Old One"});
}

void tst_frmBandListImport::nameTheTableCannotStore()
{
    // The bytes CE A9 are a capital omega in UTF-8, a letter that code page 1252 does not have.
    const QString path = writeFile("\xce\xa9mega\r\nAbba\r\n\xce\xa9ther\r\nCher\r\n");
    ListWindow lw;
    m_boxes->fileName(path)
        .answer(QMessageBox::Yes)
        .answer(QMessageBox::Yes)
        .answer(QMessageBox::Yes)
        .answer(QMessageBox::No)
        .answer(QMessageBox::Ok);
    lw.action("mnuImport")->trigger();
    const QString omega = QString::fromUtf8("\xce\xa9");
    const auto& b = m_boxes->boxes();
    QCOMPARE(b.size(), 5u);
    QCOMPARE(b[0], MessageScript::box("Warning: Line  1 contains non-printable characters: " +
                                          omega + "mega\r\nContinue?",
                                      YesNo));
    QCOMPARE(b[1], MessageScript::box("Line 1 holds a character that the catalogue (code page "
                                      "1252) cannot store, so it is not imported: " +
                                          omega + "mega\r\nContinue?",
                                      YesNo, QMessageBox::Warning));
    QCOMPARE(b[3], MessageScript::box("Line 3 holds a character that the catalogue (code page "
                                      "1252) cannot store, so it is not imported: " +
                                          omega + "ther\r\nContinue?",
                                      YesNo, QMessageBox::Warning));
    // Both omega lines count as read but not as written, and they are not taken for duplicates.
    QCOMPARE(b[4], MessageScript::box("Records read:  3\r\nWritten:  1\r\nDuplicated:  0"));
    QCOMPARE(names(), QStringList{"Abba"});
}

// The message names the length; a line that would not fit on a screen is quoted cut.
void tst_frmBandListImport::veryLongLineIsQuotedCut()
{
    // There is no line end at all, so this also shows that an unfinished last line is imported.
    const QString path = writeFile(QByteArray(1'000'000, 'x'));
    ListWindow lw;
    m_boxes->fileName(path).answer(QMessageBox::Ok).answer(QMessageBox::Ok);
    lw.action("mnuImport")->trigger();
    const auto& b = m_boxes->boxes();
    QCOMPARE(b.size(), 2u);
    // Only the first 100 characters are quoted, followed by dots, while the number gives the full
    // length. The 45 characters in the first test are quoted whole.
    QCOMPARE(b[0], MessageScript::box("Band Too long: Will be truncated: " +
                                      QString(100, QLatin1Char('x')) + "...  1000000"));
    QCOMPARE(b[1], MessageScript::box("Records read:  1\r\nWritten:  1\r\nDuplicated:  0"));
    QCOMPARE(names(), QStringList{QString(40, QLatin1Char('x'))});
}

// The engine's error in its own words, then the summary of what was really written.
void tst_frmBandListImport::failedWriteIsReported()
{
    // Shared with the options below, so the test can still switch the failure on and off after the
    // catalogue has been opened.
    auto failing = std::make_shared<testcompilations::FailingFileSystem>();
    failing->failingTable = "BANDS";
    store::Catalogue::Options options;
    options.fileSystem = failing;
    // Replaces the installed catalogue with the same one opened through the failing file system.
    // It has to be done before the window opens, as the window takes its cursor from there.
    ui::shared().CatalogueDb = store::Catalogue::open(m_cat->path().toStdString(), options);
    const QString path = writeFile("Alpha\nBeta\n");
    ListWindow lw;
    QVERIFY(lw.w);
    // Armed only once the window has loaded, so that the import is what fails, and disarmed before
    // the table is read back.
    failing->armed = true;
    m_boxes->fileName(path).answer(QMessageBox::Ok).answer(QMessageBox::Ok);
    lw.action("mnuImport")->trigger();
    failing->armed = false;
    const auto& b = m_boxes->boxes();
    QCOMPARE(b.size(), 2u);
    // Only part of the text is compared, since the rest is the engine's own wording.
    QVERIFY2(b[0].text.contains("disk full"), qPrintable(b[0].text));
    QCOMPARE(b[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(b[0].icon, QMessageBox::Critical);
    // Both lines were read although a single error box came, and the names that did not reach the
    // table are not counted as written.
    QCOMPARE(b[1], MessageScript::box("Records read:  2\r\nWritten:  0\r\nDuplicated:  0"));
    QVERIFY(names().isEmpty());
}

// Alt+F opens the File menu, M chooses I&mport.
void tst_frmBandListImport::reachedFromTheFileMenu()
{
    const QString path = writeFile("Alpha\n");
    ListWindow lw;
    QVERIFY(lw.w);
    m_boxes->fileName(path).answer(QMessageBox::Ok);
    QTest::keyClick(lw.w, Qt::Key_F, Qt::AltModifier);
    QMenu* file = lw.w->menuBar()->actions().first()->menu();
    // The menu may open only after some events have been handled, so its visibility is polled
    // before the next key is sent.
    QTRY_VERIFY(file->isVisible());
    // Sent to the menu itself, since QtTest delivers a key to the widget it is given and not to
    // the open popup.
    QTest::keyClick(file, Qt::Key_M);
    QTRY_COMPARE(m_boxes->boxes().size(), 1u);
    QCOMPARE(m_boxes->boxes()[0],
             MessageScript::box("Records read:  1\r\nWritten:  1\r\nDuplicated:  0"));
    QCOMPARE(names(), QStringList{"Alpha"});
}

// Defines a main() of its own, so this file and the other list test have to be built as separate
// programs.
QTEST_MAIN(tst_frmBandListImport)
#include "tst_bandlistimport.moc"
