/*
 * Runs the program's start and end against temporary folders. startUp takes a settings file, an
 * optional folder argument and a place for the exit code, fills ui::shared() and returns the main
 * window, or null when the run is to end. The tests cover which folder wins (argument, then
 * settings file, then default), what is shown when it can't be opened, and that shutDown releases
 * the catalogue. Message boxes and the modal welcome window are answered by helpers set up before
 * the call, and HOME points into a temporary folder so that the fixed paths lead there.
 */
#include "app/CommandLine.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/frmMain.h"
#include "app/frmWelcome.h"
#include "store/StoreError.h"
#include "support/MessageScript.h"
#include "support/ModalDriver.h"
#include "support/TempCatalogue.h"
#include "ui/SharedValues.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

using testsupport::MessageScript;

namespace
{

void writeFile(const QString& path, const QByteArray& content)
{
    // QFile::open() does not create missing folders, so the parent path is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QString engineText(const QString& folder)
{
    // Really opens the folder and returns the failure's message, so that tests compare with the
    // store's own wording. An empty result means the folder opened; that catalogue is dropped at
    // once.
    try {
        store::Catalogue::open(folder.toStdString());
    } catch (const store::StoreError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

bool anyWindowVisible()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            return true;
    }
    return false;
}

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensCatalogueThenShowsMain();
    void failedOpenEndsWithoutMainWindow_data();
    void failedOpenEndsWithoutMainWindow();
    void settingsInTheFixedPlace();
    void folderWithoutTablesOpens();
    void folderArgumentOpensItsCatalogue();
    void folderArgumentThatCannotBeOpened_data();
    void folderArgumentThatCannotBeOpened();
    void shutDownLetsTheCatalogueGoAndSavesItsIndexes();

private:
    // One folder serves the whole run, so files outlive the test that wrote them. Qt Test runs the
    // slots in the order of their declaration, and settingsInTheFixedPlace() needs a home folder
    // in which no earlier test has put settings or a catalogue.
    QTemporaryDir m_dir;
    QByteArray m_home;
};

void tst_Startup::init()
{
    ui::shared() = ui::SharedValues{};
    m_home = qgetenv("HOME");
    QVERIFY(m_dir.isValid());
    // The settings path and the default database path are built on QDir::homePath(), which follows
    // HOME on Unix; this keeps the tests away from the user's own files.
    qputenv("HOME", m_dir.filePath("home").toLocal8Bit());
}

void tst_Startup::cleanup()
{
    qputenv("HOME", m_home);
    ui::shared() = ui::SharedValues{};
}

void tst_Startup::opensCatalogueThenShowsMain()
{
    testsupport::TempCatalogue cat;
    QVERIFY(cat.isValid());
    const QString ini = m_dir.filePath("blanks.ini");
    // Three blanks on either side of the path; the checks below expect the folder without them.
    writeFile(ini, "[FileLocations]\nDatabase=   " + cat.path().toUtf8() + "   \n");

    MessageScript script;
    std::unique_ptr<frmMain> main = app::startUp(ini);
    QVERIFY(main);
    QVERIFY(main->isVisible());
    QCOMPARE(main->windowTitle(), QString("Brellon"));
    QVERIFY(script.boxes().empty());

    const ui::SharedValues& s = ui::shared();
    QCOMPARE(s.CrLf, QString("\r\n"));
    QCOMPARE(s.DatabasePath, cat.path());
    QCOMPARE(s.ReportsPath, cat.path() + "/reports/");
    QVERIFY(s.CatalogueDb);
    QCOMPARE(QString::fromStdString(s.CatalogueDb->folder()), cat.path());
    QVERIFY(!s.BandsTable && !s.CompsTable && !s.CompTrksTable); // no table at start-up
}

void tst_Startup::failedOpenEndsWithoutMainWindow_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("missing folder") << "missing/folder";
    QTest::newRow("a file, not a folder") << "plain.txt";
    QTest::newRow("empty value: no folder") << "";
}

void tst_Startup::failedOpenEndsWithoutMainWindow()
{
    QFETCH(QString, folder);
    writeFile(m_dir.filePath("plain.txt"), "not a catalogue");
    // An empty folder must stay an empty path. Joined to the temporary folder it would name a
    // place that exists.
    const QString path = folder.isEmpty() ? QString() : m_dir.filePath(folder);
    const QString ini = m_dir.filePath("failing.ini");
    writeFile(ini, "[FileLocations]\nDatabase=" + path.toUtf8() + "\n");
    // Taken from the store before the start-up, and checked for being non-empty: a folder that
    // opened would make this row meaningless.
    const QString expected = engineText(path);
    QVERIFY(!expected.isEmpty());

    MessageScript script;
    script.answer(QMessageBox::Ok);
    std::unique_ptr<frmMain> main = app::startUp(ini);
    QVERIFY(!main);
    QVERIFY(!anyWindowVisible());
    QCOMPARE(script.boxes().size(), std::size_t(1));
    QCOMPARE(script.boxes()[0],
             MessageScript::box(expected, QMessageBox::Ok, QMessageBox::Critical));
    // The paths are set even though the opening fails; only the catalogue stays empty.
    QCOMPARE(ui::shared().DatabasePath, path);
    QCOMPARE(ui::shared().ReportsPath, path + "/reports/");
    QVERIFY(!ui::shared().CatalogueDb);
}

