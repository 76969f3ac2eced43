// brellon-catalogue run as a user runs it: its usage, bad arguments and folders, create.
#include "CatalogueToolFixture.h"

#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace sc = store::schema;
using namespace toolrun;

// Runs the catalogue tool with good and bad command lines and compares its exit code, its two
// output streams and the folders it leaves. Exit code 2 stands for a command line that makes no
// sense and comes with the usage text; 1 stands for a well-formed command that cannot be carried
// out and comes with a message. The data rows hold placeholders such as "@" for paths, because the
// temporary folder is new for each row, and the test functions fill them in before the run. A
// refused command must leave the disk as it was.
class TestCatalogueCommands : public QObject, private SampleFolder
{
    Q_OBJECT

private slots:
    // The folder has to exist before a test function starts, as each of them that touches the disk
    // builds its paths from m_dir.
    void init() { QVERIFY(newFolder()); }

    void helpShowsUsage();
    void badArguments_data();
    void badArguments();
    void missingFolder_data();
    void missingFolder();

    void createMakesEmptyCatalogue();
    void createRefusesExistingTables();
    void createNeedsParentFolder();
};

void TestCatalogueCommands::helpShowsUsage()
{
    // Usage that was asked for goes to standard output with code 0; badArguments() expects the
    // same text on standard error.
    const Result r = runTool({QStringLiteral("help")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("usage: brellon-catalogue")));
    for (const char* command : {"create DIR", "sample DIR", "dump DIR TABLE",
                                "check DIR [--relations]", "report DIR KIND"})
        QVERIFY2(r.out.contains(QLatin1String(command)), command);
    QVERIFY(r.err.isEmpty());
}

void TestCatalogueCommands::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    // The message is matched at the start of the error text, after the tool's name, so a row may
    // give just its beginning, as "unknown report" does.
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"list", "@"} << "unknown command \"list\"";
    QTest::newRow("no folder") << QStringList{"sample"} << "sample needs a folder";
    QTest::newRow("no table") << QStringList{"dump", "@"} << "dump needs a table name";
    QTest::newRow("bad number") << QStringList{"sample", "@", "--artists", "lots"}
                                << "--artists needs a whole number, not \"lots\"";
    QTest::newRow("missing value")
        << QStringList{"sample", "@", "--seed"} << "--seed needs a value";
    QTest::newRow("unknown option")
        << QStringList{"create", "@", "--force"} << "unknown option \"--force\"";
    QTest::newRow("extra argument")
        << QStringList{"check", "@", "BANDS"} << "unexpected argument \"BANDS\"";
    // The row gives no --rows, so its message shows that the default number of rows is above zero
    // and is tested against the 0 artists.
    QTest::newRow("rows without artists")
        << QStringList{"sample", "@", "--artists", "0"} << "--rows needs at least one artist";
    QTest::newRow("no report") << QStringList{"report", "@"}
                               << "report needs a report after the folder: compilations, "
                                  "appearances, tracks, artists";
    QTest::newRow("unknown report")
        << QStringList{"report", "@", "bands"} << "unknown report \"bands\"; the reports are";
    QTest::newRow("unknown format") << QStringList{"report", "@", "tracks", "--format", "pdf"}
                                    << "--format is text, csv or html, not \"pdf\"";
    QTest::newRow("empty out") << QStringList{"report", "@", "tracks", "--out="}
                               << "--out needs a file name, or - for standard output";
    QTest::newRow("relations with a value")
        << QStringList{"check", "@", "--relations=yes"} << "--relations takes no value";
    QTest::newRow("relations elsewhere")
        << QStringList{"dump", "@", "BANDS", "--relations"} << "unknown option \"--relations\"";
}

void TestCatalogueCommands::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString folder = m_dir->filePath(QStringLiteral("cat"));
    // QFETCH made a copy, so the row's own data stays as it is. The "@" is replaced wherever it
    // stands inside a string, so no argument may hold one for another purpose.
    args.replaceInStrings(QStringLiteral("@"), folder);
    const Result r = runTool(args);
    QCOMPARE(r.code, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QStringLiteral("brellon-catalogue: ") + message), qPrintable(r.err));
    QVERIFY(r.err.contains(QStringLiteral("usage: brellon-catalogue")));
    // The folder did not exist before the run either, so this shows that the arguments are judged
    // before create or sample makes anything.
    QVERIFY2(!QFileInfo::exists(folder), "bad arguments must not create anything");
}

// A missing folder is an error for dump and check, which read it. There is no such row for create
// and sample, because they make the folder themselves; a plain file in its place stops all four.
void TestCatalogueCommands::missingFolder_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("dump, missing")
        << QStringList{"dump", "@missing", "BANDS"} << "no such folder: @missing";
    QTest::newRow("check, missing")
        << QStringList{"check", "@missing"} << "no such folder: @missing";
    QTest::newRow("dump, a file") << QStringList{"dump", "@file", "BANDS"} << "not a folder: @file";
    QTest::newRow("check, a file") << QStringList{"check", "@file"} << "not a folder: @file";
    QTest::newRow("create on a file") << QStringList{"create", "@file"} << "not a folder: @file";
    QTest::newRow("sample on a file") << QStringList{"sample", "@file"} << "not a folder: @file";
}

