// The first start: the welcome window in a home that holds nothing, each of its buttons, the
// catalogue each one leaves (compared with what brellon-catalogue makes), and the next start.
#include "RelationsCheck.h"
#include "ToolCommands.h"
#include "app/FirstStart.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/frmMain.h"
#include "app/frmWelcome.h"
#include "store/Catalogue.h"
#include "store/Check.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "support/MessageScript.h"
#include "support/ModalDriver.h"
#include "ui/SharedValues.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <sstream>

using testsupport::MessageScript;
using testsupport::ModalDriver;

namespace
{

// Every table's fields and live records as text, in record order, read through the engine.
QString catalogueText(const QString& folder)
{
    // Two catalogues are compared by comparing these texts, so what goes in decides what counts as
    // equal: table names, field definitions, values and record order, but not the bytes of the
    // files.
    auto db = store::Catalogue::open(folder.toStdString());
    std::string out;
    for (const auto& table : store::schema::tables()) {
        auto cursor = db->openTable(table.name, store::OpenMode::ReadOnly);
        out += "== " + table.name + "\n";
        const auto fields = cursor->fields();
        // One line per field with name, type number, width and decimals, so that tables with equal
        // records but different field definitions still differ.
        for (const auto& f : fields)
            out += f.name + ' ' + std::to_string(int(f.type)) + ' ' + std::to_string(f.width) +
                   ' ' + std::to_string(f.decimals) + '\n';
        for (; !cursor->eof(); cursor->moveNext()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // Adds the value to the end of out. The tab after each value keeps neighbours
                // apart: "ab" and "c" do not read like "a" and "bc".
                cursor->appendText(i, out);
                out += '\t';
            }
            out += '\n';
        }
    }
    return QString::fromStdString(out);
}

// What brellon-catalogue makes with this command ("create" or "sample") in a new folder.
QString toolCatalogueText(const QString& command, const QString& folder)
{
    std::ostringstream out, err;
    // Runs the tool's command inside the test process, with string streams in place of its output
    // and error channels.
    const int code = tool::runTool({command.toStdString(), folder.toStdString()}, out, err);
    if (code != 0)
        qWarning("%s failed: %s", qPrintable(command), err.str().c_str());
    // Read back with the same function as the catalogue under test, so both texts have the same
    // form.
    return catalogueText(folder);
}

// The engine's verdict: every table sound, and no relation error.
bool soundWithRelations(const QString& folder)
{
    // The tables come first: the relations are looked at only in a catalogue whose tables are
    // sound.
    if (!store::checkCatalogue(folder.toStdString()).sound())
        return false;
    auto db = store::Catalogue::open(folder.toStdString());
    // The callback drops the single findings, as only the overall verdict is wanted here.
    return !tool::checkRelations(*db, [](const tool::RelationFinding&) {}).failed();
}

// Makes the missing parent folders and replaces a file that is already there. A failed QVERIFY
// returns from this helper only: the calling test is marked as failed but runs on.
void writeFile(const QString& path, const QByteArray& content)
{
    // QFileInfo::path() is the folder part, so for "/h/.config/vantor.ini" this makes
    // "/h/.config".
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QPushButton* button(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

// Tests the first start in a fresh home folder per case, since the default catalogue folder and
// the settings file both lie below HOME. init() sets up the home and cleanup() restores the old
// one; between them most tests call start(), which runs the real startup with a scripted action on
// the welcome window, and then look at the files, the boxes and the shared values it left.
class tst_frmWelcome : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void looksOfTheWindow();
    void buttons_data();
    void buttons();
    void quitLeavesNothing();
    void refusedFoldersReturnToTheWelcome_data();
    void refusedFoldersReturnToTheWelcome();
    void creationFailureReturnsToTheWelcome();
    void existingSettingsFileNoWelcome();
    void folderContents_data();
    void folderContents();
    void rememberFolder_data();
    void rememberFolder();

private:
    // Starts the program, the welcome window driven by `action`; answers the main window.
    std::unique_ptr<frmMain> start(std::function<void(frmWelcome*)> action, bool& welcomed,
                                   int& exitCode);

    // One folder for the whole run, removed with the test object. Homes, chosen folders and
    // reference catalogues of all cases lie in it, so their names must differ from case to case.
    QTemporaryDir m_dir;
    // HOME as it was before the case; cleanup() puts it back.
    QByteArray m_home;
};

// Runs before each data row, not only before each test function. A row's home is named after both,
// such as "buttons-Create an Empty Catalogue"; a test without rows has an empty tag and uses its
// function name alone, such as "quitLeavesNothing".
void tst_frmWelcome::init()
{
    ui::shared() = ui::SharedValues{};
    m_home = qgetenv("HOME");
    QVERIFY(m_dir.isValid());
    // A new, empty home for each case.
    const QString home = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).isEmpty()
                                            ? QString::fromLatin1(QTest::currentTestFunction())
                                            : QString::fromLatin1(QTest::currentTestFunction()) +
                                                  '-' + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(home));
    // QDir::homePath() and the default folder follow this variable, so it must be set before a
    // test asks for any path.
    qputenv("HOME", home.toLocal8Bit());
}