void tst_Startup::settingsInTheFixedPlace()
{
    // No settings file in the home folder and no default folder yet: the welcome window, not
    // an error about a folder nobody chose; quitting there ends without a box.
    const QString def = m_dir.filePath("home/.local/share/vantor");
    QCOMPARE(app::defaultDatabasePath(), def);
    {
        MessageScript script;
        // The click is arranged beforehand, because startUp does not return while the modal window
        // waits for an answer.
        auto welcome = testsupport::ModalDriver::whenShown<frmWelcome>(
            [](frmWelcome* w) { w->findChild<QPushButton*>("cmdQuit")->click(); });
        // Starting at -1 makes sure that the 0 below was written by startUp and is not just left
        // over.
        int exitCode = -1;
        QVERIFY(!app::startUp(app::settingsFilePath(), std::nullopt, &exitCode));
        QVERIFY(welcome.ran());
        QCOMPARE(exitCode, 0);
        QVERIFY(script.boxes().empty());
        QVERIFY(!QFile::exists(def));
    }
    // The default folder made into a catalogue opens.
    QVERIFY(QDir().mkpath(def));
    store::createCatalogue(def.toStdString());
    {
        MessageScript script;
        auto main = app::startUp(app::settingsFilePath());
        QVERIFY(main);
        QCOMPARE(ui::shared().DatabasePath, def);
    }
    // ~/.config/vantor.ini is the file read.
    testsupport::TempCatalogue cat;
    // The default folder is a working catalogue by now, so opening cat instead shows that the
    // settings file takes precedence.
    writeFile(m_dir.filePath("home/.config/vantor.ini"),
              "[FileLocations]\nDatabase=" + cat.path().toUtf8() + "\n");
    MessageScript script;
    auto main = app::startUp(app::settingsFilePath());
    QVERIFY(main);
    QCOMPARE(ui::shared().DatabasePath, cat.path());
}

void tst_Startup::folderWithoutTablesOpens()
{
    QTemporaryDir empty;
    const QString ini = m_dir.filePath("empty.ini");
    writeFile(ini, "[FileLocations]\nDatabase=" + empty.path().toUtf8() + "\n");
    MessageScript script;
    auto main = app::startUp(ini);
    QVERIFY(main);
    QVERIFY(script.boxes().empty());
}

void tst_Startup::folderArgumentOpensItsCatalogue()
{
    // A sample made by the tool, named on the command line; the settings file names another
    // catalogue, which this run leaves alone.
    const QString folder = m_dir.filePath("argument-sample");
    QProcess tool;
    // The tool runs as a process of its own, so it must have finished, with exit code 0, before
    // its folder is opened here.
    tool.start(QStringLiteral(BRELLON_CATALOGUE_TOOL), {QStringLiteral("sample"), folder});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    testsupport::TempCatalogue other;
    const QString ini = m_dir.filePath("home/.config/vantor.ini");
    writeFile(ini, "[FileLocations]\nDatabase=" + other.path().toUtf8() + "\n");

    const app::ProgramArguments arguments = app::parseProgramArguments({folder});
    QVERIFY(!arguments.refusal);
    MessageScript script;
    int exitCode = -1;
    auto main = app::startUp(app::settingsFilePath(), arguments.folder, &exitCode);
    QVERIFY(main && main->isVisible());
    QCOMPARE(exitCode, 0);
    QCOMPARE(ui::shared().DatabasePath, folder);
    QCOMPARE(ui::shared().ReportsPath, folder + "/reports/");

    // Its artists are those of the artist list.
    QStringList expected;
    {
        // The names are read straight from the table, independently of the window they are
        // compared with. The block ends this second use of the catalogue before the list opens.
        auto db = store::Catalogue::open(folder.toStdString());
        auto bands = db->openTable("BANDS", store::OpenMode::ReadOnly);
        for (; !bands->eof(); bands->moveNext())
            expected << QString::fromStdString(bands->text("BANDNAME"));
    }
    QCOMPARE(expected.size(), 300);
    main->findChild<QPushButton*>("cmdBand")->click();
    QWidget* list = nullptr;
    // The click returns no pointer, so the new window is found among the visible top-level ones by
    // its object name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmBandList" && w->isVisible())
            list = w;
    QVERIFY(list);
    const auto* view = list->findChild<QListView*>("lstBands");
    QVERIFY(view && view->model());
    QStringList shown;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        shown << view->model()->index(row, 0).data().toString();
    // Equal counts and the presence of every expected name are checked, but not the order: the
    // table was read in record order, which need not be that of the list.
    QCOMPARE(shown.size(), expected.size());
    for (const QString& name : expected)
        QVERIFY2(shown.contains(name), qPrintable(name));
    QVERIFY(script.boxes().empty());
    list->close();
}

