/*
 * Checks how app::readProfileString picks one value out of an ini-style text file, and which paths
 * are derived from the home folder and from a database path. Each data row gives the bytes of a
 * file and the value expected from it; the test writes the file, reads the key with a limit of 80
 * and compares. Afterwards it looks at the file again, because reading must neither change it nor
 * create a missing one.
 */
#include "app/Settings.h"
#include "ui/SharedValues.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void readsDatabaseFolder_data();
    void readsDatabaseFolder();
    void fixedPlaces();

private:
    QTemporaryDir m_dir;
};

void tst_Settings::readsDatabaseFolder_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    const QString def = QStringLiteral("DEFAULT");
    // 6 + 94 = 100 characters, more than the limit of 80 that the test passes.
    const QByteArray hundred = QByteArray("/data/") + QByteArray(94, 'x');
    QTest::newRow("plain") << true << QByteArray("[FileLocations]\nDatabase=/data/vantor\n")
                           << "/data/vantor";
    QTest::newRow("blanks around the value")
        << true << QByteArray("[FileLocations]\nDatabase=   /data/vantor   \n") << "/data/vantor";
    QTest::newRow("blanks inside kept")
        << true << QByteArray("[FileLocations]\nDatabase= /my music/cat \n") << "/my music/cat";
    // A limit of 80 yields at most 79 characters, as in a C buffer that keeps one place for the
    // terminating zero: here /data/ and 73 of the 94 x.
    QTest::newRow("100 characters give the first 79")
        << true << QByteArray("[FileLocations]\nDatabase=" + hundred + "\n")
        << QString::fromLatin1(hundred.left(79));
    // Cutting comes before trimming. The value has 77 + 3 + 4 = 84 characters; the first 79 are
    // the 77 letters and two blanks, and those two are then trimmed.
    QTest::newRow("cut value loses its trailing blanks")
        << true << QByteArray("[FileLocations]\nDatabase=" + QByteArray(77, 'a') + "   bbbb\n")
        << QString(77, QLatin1Char('a'));
    // A key that is present without a value counts as found, so the result is empty and not the
    // default.
    QTest::newRow("empty value is an empty path")
        << true << QByteArray("[FileLocations]\nDatabase=\n") << "";
    QTest::newRow("blank value is an empty path")
        << true << QByteArray("[FileLocations]\nDatabase=    \n") << "";
    QTest::newRow("missing file") << false << QByteArray() << def;
    QTest::newRow("empty file") << true << QByteArray() << def;
    QTest::newRow("missing section") << true << QByteArray("[Other]\nDatabase=/elsewhere\n") << def;
    QTest::newRow("missing key") << true << QByteArray("[FileLocations]\nReports=/data/reports\n")
                                 << def;
    QTest::newRow("key only in a later other section")
        << true << QByteArray("[FileLocations]\nX=1\n[Other]\nDatabase=/elsewhere\n") << def;
    QTest::newRow("names in other letter case")
        << true << QByteArray("[fileLOCATIONS]\ndatabase=/data/vantor\n") << "/data/vantor";
    QTest::newRow("blanks around names")
        << true << QByteArray("[ FileLocations ]\n  Database  =  /data/vantor\n") << "/data/vantor";
    QTest::newRow("Windows line ends")
        << true << QByteArray("[FileLocations]\r\nDatabase=D:\\VANTOR\\CAT\r\n")
        << "D:\\VANTOR\\CAT";
    QTest::newRow("first of two keys")
        << true << QByteArray("[FileLocations]\nDatabase=/first\nDatabase=/second\n") << "/first";
    QTest::newRow("section after others")
        << true << QByteArray("; written by hand\n[A]\nk=v\n\n[FileLocations]\nDatabase=/d\n")
        << "/d";
    QTest::newRow("line without equals sign skipped")
        << true << QByteArray("[FileLocations]\nDatabase\nDatabase=/d\n") << "/d";
    // The byte FA followed by s is not valid UTF-8, so the value has to be taken as Latin-1; the
    // next row holds the same letter as the UTF-8 bytes C3 BA.
    QTest::newRow("Latin-1 file") << true << QByteArray("[FileLocations]\nDatabase=/m\xfasica\n")
                                  << QStringLiteral("/m\u00fasica");
    QTest::newRow("UTF-8 file") << true << QByteArray("[FileLocations]\nDatabase=/m\xc3\xbasica\n")
                                << QStringLiteral("/m\u00fasica");
}

void tst_Settings::readsDatabaseFolder()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QVERIFY(m_dir.isValid());
    // The rows share one folder, so each tag must be unique and usable as a file name; the row
    // without a file relies on no other row having made it.
    const QString file = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".ini");
    if (fileExists) {
        // The end of this block closes f, which flushes the content before the reader opens the
        // file.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QString value =
        app::readProfileString(file, QStringLiteral("FileLocations"), QStringLiteral("Database"),
                               QStringLiteral("DEFAULT"), 80);
    QCOMPARE(value, expected);
    if (fileExists) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content); // never written
    } else {
        QVERIFY(!QFile::exists(file));
    }
}

void tst_Settings::fixedPlaces()
{
    QCOMPARE(app::settingsFilePath(), QDir::homePath() + "/.config/vantor.ini");
    QCOMPARE(app::defaultDatabasePath(), QDir::homePath() + "/.local/share/vantor");
    QCOMPARE(ui::reportsPathFor("/data/vantor"), QStringLiteral("/data/vantor/reports/"));
    // The suffix is added to an empty path as well, which gives a folder at the root.
    QCOMPARE(ui::reportsPathFor(""), QStringLiteral("/reports/"));
}

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
