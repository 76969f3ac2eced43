#include "app/Settings.h"
#include "app/Startup.h"
#include "app/frmMain.h"
#include "store/StoreError.h"
#include "support/MessageScript.h"
#include "support/TempCatalogue.h"
#include "ui/SharedValues.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

using testsupport::MessageScript;

namespace
{

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QString engineText(const QString& folder)
{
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

private:
    QTemporaryDir m_dir;
    QByteArray m_home;
};

void tst_Startup::init()
{
    ui::shared() = ui::SharedValues{};
    m_home = qgetenv("HOME");
    QVERIFY(m_dir.isValid());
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
    const QString path = folder.isEmpty() ? QString() : m_dir.filePath(folder);
    const QString ini = m_dir.filePath("failing.ini");
    writeFile(ini, "[FileLocations]\nDatabase=" + path.toUtf8() + "\n");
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
    QCOMPARE(ui::shared().DatabasePath, path);
    QCOMPARE(ui::shared().ReportsPath, path + "/reports/");
    QVERIFY(!ui::shared().CatalogueDb);
}

void tst_Startup::settingsInTheFixedPlace()
{
    // No settings file in the home folder: the default folder, which does not exist yet.
    const QString def = m_dir.filePath("home/.local/share/vantor");
    {
        MessageScript script;
        script.answer(QMessageBox::Ok);
        QVERIFY(!app::startUp(app::settingsFilePath()));
        QCOMPARE(ui::shared().DatabasePath, def);
        QCOMPARE(script.boxes().size(), std::size_t(1));
        QCOMPARE(script.boxes()[0].text, engineText(def));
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

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