void TestCatalogueCommands::missingFolder()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString file = m_dir->filePath(QStringLiteral("plain.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a catalogue");
    // Closing writes out the buffered text before the tool looks at the file.
    f.close();
    const QString missing = m_dir->filePath(QStringLiteral("missing"));
    for (auto* list : {&args}) {
        list->replaceInStrings(QStringLiteral("@missing"), missing);
        list->replaceInStrings(QStringLiteral("@file"), file);
    }
    // The message quotes the path, so it needs the same replacements as the arguments.
    message.replace(QStringLiteral("@missing"), missing).replace(QStringLiteral("@file"), file);

    const Result r = runTool(args);
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());
    // Compared whole, unlike the messages for bad arguments: one line, with no usage text after
    // it.
    QCOMPARE(r.err, QStringLiteral("brellon-catalogue: ") + message + QLatin1Char('\n'));
    QVERIFY(!QFileInfo::exists(missing));
}

void TestCatalogueCommands::createMakesEmptyCatalogue()
{
    const QString folder = m_dir->filePath(QStringLiteral("new"));
    Result r = runTool({QStringLiteral("create"), folder});
    QCOMPARE(r.code, 0);
    QVERIFY(r.err.isEmpty());

    for (auto table : {sc::Bands, sc::Comps, sc::CompTrks, sc::Countrys}) {
        const QString name = QString::fromStdString(std::string(table));
        QVERIFY2(!tableFile(folder, name).isEmpty(), qPrintable(name));
        r = runTool({QStringLiteral("dump"), folder, name});
        QCOMPARE(r.code, 0);
        // An empty table still dumps its line of field names, in the order of the schema, and
        // nothing after it.
        QCOMPARE(r.out, fieldNames(table).join(QLatin1Char('\t')) + QLatin1Char('\n'));
        QVERIFY(r.err.isEmpty());
    }

    // An empty folder that already exists is fine too.
    const QString empty = m_dir->filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkdir(empty));
    QCOMPARE(runTool({QStringLiteral("create"), empty}).code, 0);

    // Table names keep their case; the extension is lower case, which LibreOffice lists; nothing
    // of the making is left behind.
    QCOMPARE(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({"BANDS.dbf", "COMPS.dbf", "COMPTRKS.dbf", "Countrys.dbf"}));

    r = runTool({QStringLiteral("check"), folder});
    QCOMPARE(r.code, 0);
    // Six lines: one for each of the four tables, one for the journal and the verdict.
    QCOMPARE(r.lines().size(), 6);
    for (const auto& table : {"BANDS", "COMPS", "COMPTRKS", "Countrys"})
        QVERIFY2(
            r.out.contains(QRegularExpression(
                QStringLiteral("^%1\\.dbf: sound, 0 records$").arg(QLatin1String(table)),
                QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption)),
            qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("\njournal: none\n")));
}

void TestCatalogueCommands::createRefusesExistingTables()
{
    const QString folder = makeSample(QStringLiteral("full"));
    QVERIFY(!folder.isEmpty());
    const auto before = snapshot(folder);
    Result r = runTool({QStringLiteral("create"), folder});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("brellon-catalogue: ") + folder +
                              QStringLiteral(" already holds the table ")),
             qPrintable(r.err));
    QCOMPARE(snapshot(folder), before);

    // One table of four is enough to refuse, and none of the others is made.
    const QString partial = m_dir->filePath(QStringLiteral("partial"));
    QVERIFY(QDir().mkdir(partial));
    // The copy gets a lower-case name, so create has to look for its tables without regard to
    // case. Otherwise it would make COMPTRKS.dbf beside comptrks.dbf where the file system tells
    // the two apart.
    QVERIFY(QFile::copy(tableFile(folder, QStringLiteral("COMPTRKS")),
                        partial + QStringLiteral("/comptrks.dbf")));
    const auto partialBefore = snapshot(partial);
    r = runTool({QStringLiteral("create"), partial});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("comptrks.dbf")), qPrintable(r.err));
    QCOMPARE(snapshot(partial), partialBefore);
}

void TestCatalogueCommands::createNeedsParentFolder()
{
    // Three levels are missing here, and create makes no more than the last level of a path. The
    // final test looks for "no", the topmost one, to show that no part of the path was made.
    const QString folder = m_dir->filePath(QStringLiteral("no/such/parent"));
    const Result r = runTool({QStringLiteral("create"), folder});
    QCOMPARE(r.code, 1);
    QVERIFY2(
        r.err.startsWith(QStringLiteral("brellon-catalogue: cannot create the folder ") + folder),
        qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("no"))));
}

// The tool runs as a process of its own, so the test itself needs no GUI application, just a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestCatalogueCommands)
#include "tst_cataloguecommands.moc"