void tst_Startup::folderArgumentThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("missing") << "no/such/folder";
    QTest::newRow("a file") << "plain.txt";
}

void tst_Startup::folderArgumentThatCannotBeOpened()
{
    // No settings file and no default catalogue either: the argument wins, no welcome.
    QFETCH(QString, folder);
    // Earlier tests leave a settings file and a default catalogue in this home folder. Both have
    // to go, or the welcome window would be ruled out for another reason than the argument.
    QFile::remove(app::settingsFilePath());
    QDir(app::defaultDatabasePath()).removeRecursively();
    writeFile(m_dir.filePath("plain.txt"), "not a catalogue");
    const QString path = m_dir.filePath(folder);
    // After the -- the next word is taken as the folder.
    const app::ProgramArguments arguments = app::parseProgramArguments({"--", path});
    QVERIFY(!arguments.refusal);
    QCOMPARE(arguments.folder, std::optional<QString>(path));

    MessageScript script;
    script.answer(QMessageBox::Ok);
    // The welcome window is not expected. Should it appear, it is dismissed so that the test can't
    // hang in it, and ran() reports it.
    auto welcome =
        testsupport::ModalDriver::whenShown<frmWelcome>([](frmWelcome* w) { w->reject(); }, 2000);
    int exitCode = -1;
    QVERIFY(!app::startUp(app::settingsFilePath(), arguments.folder, &exitCode));
    QVERIFY(!welcome.ran());
    // A folder that can't be opened ends with 1, unlike quitting the welcome window, which ends
    // with 0.
    QCOMPARE(exitCode, 1);
    QCOMPARE(script.boxes(), std::vector<ui::ShownBox>{MessageScript::box(
                                 engineText(path), QMessageBox::Ok, QMessageBox::Critical)});
    QVERIFY(!anyWindowVisible());
    QVERIFY(!QFile::exists(app::settingsFilePath()));
}

// A tracks window left open at the end holds the catalogue too: the end closes it, so that the
// catalogue is let go and the index its opening sorted (artists by key) is there for the next run.
void tst_Startup::shutDownLetsTheCatalogueGoAndSavesItsIndexes()
{
    testsupport::TempCatalogue cat;
    cat.addBand("0000000001", "Abba");
    cat.addComp("K1", "Gold");
    cat.addCompTrk("K1", "0000000001", 3);
    const QString ini = m_dir.filePath("end.ini");
    writeFile(ini, "[FileLocations]\nDatabase=" + cat.path().toUtf8() + "\n");
    const QString keyIndex = cat.path() + "/BANDS.BANDSKEY.bix";
    // With the index file gone before the start, finding it at the end proves that this run wrote
    // it.
    QFile::remove(keyIndex);

    MessageScript script;
    std::unique_ptr<frmMain> main = app::startUp(ini);
    QVERIFY(main);
    main->findChild<QPushButton*>("cmdCompilation")->click();
    QWidget* list = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "frmCompList")
            list = w;
    QVERIFY(list);
    auto* rows = list->findChild<QAbstractItemView*>("lstCompilations");
    // The tracks window is opened for the current row, so the only compilation is selected before
    // the click.
    rows->setCurrentIndex(rows->model()->index(0, 0));
    list->findChild<QPushButton*>("cmdTracks")->click();
    // A QPointer turns null when its window is destroyed, so it can be tested after the shutdown,
    // when a plain pointer would dangle.
    QPointer<QWidget> tracks;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "frmCompTrks")
            tracks = w;
    QVERIFY(tracks);
    // Taken while the catalogue is still shared, and weak so that the test itself does not keep it
    // open.
    const std::weak_ptr<store::Catalogue> db = ui::shared().CatalogueDb;

    // Ownership of the main window passes to shutDown. The tracks window has to go as well: as
    // long as it holds a cursor, the catalogue can't be released.
    app::shutDown(std::move(main));
    QVERIFY(tracks.isNull());
    QVERIFY(db.expired());
    QVERIFY(QFile::exists(keyIndex));
    QVERIFY(script.boxes().empty());
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