void tst_frmWelcome::cleanup()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    qputenv("HOME", m_home);
    // Lets go of the catalogue the case opened, once the windows have been told to close.
    ui::shared() = ui::SharedValues{};
}

// The driver is set up before startUp(), because the welcome window is shown and answered inside
// that call. driver.ran() afterwards tells whether the window appeared at all. exitCode starts at
// -1, a value no test expects, so a startup that leaves it unset is noticed.
std::unique_ptr<frmMain> tst_frmWelcome::start(std::function<void(frmWelcome*)> action,
                                               bool& welcomed, int& exitCode)
{
    auto driver = ModalDriver::whenShown<frmWelcome>(std::move(action));
    exitCode = -1;
    auto main = app::startUp(app::settingsFilePath(), std::nullopt, &exitCode);
    welcomed = driver.ran();
    return main;
}

void tst_frmWelcome::looksOfTheWindow()
{
    // Built directly, without a startup and without being shown, since only its texts are read.
    frmWelcome w(app::settingsFilePath(), app::defaultDatabasePath());
    QCOMPARE(w.windowTitle(), QString("Welcome to Brellon"));
    QCOMPARE(button(&w, "cmdCreateEmpty")->text(), QString("Create an Empty Catalogue"));
    QCOMPARE(button(&w, "cmdCreateSample")->text(), QString("Create a Sample Catalogue"));
    QCOMPARE(button(&w, "cmdOpenFolder")->text(), QString("Open a Folder..."));
    QCOMPARE(button(&w, "cmdQuit")->text(), QString("Quit"));
    // What Brellon keeps and where.
    const QString text = w.findChild<QLabel*>("lblWelcome")->text();
    QVERIFY(text.contains(QDir::toNativeSeparators(app::defaultDatabasePath())));
    QVERIFY(text.contains("compilations"));
    // The checks above look for single words; this one ties the whole label to app::welcomeText().
    QCOMPARE(text, app::welcomeText(app::defaultDatabasePath()));
}

// The two create buttons use the default folder, which the next start finds without help, so no
// settings file is expected. A folder chosen in the dialog would be lost without one, hence
// remembered = true.
void tst_frmWelcome::buttons_data()
{
    QTest::addColumn<QString>("press");   // the button
    QTest::addColumn<QString>("offered"); // Open a Folder: "catalogue", "empty folder"
    QTest::addColumn<QString>("like");    // the tool's command that makes the same tables
    QTest::addColumn<bool>("remembered"); // a settings file names the folder
    QTest::newRow("Create an Empty Catalogue") << "cmdCreateEmpty"
                                               << ""
                                               << "create" << false;
    QTest::newRow("Create a Sample Catalogue") << "cmdCreateSample"
                                               << ""
                                               << "sample" << false;
    QTest::newRow("Open a Folder: a catalogue") << "cmdOpenFolder"
                                                << "catalogue"
                                                << "sample" << true;
    QTest::newRow("Open a Folder: an empty folder") << "cmdOpenFolder"
                                                    << "empty folder"
                                                    << "create" << true;
}

void tst_frmWelcome::buttons()
{
    QFETCH(QString, press);
    QFETCH(QString, offered);
    QFETCH(QString, like);
    QFETCH(bool, remembered);

    const QString home = QDir::homePath();
    const QString defaultFolder = home + "/.local/share/vantor";
    QCOMPARE(app::defaultDatabasePath(), defaultFolder);
    // Hidden entries must be counted, because the folders a start would make, .local and .config,
    // begin with a dot. An empty home is also what makes this a first start.
    QVERIFY(QDir(home).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The folder the dialog answers, outside the default.
    const QString other = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())
                                             .replace(QRegularExpression("[^A-Za-z]"), QString()));
    MessageScript script;
    if (offered == "catalogue") {
        std::ostringstream out, err;
        QCOMPARE(tool::runTool({"sample", other.toStdString()}, out, err), 0);
        // The closing slash must not survive: the shared path and the settings file are compared
        // below with the name without it.
        script.fileName(other + "/"); // as a dialog may give it
    } else if (offered == "empty folder") {
        QVERIFY(QDir().mkpath(other));
        // A file that is no table: "empty" here means a folder without tables, not one without
        // files, and the offer to create a catalogue must still come.
        writeFile(other + "/notes.txt", "not a table");
        script.fileName(other);
        script.answer(QMessageBox::Yes);
    }
    const QString expectedFolder = offered.isEmpty() ? defaultFolder : other;

    bool welcomed = false;
    int exitCode = -1;
    auto main = start(
        [&](frmWelcome* w) {
            QTest::mouseClick(button(w, press.toLatin1().constData()), Qt::LeftButton);
        },
        welcomed, exitCode);
    QVERIFY(welcomed);
    QVERIFY(main);
    QVERIFY(main->isVisible());
    QCOMPARE(exitCode, 0);
    // Each scripted file name and answer was used, so the dialog and the question did appear.
    QCOMPARE(script.pending(), 0);
    if (offered == "empty folder")
        QCOMPARE(script.boxes(), std::vector<ui::ShownBox>{MessageScript::box(
                                     "The folder " + QDir::toNativeSeparators(other) +
                                         " holds no catalogue. Create an empty catalogue there?",
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Question)});
    else
        QVERIFY(script.boxes().empty());

    // The catalogue is open, and it is the one the tool makes.
    const ui::SharedValues& s = ui::shared();
    QCOMPARE(s.DatabasePath, expectedFolder);
    QCOMPARE(s.ReportsPath, expectedFolder + "/reports/");
    QVERIFY(s.CatalogueDb);
    QVERIFY(soundWithRelations(expectedFolder));
    // The reference is made in a folder of its own, named after the button and the offer, such as
    // "reference-cmdCreateEmpty", so that no two rows share one.
    QCOMPARE(catalogueText(expectedFolder),
             toolCatalogueText(like, m_dir.filePath("reference-" + press + offered)));
    // Checks the exact spelling of the file name, which matters on file systems that tell upper
    // from lower case.
    QVERIFY(QFile::exists(expectedFolder + "/BANDS.dbf"));

    // Remembered only when the folder is not the default, in a new settings file.
    const QString settings = app::settingsFilePath();
    QCOMPARE(QFile::exists(settings), remembered);
    if (remembered) {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared as whole text, so line ends count too: the new file uses CR LF and holds
        // nothing but this one entry.
        QCOMPARE(QString::fromUtf8(f.readAll()), "[FileLocations]\r\nDatabase=" + other + "\r\n");
        QCOMPARE(app::readProfileString(settings, "FileLocations", "Database", "none", 80), other);
    }

    // The next start in the same home goes straight to the main window, on the same folder.
    main.reset();
    ui::shared() = ui::SharedValues{};
    MessageScript again;
    // No welcome is expected. Should one appear, reject() closes it, so the test fails at the next
    // check and does not wait for a user.
    auto next = start([](frmWelcome* w) { w->reject(); }, welcomed, exitCode);
    QVERIFY(!welcomed);
    QVERIFY(next && next->isVisible());
    QCOMPARE(ui::shared().DatabasePath, expectedFolder);
    QVERIFY(again.boxes().empty());
}

void tst_frmWelcome::quitLeavesNothing()
{
    MessageScript script;
    bool welcomed = false;
    int exitCode = -1;
    auto main =
        start([](frmWelcome* w) { QTest::mouseClick(button(w, "cmdQuit"), Qt::LeftButton); },
              welcomed, exitCode);
    QVERIFY(welcomed);
    QVERIFY(!main);
    // Quitting is no error, so the code is 0 although there is no main window.
    QCOMPARE(exitCode, 0);
    QVERIFY(script.boxes().empty());
    QVERIFY(!ui::shared().CatalogueDb);
    // Neither a settings file nor a catalogue folder was made, hidden ones included.
    QVERIFY(QDir(QDir::homePath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Each row sets up something the folder dialog can answer that must not open a catalogue. An empty
// expected text means that no box may appear, and then icon and answer are not used.
void tst_frmWelcome::refusedFoldersReturnToTheWelcome_data()
{
    QTest::addColumn<QString>("make");     // what stands at the chosen name
    QTest::addColumn<QString>("expected"); // the box ("" for none), %1 the folder
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("answer");
    QTest::newRow("dialog cancelled") << "cancel"
                                      << "" << 0 << 0;
    QTest::newRow("some tables only")
        << "some tables"
        << "The folder %1 holds only some of the catalogue's tables: COMPS, COMPTRKS, Countrys "
           "are missing. Open a folder that holds all four, or repair this one."
        << int(QMessageBox::Warning) << int(QMessageBox::Ok);
    QTest::newRow("a file") << "file"
                            << "Cannot use %1 as the catalogue folder: it is not a folder."
                            << int(QMessageBox::Critical) << int(QMessageBox::Ok);
    QTest::newRow("gone meanwhile") << "missing"
                                    << "Cannot use %1 as the catalogue folder: it does not exist."
                                    << int(QMessageBox::Critical) << int(QMessageBox::Ok);
    QTest::newRow("empty folder, No")
        << "empty"
        << "The folder %1 holds no catalogue. Create an empty catalogue there?"
        << int(QMessageBox::Question) << int(QMessageBox::No);
}

void tst_frmWelcome::refusedFoldersReturnToTheWelcome()
{
    QFETCH(QString, make);
    QFETCH(QString, expected);
    QFETCH(int, icon);
    QFETCH(int, answer);

    const QString chosen = m_dir.filePath("chosen-" + make);
    MessageScript script;
    if (make == "cancel") {
        // An empty name is how a cancelled file dialog answers.
        script.fileName(QString());
    } else {
        if (make == "some tables") {
            QVERIFY(QDir().mkpath(chosen));
            // Upper and lower case are mixed on purpose: "bands.DBF" must count as the BANDS
            // table, so the message names only the other three. The file is empty, as its name
            // alone is enough here.
            writeFile(chosen + "/bands.DBF", "");
        } else if (make == "file") {
            writeFile(chosen, "text");
        } else if (make == "empty") {
            QVERIFY(QDir().mkpath(chosen));
        }
        // For "missing" nothing was made above, so the dialog answers a name that does not exist,
        // as if the folder had gone since it was chosen.
        script.fileName(chosen);
        script.answer(QMessageBox::StandardButton(answer));
    }
    bool stillOpen = false;
    bool welcomed = false;
    int exitCode = -1;
    auto main = start(
        [&](frmWelcome* w) {
            QTest::mouseClick(button(w, "cmdOpenFolder"), Qt::LeftButton);
            // Read right after the click, which returns only when the dialog and any box have been
            // answered, so this tells whether the refusal left the welcome open. Quit then ends
            // the startup.
            stillOpen = w->isVisible();
            QTest::mouseClick(button(w, "cmdQuit"), Qt::LeftButton);
        },
        welcomed, exitCode);
    QVERIFY(welcomed);
    QVERIFY(stillOpen);
    QVERIFY(!main);
    QCOMPARE(exitCode, 0);
    if (expected.isEmpty())
        QVERIFY(script.boxes().empty());
    else
        QCOMPARE(script.boxes(),
                 std::vector<ui::ShownBox>{MessageScript::box(
                     expected.arg(QDir::toNativeSeparators(chosen)),
                     make == "empty" ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                     QMessageBox::Icon(icon))});
    // Nothing was made or remembered.
    QVERIFY(!QFile::exists(app::settingsFilePath()));
    QVERIFY(!QFile::exists(app::defaultDatabasePath()));
    // Answering No must leave the chosen folder as empty as it was.
    if (make == "empty")
        QVERIFY(QDir(chosen).isEmpty());
}

void tst_frmWelcome::creationFailureReturnsToTheWelcome()
{
    // The default folder's parent is a file: the creation fails with the tool's own words and
    // the welcome stays.
    writeFile(QDir::homePath() + "/.local/share", "a file where a folder should be");
    // The tool is run first on the same folder to learn its error text, so the test holds no
    // wording of its own. The tool puts its name before the message and the window does not, so
    // the name is removed.
    std::ostringstream out, err;
    QCOMPARE(tool::runTool({"create", app::defaultDatabasePath().toStdString()}, out, err), 1);
    const QString toolText =
        QString::fromStdString(err.str()).remove(QStringLiteral("brellon-catalogue: ")).trimmed();
    QVERIFY(!toolText.isEmpty());

    MessageScript script;
    // One answer for each of the two create buttons pressed below.
    script.answer(QMessageBox::Ok).answer(QMessageBox::Ok);
    bool stillOpen = false;
    bool welcomed = false;
    int exitCode = -1;
    auto main = start(
        [&](frmWelcome* w) {
            QTest::mouseClick(button(w, "cmdCreateEmpty"), Qt::LeftButton);
            QTest::mouseClick(button(w, "cmdCreateSample"), Qt::LeftButton);
            stillOpen = w->isVisible();
            QTest::mouseClick(button(w, "cmdQuit"), Qt::LeftButton);
        },
        welcomed, exitCode);
    QVERIFY(welcomed && stillOpen && !main);
    const auto box = MessageScript::box(toolText, QMessageBox::Ok, QMessageBox::Critical);
    // Both buttons fail for the same reason, the file in the place of a folder, so the same box
    // comes twice.
    QCOMPARE(script.boxes(), (std::vector<ui::ShownBox>{box, box}));
    QVERIFY(!QFile::exists(app::settingsFilePath()));
}

void tst_frmWelcome::existingSettingsFileNoWelcome()
{
    // A settings file exists, naming a folder that cannot be opened: no welcome, the engine's
    // message and exit code 1; the file is left as it was.
    const QByteArray content =
        "[FileLocations]\nDatabase=" + (QDir::homePath() + "/nowhere").toUtf8() + "\n";
    // Written with plain line feeds, unlike the CR LF of a file the program makes itself, so a
    // rewrite would show in the byte comparison at the end.
    writeFile(app::settingsFilePath(), content);
    MessageScript script;
    script.answer(QMessageBox::Ok);
    bool welcomed = false;
    int exitCode = -1;
    // As the welcome is not expected, this action only keeps the test from waiting if it does
    // appear.
    auto main = start([](frmWelcome* w) { w->reject(); }, welcomed, exitCode);
    QVERIFY(!welcomed);
    QVERIFY(!main);
    // A failed start answers 1, where leaving through Quit answers 0.
    QCOMPARE(exitCode, 1);
    QCOMPARE(script.boxes().size(), std::size_t(1));
    QCOMPARE(script.boxes()[0].icon, QMessageBox::Critical);
    QFile f(app::settingsFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
}

// A folder is judged by its table files: none, some or all four. Missing names are listed only for
// SomeTables, since the other kinds need no list.
void tst_frmWelcome::folderContents_data()
{
    QTest::addColumn<QStringList>("files"); // "" for an empty folder, "-" for nothing at all
    QTest::addColumn<int>("contents");
    QTest::addColumn<QStringList>("missing");
    QTest::newRow("nothing") << QStringList{"-"} << int(app::FolderContents::Missing)
                             << QStringList{};
    QTest::newRow("empty") << QStringList{} << int(app::FolderContents::NoTable) << QStringList{};
    // The ending decides: BANDS.ndx carries a table's name but is not a .dbf file, so the folder
    // still counts as holding no table.
    QTest::newRow("other files only") << QStringList{"BANDS.ndx", "readme.txt"}
                                      << int(app::FolderContents::NoTable) << QStringList{};
    QTest::newRow("all four, mixed case")
        << QStringList{"BANDS.DBF", "comps.dbf", "COMPTRKS.dbf", "Countrys.dbf"}
        << int(app::FolderContents::Catalogue) << QStringList{};
    QTest::newRow("three") << QStringList{"BANDS.dbf", "COMPS.dbf", "COMPTRKS.dbf"}
                           << int(app::FolderContents::SomeTables) << QStringList{"Countrys"};
}

void tst_frmWelcome::folderContents()
{
    QFETCH(QStringList, files);
    QFETCH(int, contents);
    QFETCH(QStringList, missing);
    const QString folder = m_dir.filePath(QString("look-") + QTest::currentDataTag());
    // The row "nothing" skips this, so the folder itself does not exist, unlike the row "empty",
    // where it exists without files.
    if (files != QStringList{"-"}) {
        QVERIFY(QDir().mkpath(folder));
        for (const QString& f : files)
            writeFile(folder + '/' + f, "");
    }
    const app::FolderLook look = app::lookAtFolder(folder);
    QCOMPARE(int(look.contents), contents);
    QCOMPARE(look.missingTables, missing);
    // The first start is the missing or table-less default folder without a settings file.
    const bool first = contents == int(app::FolderContents::Missing) ||
                       contents == int(app::FolderContents::NoTable);
    // No test makes no-such.ini, so here the folder alone decides.
    QCOMPARE(app::isFirstStart(m_dir.filePath("no-such.ini"), folder), first);
    // An empty file is enough: that a settings file exists rules out a first start, whatever the
    // folder holds.
    writeFile(m_dir.filePath("present.ini"), "");
    QVERIFY(!app::isFirstStart(m_dir.filePath("present.ini"), folder));
}

// A folder may be written only if reading it back gives the same text. The refused rows are paths
// that would come back changed.
void tst_frmWelcome::rememberFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("written");
    QTest::newRow("plain") << "/home/me/music/vantor" << true;
    // The slash and 78 letters make 79 characters, the most that comes back whole when the value
    // is read with size 80.
    QTest::newRow("79 characters") << "/" + QString(78, 'a') << true;
    QTest::newRow("80 characters: would be cut") << "/" + QString(79, 'a') << false;
    QTest::newRow("blank at the end: would be dropped") << "/home/me/music " << false;
    // Written as it is, this would put a second Database line into the settings file.
    QTest::newRow("line break") << "/home/me\nDatabase=/etc" << false;
}

void tst_frmWelcome::rememberFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, written);
    const QString settings = QDir::homePath() + "/.config/vantor.ini";
    // Answers the reason for a refusal, or an empty text when the folder was written. The new home
    // has no .config folder yet, so a successful call has to make that too.
    const QString why = app::rememberFolder(settings, folder);
    QCOMPARE(why.isEmpty(), written);
    // A refusal must not leave a file behind, because any settings file would keep the welcome
    // from appearing at the next start.
    QCOMPARE(QFile::exists(settings), written);
    if (written) {
        // Read back whole; a second call never replaces the file.
        QCOMPARE(app::readProfileString(settings, "FileLocations", "Database", "none", 80), folder);
        // The second folder is a valid one, so it can be refused only because the file is already
        // there.
        QVERIFY(!app::rememberFolder(settings, "/elsewhere").isEmpty());
        QCOMPARE(app::readProfileString(settings, "FileLocations", "Database", "none", 80), folder);
    }
}

QTEST_MAIN(tst_frmWelcome)
#include "tst_frmwelcome.moc"
