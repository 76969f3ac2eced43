// The brellon-catalogue executable, run as a user runs it.
#include "ReportFixture.h"
#include "ToolRun.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/FileSystem.h"
#include "store/Schema.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sc = store::schema;
using namespace toolrun;

// Runs the tool on catalogues in a temporary folder and judges it by exit code, output, error text
// and what is left on disk. The tests go by command: help and bad arguments, create, sample, dump,
// then check, also against files that are damaged or of the wrong kind. Many take a snapshot of
// the folder, run the tool and compare, so that a reading command that writes is caught. Three
// exit codes recur: 0 for done or sound, 1 for refused, failed or unsound, 2 for a badly written
// command.
class TestCatalogueTool : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void helpShowsUsage();
    void badArguments_data();
    void badArguments();
    void missingFolder_data();
    void missingFolder();

    void createMakesEmptyCatalogue();
    void createRefusesExistingTables();
    void createNeedsParentFolder();

    void sampleFillsEveryTable();
    void sampleIsDeterministic();
    void sampleRefusesExistingTables();
    void sampleSoundUnlessWithFaults();
    void largeSample();
    void largeSampleDuplicatesCountTheirRows();
    void largeSampleFindingsInRowOrder();
    void largeSampleArtistsOnNoRowInKeyOrder();

    void dumpInIndexOrder();
    void dumpKeepsSavedRowOrder();
    void dumpEscapesAndNumbers();
    void dumpUnknownNames_data();
    void dumpUnknownNames();
    void dumpDamagedTable_data();
    void dumpDamagedTable();

    void checkFindsDamage_data();
    void checkFindsDamage();
    void checkReportsJournal();
    void cpgDisagreementWarned();
    void hostileFolder_data();
    void hostileFolder();

    void checkRelationsReadsOnly();
    void checkRelationsNotesOnly();

private:
    QString makeSample(const QString& name, const QStringList& options = {});
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before each test function and each data row. Assigning the new folder destroys
// the one before it, and QTemporaryDir deletes its files then, so names such as "cat" can be used
// again.
void TestCatalogueTool::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Returns the folder's path, or an empty string if the tool failed. The tool's error text is
// logged here, because the callers check just that the path is not empty.
QString TestCatalogueTool::makeSample(const QString& name, const QStringList& options)
{
    const QString folder = m_dir->filePath(name);
    const Result r = runTool(QStringList{QStringLiteral("sample"), folder} + options);
    if (r.code != 0)
        qWarning("sample failed: %s", qPrintable(r.err));
    return r.code == 0 ? folder : QString();
}

// Help that was asked for goes to standard output with code 0; the usage goes to the error stream
// with code 2 when the arguments are wrong.
void TestCatalogueTool::helpShowsUsage()
{
    const Result r = runTool({QStringLiteral("help")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("usage: brellon-catalogue")));
    for (const char* command : {"create DIR", "sample DIR", "dump DIR TABLE",
                                "check DIR [--relations]", "report DIR KIND"})
        QVERIFY2(r.out.contains(QLatin1String(command)), command);
    QVERIFY(r.err.isEmpty());
}

// QtTest calls a _data function before init, when the row's temporary folder does not exist yet.
// "@" therefore stands for the folder and is filled in by the test. Messages are matched from
// their start, so a row may give just the first part.
void TestCatalogueTool::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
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
    // No --rows here: the number of rows that sample makes by default is enough to need an artist.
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

// All rows share one outcome: code 2, nothing on standard output, and on the error stream the
// message first and the usage with it.
void TestCatalogueTool::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString folder = m_dir->filePath(QStringLiteral("cat"));
    args.replaceInStrings(QStringLiteral("@"), folder);
    const Result r = runTool(args);
    QCOMPARE(r.code, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QStringLiteral("brellon-catalogue: ") + message), qPrintable(r.err));
    QVERIFY(r.err.contains(QStringLiteral("usage: brellon-catalogue")));
    // The sample and create rows would make this folder if the arguments were checked after the
    // work began.
    QVERIFY2(!QFileInfo::exists(folder), "bad arguments must not create anything");
}

// create and sample appear just with a file in the folder's place, since a folder that is missing
// is one they make themselves.
void TestCatalogueTool::missingFolder_data()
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

// The placeholders are replaced in the message as well as the arguments, because the tool repeats
// the path and the error text is compared whole.
void TestCatalogueTool::missingFolder()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString file = m_dir->filePath(QStringLiteral("plain.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a catalogue");
    f.close();
    const QString missing = m_dir->filePath(QStringLiteral("missing"));
    for (auto* list : {&args}) {
        list->replaceInStrings(QStringLiteral("@missing"), missing);
        list->replaceInStrings(QStringLiteral("@file"), file);
    }
    message.replace(QStringLiteral("@missing"), missing).replace(QStringLiteral("@file"), file);

    const Result r = runTool(args);
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());
    // An exact match, so no usage text may follow: the command was well written, its folder was
    // wrong.
    QCOMPARE(r.err, QStringLiteral("brellon-catalogue: ") + message + QLatin1Char('\n'));
    QVERIFY(!QFileInfo::exists(missing));
}

void TestCatalogueTool::createMakesEmptyCatalogue()
{
    const QString folder = m_dir->filePath(QStringLiteral("new"));
    // The folder does not exist yet but its parent does, which is as much as create can make up
    // for; see createNeedsParentFolder.
    Result r = runTool({QStringLiteral("create"), folder});
    QCOMPARE(r.code, 0);
    QVERIFY(r.err.isEmpty());

    // Each table must have a file and dump as a single line, its field names: a table without
    // records is not an error.
    for (auto table : {sc::Bands, sc::Comps, sc::CompTrks, sc::Countrys}) {
        const QString name = QString::fromStdString(std::string(table));
        QVERIFY2(!tableFile(folder, name).isEmpty(), qPrintable(name));
        r = runTool({QStringLiteral("dump"), folder, name});
        QCOMPARE(r.code, 0);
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

void TestCatalogueTool::createRefusesExistingTables()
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
    // Copied under a lower-case name, where create writes COMPTRKS.dbf: the clash must be seen
    // without regard to letter case, and the message must name the file as it stands on disk.
    QVERIFY(QFile::copy(tableFile(folder, QStringLiteral("COMPTRKS")),
                        partial + QStringLiteral("/comptrks.dbf")));
    const auto partialBefore = snapshot(partial);
    r = runTool({QStringLiteral("create"), partial});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("comptrks.dbf")), qPrintable(r.err));
    QCOMPARE(snapshot(partial), partialBefore);
}

// create makes the last folder of the path and no more. Two levels are missing above it here, and
// the last check looks for the topmost, so a partly made path would be found.
void TestCatalogueTool::createNeedsParentFolder()
{
    const QString folder = m_dir->filePath(QStringLiteral("no/such/parent"));
    const Result r = runTool({QStringLiteral("create"), folder});
    QCOMPARE(r.code, 1);
    QVERIFY2(
        r.err.startsWith(QStringLiteral("brellon-catalogue: cannot create the folder ") + folder),
        qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("no"))));
}

// Checks the sample from several sides: first through dump, line by line, then through the
// engine's own cursors, and at the end by the tool's check.
void TestCatalogueTool::sampleFillsEveryTable()
{
    const QString folder = makeSample(QStringLiteral("s"));
    QVERIFY(!folder.isEmpty());
    // Every index's order saved beside its table, so that no first window sorts one.
    QStringList caches;
    for (const store::IndexDef& index : store::schema::indexes())
        caches << QString::fromStdString(index.table + "." + index.name + ".bix");
    caches.sort();
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.bix")}, QDir::Files, QDir::Name), caches);

    struct Expect {
        std::string_view table;
        int records;
    };
    // 300 artists and 300 rows live: the deleted artist and the rows saved over do not count;
    // -1: some countries.
    for (const Expect& e : {Expect{sc::Bands, 300}, Expect{sc::Comps, 40},
                            Expect{sc::CompTrks, 300}, Expect{sc::Countrys, -1}}) {
        const QString name = QString::fromStdString(std::string(e.table));
        const Result r = runTool({QStringLiteral("dump"), folder, name});
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.isEmpty());
        const QStringList lines = r.lines();
        QCOMPARE(lines.value(0), fieldNames(e.table).join(QLatin1Char('\t')));
        if (e.records >= 0)
            QCOMPARE(lines.size() - 1, e.records);
        else
            QVERIFY(lines.size() > 2);
        // In BANDS, six fields mean five tabs on each line. Values with tabs in them must come out
        // escaped and empty fields must keep their place, or the count is off.
        for (const auto& line : lines)
            QCOMPARE(line.count(QLatin1Char('\t')), fieldNames(e.table).size() - 1);
    }

    // What the tracks window and the artist entry rely on, as a reader of the files sees it.
    auto db = store::Catalogue::open(folder.toStdString());
    auto countrys = db->openTable(sc::Countrys, store::OpenMode::ReadOnly);
    bool blankKey = false;
    for (; !countrys->eof(); countrys->moveNext())
        blankKey = blankKey || countrys->text(sc::countrys::CntryKey).empty();
    QVERIFY(blankKey);

    auto rows = db->openTable(sc::CompTrks, store::OpenMode::ReadOnly);
    auto comps = db->openTable(sc::Comps, store::OpenMode::ReadOnly);
    comps->setIndex(sc::comps::KeyIndex);
    // The sample has to show each of the four codes and no other; rows with an empty code are left
    // out of the set.
    std::set<std::string> codes;
    for (; !rows->eof(); rows->moveNext()) {
        for (auto f : {sc::comptrks::BandCol1, sc::comptrks::BandCol2})
            if (auto code = rows->text(std::string(f)); !code.empty())
                codes.insert(code);
        comps->seek(store::SeekOp::Equal, rows->text(sc::comptrks::CompKey));
        QVERIFY(!comps->noMatch());
    }
    QCOMPARE(codes, (std::set<std::string>{"&", "F", "R", "W"}));

    const Result check = runTool({QStringLiteral("check"), folder});
    QCOMPARE(check.code, 0);
    QVERIFY(check.out.endsWith(QStringLiteral("The catalogue is sound.\n")));
}

// Two folders from one seed are compared table by table, through dump, so the result does not
// depend on anything in the files that dump does not print. Seed 43 then has to give other
// artists, or the seed would be ignored.
void TestCatalogueTool::sampleIsDeterministic()
{
    const QString a =
        makeSample(QStringLiteral("a"), {QStringLiteral("--seed"), QStringLiteral("42")});
    const QString b =
        makeSample(QStringLiteral("b"), {QStringLiteral("--seed"), QStringLiteral("42")});
    const QString c =
        makeSample(QStringLiteral("c"), {QStringLiteral("--seed"), QStringLiteral("43")});
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
    for (const auto& table : {"BANDS", "COMPS", "COMPTRKS", "Countrys"}) {
        const QString t = QLatin1String(table);
        const Result ra = runTool({QStringLiteral("dump"), a, t});
        const Result rb = runTool({QStringLiteral("dump"), b, t});
        QCOMPARE(ra.code, 0);
        QCOMPARE(ra.out, rb.out);
    }
    QVERIFY(runTool({QStringLiteral("dump"), a, QStringLiteral("BANDS")}).out !=
            runTool({QStringLiteral("dump"), c, QStringLiteral("BANDS")}).out);
}

void TestCatalogueTool::sampleRefusesExistingTables()
{
    const QString folder = makeSample(QStringLiteral("twice"));
    QVERIFY(!folder.isEmpty());
    const auto before = snapshot(folder);
    const Result r =
        runTool({QStringLiteral("sample"), folder, QStringLiteral("--seed"), QStringLiteral("5")});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.startsWith(QStringLiteral("brellon-catalogue: ")));
    QCOMPARE(snapshot(folder), before);
}

// The sample is sound as made; --with-faults adds rows that name a deleted artist and rows whose
// compilation was deleted, which the relations check reports as errors.
void TestCatalogueTool::sampleSoundUnlessWithFaults()
{
    const QString sound = makeSample(QStringLiteral("sound"));
    QVERIFY(!sound.isEmpty());
    Result r = runTool({QStringLiteral("check"), sound, QStringLiteral("--relations")});
    QCOMPARE(r.code, 0);
    // The line break before "relations:" ties the match to the start of the summary line, and the
    // three zeros are the counts that make a check fail.
    QVERIFY2(r.out.contains(QStringLiteral("\nrelations: 0 rows name no compilation, 0 artist keys "
                                           "name no artist, 0 bad conjunctions,")),
             qPrintable(r.out));
    QVERIFY(!r.out.contains(QStringLiteral("error:")));

    const QString faulty = makeSample(QStringLiteral("faulty"), {QStringLiteral("--with-faults")});
    QVERIFY(!faulty.isEmpty());
    r = runTool({QStringLiteral("check"), faulty, QStringLiteral("--relations")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("\nrelations: 2 rows name no compilation, ")),
             qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("\"0000000005\" names no artist")));
    QVERIFY(r.out.endsWith(QStringLiteral("The catalogue is NOT sound.\n")));
    // The tables themselves are sound either way: only the relations are damaged.
    QCOMPARE(runTool({QStringLiteral("check"), faulty}).code, 0);

    r = runTool({QStringLiteral("sample"), m_dir->filePath(QStringLiteral("v")),
                 QStringLiteral("--with-faults=yes")});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.startsWith(QStringLiteral("brellon-catalogue: --with-faults takes no value\n")));
}

void TestCatalogueTool::largeSample()
{
    const QString folder = makeSample(QStringLiteral("large"),
                                      {QStringLiteral("--artists"), QStringLiteral("50000"),
                                       QStringLiteral("--compilations"), QStringLiteral("5000"),
                                       QStringLiteral("--rows"), QStringLiteral("50000")});
    QVERIFY(!folder.isEmpty());
    const Result r = runTool({QStringLiteral("check"), folder});
    QCOMPARE(r.code, 0);
    // The expression takes in the whole line, from table name to count; the case option is there
    // because the file is written with a lower-case extension.
    QVERIFY2(r.out.contains(QRegularExpression(
                 QStringLiteral("^BANDS\\.DBF: sound, 50000 records$"),
                 QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption)),
             qPrintable(r.out));
    QVERIFY(r.out.contains(QRegularExpression(
        QStringLiteral("^COMPTRKS\\.DBF: sound, 50000 records$"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption)));

    // Names stay unique without regard to case, as the program's name check keeps them.
    const Result dump = runTool({QStringLiteral("dump"), folder, QStringLiteral("BANDS"),
                                 QStringLiteral("--index"), QStringLiteral("bandsnam")});
    QCOMPARE(dump.code, 0);
    QStringList lines = dump.lines();
    QCOMPARE(lines.size(), 50001);
    QSet<QString> names;
    for (int i = 1; i < lines.size(); ++i)
        names.insert(lines[i].section(QLatin1Char('\t'), 1, 1).toLower());
    QCOMPARE(names.size(), 50000);
}

// In a table large enough for the check to find the possible duplicates beside its walk of the
// rows, each artist of a group counts the rows that name it by its key, a row once.
void TestCatalogueTool::largeSampleDuplicatesCountTheirRows()
{
    const QString folder = makeSample(QStringLiteral("alike"),
                                      {QStringLiteral("--artists"), QStringLiteral("40000"),
                                       QStringLiteral("--compilations"), QStringLiteral("4000"),
                                       QStringLiteral("--rows"), QStringLiteral("40000")});
    QVERIFY(!folder.isEmpty());
    const Result dump = runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPTRKS")});
    QCOMPARE(dump.code, 0);
    QHash<QString, int> rowsNaming;
    const QStringList lines = dump.lines();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        // Keys are gathered per row first: a row with the same artist in fields 1 and 3 must add
        // one, not two.
        QSet<QString> keys;
        for (const int field : {1, 3, 5})
            if (!cells.value(field).trimmed().isEmpty())
                keys.insert(cells[field].trimmed());
        for (const QString& key : keys)
            ++rowsNaming[key];
    }
    const Result r = runTool({QStringLiteral("check"), folder, QStringLiteral("--relations")});
    QCOMPARE(r.code, 0);
    const QRegularExpression artist(
        QStringLiteral("artist \"([^\"]+)\" \"[^\"]*\" \\((\\d+) rows?\\)"));
    int groups = 0, named = 0;
    for (const QString& line : r.lines()) {
        if (!line.startsWith(QStringLiteral("  note: possible duplicates: ")))
            continue;
        ++groups;
        for (auto it = artist.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            // An artist that no row names is missing from the hash, and value then gives 0, the
            // number the note must show.
            QVERIFY2(m.captured(2).toInt() == rowsNaming.value(m.captured(1)), qPrintable(line));
            named += m.captured(2).toInt() > 0 ? 1 : 0;
        }
    }
    QVERIFY2(groups > 20 && named > 20, qPrintable(r.out.right(400)));
}

// In a table large enough for the check to look its rows up on a few threads, the findings
// still come in the rows' key order, numbered within their compilations as the rows stand in
// the index, and a compilation's rows stay one group however they fall among the threads.
void TestCatalogueTool::largeSampleFindingsInRowOrder()
{
    const QString folder = makeSample(QStringLiteral("faults"),
                                      {QStringLiteral("--artists"), QStringLiteral("40000"),
                                       QStringLiteral("--compilations"), QStringLiteral("4000"),
                                       QStringLiteral("--rows"), QStringLiteral("40000"),
                                       QStringLiteral("--with-faults")});
    QVERIFY(!folder.isEmpty());
    const auto table = [&](const QString& name, const QStringList& more = {}) {
        const Result r = runTool(QStringList{QStringLiteral("dump"), folder, name} + more);
        QStringList lines = r.lines();
        if (!lines.isEmpty())
            lines.removeFirst(); // the field names
        return lines;
    };
    // Keys of live artists. dump leaves deleted records out, so a deleted artist's key is not
    // found here and becomes an expected finding.
    QSet<QString> artists;
    for (const QString& line : table(QStringLiteral("BANDS")))
        artists.insert(line.section(QLatin1Char('\t'), 0, 0));
    QHash<QString, QString> compilations;
    for (const QString& line : table(QStringLiteral("COMPS")))
        compilations.insert(line.section(QLatin1Char('\t'), 0, 0),
                            line.section(QLatin1Char('\t'), 1, 1));
    // The findings of keys that name no artist, as the rows in key order say them.
    QStringList want;
    QString group;
    int row = 0;
    for (const QString& line : table(QStringLiteral("COMPTRKS"),
                                     {QStringLiteral("--index"), QStringLiteral("COMPTKEY")})) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        // Counts on while the key stays the same and starts again at 1 when it changes; this works
        // because the index keeps a compilation's rows together.
        row = cells[0] == group ? row + 1 : 1;
        group = cells[0];
        const QString where =
            compilations.contains(group)
                ? QStringLiteral("compilation \"%1\" \"%2\"").arg(group, compilations.value(group))
                : QStringLiteral("compilation key \"%1\"").arg(group);
        for (int p = 0; p < 3; ++p) {
            const QString key = cells.value(1 + 2 * p);
            if (!key.isEmpty() && !artists.contains(key))
                want << QStringLiteral("  error: %1, row %2: BANDKEY%3 \"%4\" names no artist")
                            .arg(where)
                            .arg(row)
                            .arg(p + 1)
                            .arg(key);
        }
    }
    QVERIFY(want.size() > 20);
    const Result r = runTool({QStringLiteral("check"), folder, QStringLiteral("--relations")});
    QCOMPARE(r.code, 1);
    QStringList got;
    for (const QString& line : r.lines())
        if (line.contains(QStringLiteral(" names no artist")))
            got << line;
    QCOMPARE(got, want);
    QVERIFY2(r.out.contains(QStringLiteral(", 0 compilations whose totals disagree (note), ")),
             qPrintable(r.out.right(400)));
}

// Enough artists on no row for the check to make their notes on a few threads: the notes still
// come in the artists' key order, each once.
void TestCatalogueTool::largeSampleArtistsOnNoRowInKeyOrder()
{
    // The figures leave at least half the artists unused: 10000 rows with three artist fields name
    // at most 30000 of 60000.
    const QString folder = makeSample(QStringLiteral("unused"),
                                      {QStringLiteral("--artists"), QStringLiteral("60000"),
                                       QStringLiteral("--compilations"), QStringLiteral("1000"),
                                       QStringLiteral("--rows"), QStringLiteral("10000")});
    QVERIFY(!folder.isEmpty());
    const auto table = [&](const QStringList& args) {
        QStringList lines = runTool(QStringList{QStringLiteral("dump"), folder} + args).lines();
        if (!lines.isEmpty())
            lines.removeFirst(); // the field names
        return lines;
    };
    // Built from the rows, so an artist is expected in the notes exactly when its key is in none
    // of the three fields.
    QSet<QString> named;
    for (const QString& line : table({QStringLiteral("COMPTRKS")})) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        for (const int field : {1, 3, 5})
            named.insert(cells.value(field));
    }
    QStringList want;
    for (const QString& line :
         table({QStringLiteral("BANDS"), QStringLiteral("--index"), QStringLiteral("BANDSKEY")})) {
        const QString key = line.section(QLatin1Char('\t'), 0, 0);
        if (!named.contains(key))
            want << QStringLiteral("  note: artist \"%1\" \"%2\" is on no row")
                        .arg(key, line.section(QLatin1Char('\t'), 1, 1));
    }
    QVERIFY(want.size() > 40000);
    const Result r = runTool({QStringLiteral("check"), folder, QStringLiteral("--relations")});
    QCOMPARE(r.code, 0);
    QStringList got;
    for (const QString& line : r.lines())
        if (line.endsWith(QStringLiteral("\" is on no row")))
            got << line;
    QCOMPARE(got, want);
}

// The three runs also cover spelling: table and index names in other letter case, and --index with
// its value as a separate argument or after an equals sign.
void TestCatalogueTool::dumpInIndexOrder()
{
    const QString folder = makeSample(QStringLiteral("order"));
    QVERIFY(!folder.isEmpty());
    const Result plain = runTool({QStringLiteral("dump"), folder, QStringLiteral("BANDS")});
    const Result byName = runTool({QStringLiteral("dump"), folder, QStringLiteral("bands"),
                                   QStringLiteral("--index"), QStringLiteral("BandsNam")});
    const Result byKey = runTool({QStringLiteral("dump"), folder, QStringLiteral("BANDS"),
                                  QStringLiteral("--index=BANDSKEY")});
    QCOMPARE(plain.code, 0);
    QCOMPARE(byName.code, 0);
    QCOMPARE(byKey.code, 0);

    // The same records in each order, and only the live ones.
    QStringList p = plain.lines(), n = byName.lines(), k = byKey.lines();
    QCOMPARE(n.first(), p.first());
    QStringList sortedP = p, sortedN = n, sortedK = k;
    sortedP.sort();
    sortedN.sort();
    sortedK.sort();
    QCOMPARE(sortedN, sortedP);
    QCOMPARE(sortedK, sortedP);
    // The line break and the tab pin the key to the first field, so a link to that artist in
    // another record does not count.
    QVERIFY(!plain.out.contains(QStringLiteral("\n0000000005\t"))); // the deleted artist

    // Keys in the plain order of their characters, names without regard to letter case.
    for (int i = 2; i < k.size(); ++i)
        QVERIFY(k[i - 1].section(QLatin1Char('\t'), 0, 0) < k[i].section(QLatin1Char('\t'), 0, 0));
    bool mixedCase = false;
    for (int i = 2; i < n.size(); ++i) {
        const QString a = n[i - 1].section(QLatin1Char('\t'), 1, 1);
        const QString b = n[i].section(QLatin1Char('\t'), 1, 1);
        // Reads the first character, so the names must not be empty. One pair that starts in
        // different cases shows that the order was really tested across cases.
        mixedCase = mixedCase || (a[0].isLower() != b[0].isLower());
        // Only plain letters have one agreed order; accented ones follow the table's code page.
        if (a.toLatin1() == a.toUtf8() && b.toLatin1() == b.toUtf8())
            QVERIFY2(a.compare(b, Qt::CaseInsensitive) <= 0, qPrintable(a + " / " + b));
    }
    QVERIFY(mixedCase);
}

void TestCatalogueTool::dumpKeepsSavedRowOrder()
{
    const QString folder = makeSample(QStringLiteral("rows"));
    QVERIFY(!folder.isEmpty());
    const Result plain = runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPTRKS")});
    const Result byKey = runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPTRKS"),
                                  QStringLiteral("--index"), QStringLiteral("Comptkey")});
    QCOMPARE(plain.code, 0);
    QCOMPARE(byKey.code, 0);
    const QStringList p = plain.lines().mid(1), k = byKey.lines().mid(1);
    QCOMPARE(k.size(), p.size());

    // Grouped by compilation, each group in the order its rows were written.
    QMap<QString, QStringList> written;
    // Rows of one compilation are appended in dump order, and QMap hands the compilations back in
    // ascending key order. So rows B1, A1, B2 are expected as A1, B1, B2.
    for (const auto& line : p)
        written[line.section(QLatin1Char('\t'), 0, 0)] << line;
    QStringList expected;
    for (auto it = written.begin(); it != written.end(); ++it)
        expected += it.value();
    QCOMPARE(k, expected);
}

void TestCatalogueTool::dumpEscapesAndNumbers()
{
    const QString folder = m_dir->filePath(QStringLiteral("esc"));
    QCOMPARE(runTool({QStringLiteral("create"), folder}).code, 0);
    {
        auto db = store::Catalogue::open(folder.toStdString());
        auto bands = db->openTable(sc::Bands);
        bands->addNew();
        bands->setField("BANDKEY", store::Value("0000000000"));
        bands->setField("BANDNAME", store::Value("Tab\there"));
        // Holds a carriage return, a line feed, backslashes, and at the end a backslash and an n.
        // Doubling backslashes keeps that pair apart from an escaped line feed when the dump is
        // read back.
        bands->setField("BANDDTLS", store::Value("Vocals\r\nC:\\Band\\n"));
        bands->update();
        auto comps = db->openTable(sc::Comps);
        comps->addNew();
        comps->setField("COMPKEY", store::Value("SH94"));
        comps->setField("COMPNAME", store::Value("Summer Hits '94"));
        comps->setField("COMPTRACKS", store::Value(18));
        comps->setField("COMPYEAR", store::Value(1994));
        comps->update(); // COMPBANDS left unset: a null number
    }
    Result r = runTool({QStringLiteral("dump"), folder, QStringLiteral("BANDS")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("BANDKEY\tBANDNAME\tBANDDTLS\tBANDCNTRY\tLINK1KEY\tLINK1DTLS\n"
                                   "0000000000\tTab\\there\tVocals\\r\\nC:\\\\Band\\\\n\t\t\t\n"));
    r = runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPS")});
    QCOMPARE(r.code, 0);
    // The values 18 and 1994 are written plainly, without padding or decimals, and fields that
    // were not set are empty rather than 0.
    QCOMPARE(r.lines().value(1), QStringLiteral("SH94\tSummer Hits '94\t\t\t18\t\t1994\t\t"));
}

void TestCatalogueTool::dumpUnknownNames_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("table") << QStringList{"NOSUCH"} << "NOSUCH";
    QTest::newRow("index") << QStringList{"BANDS", "--index", "BANDSXYZ"} << "BANDSXYZ";
    // COMPSKEY is asked for on BANDS: an index is looked for among those of its own table, so it
    // counts as unknown.
    QTest::newRow("index of another table")
        << QStringList{"BANDS", "--index", "COMPSKEY"} << "COMPSKEY";
}

// The table and index are settled before output starts: on an error not even the field names may
// have been printed. The error has to quote the name that was not found.
void TestCatalogueTool::dumpUnknownNames()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const QString folder = m_dir->filePath(QStringLiteral("u"));
    QCOMPARE(runTool({QStringLiteral("create"), folder}).code, 0);
    const Result r = runTool(QStringList{QStringLiteral("dump"), folder} + args);
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QStringLiteral("brellon-catalogue: ")) && r.err.contains(mentions),
             qPrintable(r.err));
}

// The second column is read by the test as well as by people: its wording decides which checks are
// made, so it cannot be reworded alone.
void TestCatalogueTool::dumpDamagedTable_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("readable"); // which records are still read
    QTest::newRow("torn last record") << "torn"
                                      << "all but the last";
    QTest::newRow("not a table") << "garbage"
                                 << "none: an error";
    QTest::newRow("counted short") << "count-short"
                                   << "the first 200 at most";
}

// A table of the sample with its COMPTRKS file damaged in one way.
static void damage(const QString& file, const QString& how)
{
    // The checks in here return from this function and not from the test that called it, so
    // callers ask QTest::currentTestFailed before they go on.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    if (how == QLatin1String("torn")) {
        // Twenty bytes take the end marker and the tail of the last record, so that record alone
        // is incomplete.
        QVERIFY(f.resize(f.size() - 20));
    } else if (how == QLatin1String("garbage")) {
        // What remains is 7 bytes, less than the 32 of a dBASE header.
        QVERIFY(f.resize(0));
        f.write("garbage");
    } else if (how == QLatin1String("count-short")) {
        // The header counts fewer records than the file holds.
        QVERIFY(f.seek(4));
        // A dBASE header keeps its record count in bytes 4 to 7, lowest first, so this says 200
        // while the sample has at least 300 rows. The cast is needed because 200 does not fit a
        // signed char in a braced list.
        const char count[4] = {char(200), 0, 0, 0};
        f.write(count, 4);
    } else if (how == QLatin1String("count-beyond")) {
        QVERIFY(f.seek(4));
        // Lowest byte first: 0x10 is 16 and 0x27 is 39, and 16 + 39 * 256 = 10000, far above the
        // rows in the file.
        const char count[4] = {char(0x10), char(0x27), 0, 0}; // 10000
        f.write(count, 4);
    } else if (how == QLatin1String("no end marker")) {
        // The end marker is the last single byte, so the records stay complete.
        QVERIFY(f.resize(f.size() - 1));
    } else {
        // A misspelt name in a data row fails here instead of testing an undamaged table.
        QFAIL("unknown damage");
    }
}

// Reads COMPTRKS before and after the damage and compares: the first dump is the measure of what
// the second may show.
void TestCatalogueTool::dumpDamagedTable()
{
    QFETCH(QString, damage);
    QFETCH(QString, readable);
    const QString folder = makeSample(QStringLiteral("dmg"));
    QVERIFY(!folder.isEmpty());
    const QStringList whole =
        runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPTRKS")}).lines();
    ::damage(tableFile(folder, QStringLiteral("COMPTRKS")), damage);
    if (QTest::currentTestFailed())
        return;

    const Result r = runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPTRKS")});
    if (readable.startsWith(QLatin1String("none"))) {
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(QStringLiteral("brellon-catalogue: ")) &&
                     r.err.contains(QStringLiteral("COMPTRKS"), Qt::CaseInsensitive),
                 qPrintable(r.err));
        return;
    }
    // Readable records with a warning that names the file; never silence.
    QCOMPARE(r.code, 0);
    const QStringList lines = r.lines();
    if (readable == QLatin1String("all but the last")) {
        QCOMPARE(lines, whole.mid(0, whole.size() - 1));
    } else {
        // Records the header does not count are left out; what is read is read unchanged.
        QVERIFY(lines.size() > 1 && lines.size() <= 201);
        // The limit of 201 lines is the field names and the 200 records the header now counts;
        // deleted records among them make it fewer. A line that was misread would not be found in
        // the first dump, while the field names are in both.
        for (const auto& line : lines)
            QVERIFY2(whole.contains(line), qPrintable(line));
    }
    QVERIFY2(r.err.startsWith(QStringLiteral("brellon-catalogue: warning: COMPTRKS"),
                              Qt::CaseInsensitive),
             qPrintable(r.err));
    // The other tables are not concerned.
    const Result bands = runTool({QStringLiteral("dump"), folder, QStringLiteral("BANDS")});
    QCOMPARE(bands.code, 0);
    QVERIFY(bands.err.isEmpty());
}

// Adds two cases to those of dump: a count beyond the file, and a missing end marker, the one
// damage that must still pass as sound.
void TestCatalogueTool::checkFindsDamage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("sound");
    QTest::newRow("torn last record") << "torn" << false;
    QTest::newRow("not a table") << "garbage" << false;
    QTest::newRow("counted short") << "count-short" << false;
    QTest::newRow("counted beyond the file") << "count-beyond" << false;
    // Some dBASE writers leave the end marker out; the table is still whole.
    QTest::newRow("no end marker") << "no end marker" << true;
}

// Runs check on one damaged table and expects the fault to be laid to that table alone, with a
// reason, while the other three are still reported as sound.
void TestCatalogueTool::checkFindsDamage()
{
    QFETCH(QString, damage);
    QFETCH(bool, sound);
    const QString folder = makeSample(QStringLiteral("chk"));
    QVERIFY(!folder.isEmpty());
    const QString file = tableFile(folder, QStringLiteral("COMPTRKS"));
    ::damage(file, damage);
    if (QTest::currentTestFailed())
        return;
    // Taken after the damage and before the check, so the comparison at the end shows that check
    // repairs nothing.
    const auto before = snapshot(folder);

    const Result r = runTool({QStringLiteral("check"), folder});
    QCOMPARE(r.code, sound ? 0 : 1);
    const QString name = QFileInfo(file).fileName();
    const QStringList lines = r.lines();
    // indexOf with an expression matches whole lines, hence the ": .*" at the end; the name is
    // escaped so that its dot means a dot.
    const qsizetype at = lines.indexOf(
        QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(": .*")));
    QVERIFY2(at >= 0, qPrintable(r.out));
    if (sound) {
        QVERIFY(lines[at].startsWith(name + QStringLiteral(": sound")));
        QVERIFY(r.out.endsWith(QStringLiteral("The catalogue is sound.\n")));
    } else {
        QVERIFY(lines[at].startsWith(name + QStringLiteral(": NOT SOUND")));
        // The line after the verdict is its indented reason. value gives an empty string if there
        // is no such line, and the check then fails.
        QVERIFY2(lines.value(at + 1).startsWith(QStringLiteral("  ")),
                 qPrintable(r.out)); // the reason
        QVERIFY(r.out.endsWith(QStringLiteral("The catalogue is NOT sound.\n")));
    }
    for (const auto& other : {"BANDS", "COMPS", "Countrys"})
        QVERIFY2(
            r.out.contains(QRegularExpression(
                QStringLiteral("^%1\\.dbf: sound, \\d+ records$").arg(QLatin1String(other)),
                QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption)),
            qPrintable(r.out));
    QCOMPARE(snapshot(folder), before);
}

// A child process starts a change to BANDS and dies in the middle of it. The journal it leaves is
// then seen by check, which must touch nothing, and by dump, whose open rolls the change back.
// Last comes a file with the journal's name that is no journal.
void TestCatalogueTool::checkReportsJournal()
{
    const QString folder = makeSample(QStringLiteral("jnl"));
    QVERIFY(!folder.isEmpty());
    QString firstName;
    {
        // Remembers the first artist's name, the value that the rollback has to bring back. The
        // block closes the catalogue before the fork, so the child does not inherit it open.
        auto db = store::Catalogue::open(folder.toStdString());
        firstName = QString::fromStdString(db->openTable("BANDS")->text("BANDNAME"));
    }

    // A writer that dies half-way through a commit leaves its journal behind.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child must not return into QtTest, where it would run the remaining tests a second time.
    // Exceptions are caught, and _exit ends it without running the test object's destructor, so it
    // does not delete the temporary folder it shares with the parent.
    if (child == 0) {
        try {
            auto fs = std::make_shared<CrashingFileSystem>("BANDS.DBF");
            store::Catalogue::Options options;
            options.fileSystem = fs;
            auto db = store::Catalogue::open(folder.toStdString(), options);
            auto bands = db->openTable("BANDS");
            // Armed just before the edit, so that opening the catalogue and the table cannot set
            // the crash off.
            fs->armed = true;
            bands->edit();
            bands->setField("BANDNAME", store::Value("Half Written"));
            bands->update();
        } catch (...) {
        }
        ::_exit(3);
    }
    int status = 0;
    // Waits for the child to be gone, so the files are final and nothing in it still has them
    // open.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // Code 3 would mean that the child reached its last line, by an exception or because the
    // update went through; 0 is the code of the crash.
    QCOMPARE(WEXITSTATUS(status), 0); // it died in the table write, not before

    const auto before = snapshot(folder);
    Result r = runTool({QStringLiteral("check"), folder});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("\njournal: hot")), qPrintable(r.out));
    QCOMPARE(snapshot(folder), before); // the check plays nothing back
    // Nor does the relations check, which would need the rolled-back tables.
    r = runTool({QStringLiteral("check"), folder, QStringLiteral("--relations")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("\nrelations:\n  not checked: a journal awaits")),
             qPrintable(r.out));
    QCOMPARE(snapshot(folder), before);

    // The next open rolls the write back; then the catalogue is sound again.
    r = runTool({QStringLiteral("dump"), folder, QStringLiteral("BANDS")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.lines().value(1).section(QLatin1Char('\t'), 1, 1), firstName);
    r = runTool({QStringLiteral("check"), folder});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("\njournal: none\n")));

    // A journal that is only garbage is reported, and left for the engine to remove.
    {
        QFile junk(folder + QStringLiteral("/brellon.jnl"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a journal at all");
    }
    const auto withJunk = snapshot(folder);
    r = runTool({QStringLiteral("check"), folder});
    QVERIFY2(r.out.contains(QStringLiteral("\njournal: torn")), qPrintable(r.out));
    QCOMPARE(snapshot(folder), withJunk);
}

// A leftover .cpg naming another code page than the language byte: the .cpg wins, and check and
// dump say so.
void TestCatalogueTool::cpgDisagreementWarned()
{
    const QString folder = makeSample(QStringLiteral("cpg"));
    QVERIFY(!folder.isEmpty());
    {
        // The .cpg file goes by the table's name, so it speaks for BANDS alone; the other tables
        // keep their language byte.
        QFile cpg(folder + QStringLiteral("/BANDS.cpg"));
        QVERIFY(cpg.open(QIODevice::WriteOnly));
        cpg.write("UTF-8\n");
    }
    const QString warning = QStringLiteral(
        "BANDS.dbf: the language byte says Windows-1252 but the .cpg file beside it says UTF-8");
    // The sample's names are Windows-1252 bytes, which read as UTF-8 are no text: not sound.
    Result r = runTool({QStringLiteral("check"), folder});
    // What fails the check is the text: accented letters are single bytes above 0x7F in
    // Windows-1252, and such a byte standing alone is not valid UTF-8.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("  warning: ") + warning), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("holds bytes that are not UTF-8")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("The catalogue is NOT sound.")), qPrintable(r.out));
    r = runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPS")});
    QCOMPARE(r.code, 0);
    QVERIFY2(!r.err.contains(warning), qPrintable(r.err)); // BANDS was not read
    r = runTool({QStringLiteral("dump"), folder, QStringLiteral("BANDS")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(QStringLiteral("warning: ") + warning), qPrintable(r.err));
}

// Each row tells how the commands take one kind of damage: dump fails with dumpError or succeeds
// with dumpWarning, check finds checkFile not sound for checkReason, and create and report are
// tried only where a column asks for them. An empty warning is found in any text, so it asks for
// nothing.
void TestCatalogueTool::hostileFolder_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("dumpError"); // empty: dump succeeds
    QTest::addColumn<QString>("dumpWarning");
    QTest::addColumn<QString>("checkFile"); // what check finds NOT SOUND; empty: it is sound
    QTest::addColumn<QString>("checkReason");
    QTest::addColumn<QString>("createError"); // empty: create is not tried
    QTest::addColumn<int>("reportCode");      // -1: no report is written
    QTest::addColumn<QString>("reportText");  // part of what it says
    // Gives the last three columns their defaults, so that rows which try neither create nor
    // report can leave them out; QtTest wants a value for each column.
    const auto row = [](const char* name, const char* damage, const QString& dumpError,
                        const QString& dumpWarning, const QString& checkFile,
                        const QString& checkReason, const QString& createError = {},
                        int reportCode = -1, const QString& reportText = {}) {
        QTest::newRow(name) << QString::fromLatin1(damage) << dumpError << dumpWarning << checkFile
                            << checkReason << createError << reportCode << reportText;
    };
    const QString comps = QStringLiteral("COMPS.dbf");
    row("COMPYEAR's type damaged into L", "type", "",
        "warning: COMPS.dbf: the field COMPYEAR is L, 4 wide where the catalogue needs N, 4 wide",
        comps, "the field COMPYEAR is L, 4 wide");
    // The text is four characters, as wide as the field, and a reader that took hexadecimal would
    // accept it as 26. It has to become null, with a warning.
    row("a year that is no number", "nan", "",
        "warning: COMPS.dbf: record 1, field COMPYEAR: \"0x1A\" is not a number; read as null",
        comps, "\"0x1A\" is not a number");
    // An ordinary open of a named pipe for reading waits for a writer, and here none will come:
    // the tool must refuse rather than hang.
    row("a FIFO named like the table", "fifo", "COMPS.dbf\": it is not a regular file", "", comps,
        "it is not a regular file");
    // The engine's own names, held by something it never made: never followed, never read.
    const QString readyLink =
        ".brellon-ready\": it is a symbolic link where the catalogue keeps "
        "the tables of a creation, and it is never followed. Remove the link.";
    row("a link named like a creation's finished tables", "ready link", readyLink, "",
        ".brellon-ready",
        "it is a symbolic link where the catalogue keeps the tables of a creation, and it is never "
        "followed: remove it",
        readyLink);
    row("a file named like a creation's finished tables", "ready file",
        ".brellon-ready\": it is not a folder", "", ".brellon-ready",
        "it is a file where the catalogue keeps the tables of a creation",
        ".brellon-ready\": it is not a folder");
    // Unlike the finished tables above, this name does not stop dump; check reports it and create
    // refuses.
    row("a link named like a creation's new tables", "new link", "", "", ".brellon-new",
        "it is a symbolic link where the catalogue keeps the tables",
        ".brellon-new\": it is a symbolic link");
    const QString log = QStringLiteral("brellon.chg");
    const QString logReason =
        " where the catalogue keeps its change log; changes are saved "
        "without the log, and other programs read the tables whole: remove it";
    // The log rows leave dumpError empty: a log that cannot be used costs no reader its tables,
    // but check still reports it.
    row("a folder named like the change log", "log folder", "", "", log,
        "it is a folder" + logReason);
    row("a link named like the change log", "log link", "", "", log,
        "it is a symbolic link" + logReason);
    row("a FIFO named like the change log", "log fifo", "", "", log,
        "it is not a regular file" + logReason);
    row("a link named like the change log's temporary file", "log temp link", "", "", log + ".tmp",
        "it is a symbolic link" + logReason);
    // The report's default place: a pipe there would block for ever; a link is replaced.
    row("a FIFO at the report's default name", "report fifo", "", "", "", "", "", 1,
        ": it is not a regular file; remove it\n");
    row("a link at the report's default name", "report link", "", "", "", "", "", 0,
        "Wrote the compilations report to ");
    // The name "=1+1" would be worked out as a formula by a spreadsheet, so the CSV has to put an
    // apostrophe before it. The line break in front shows that the name begins its line.
    row("a compilation named like a spreadsheet formula", "report formula", "", "", "", "", "", 0,
        "\r\n'=1+1,FORMULA,");
}

// Each damage on a sample catalogue: dump reads or refuses it, check names it, and neither (nor
// create, nor a report) changes a file of the catalogue's, or one of the user's outside it.
void TestCatalogueTool::hostileFolder()
{
    // Works in stages: lay out the user's files, damage the catalogue, take snapshots, then run
    // dump, check, create and report and compare. The snapshots come after the damage and before
    // the first run; the report comes after the catalogue's own comparison, because it adds a file
    // there.
    QFETCH(QString, damage);
    QFETCH(QString, dumpError);
    QFETCH(QString, dumpWarning);
    QFETCH(QString, checkFile);
    QFETCH(QString, checkReason);
    QFETCH(QString, createError);
    QFETCH(int, reportCode);
    QFETCH(QString, reportText);
    const QString folder = makeSample(QStringLiteral("hostile"));
    QVERIFY(!folder.isEmpty());
    // Stands for folders that are the user's own, as targets of the links. BANDS.dbf is among them
    // so that a followed link would lead to something with a table's name.
    const QString victims = m_dir->filePath(QStringLiteral("victims"));
    QVERIFY(QDir().mkpath(victims + QStringLiteral("/inner")));
    for (const QString& name : {QStringLiteral("notes.txt"), QStringLiteral("BANDS.dbf"),
                                QStringLiteral("inner/more.txt")}) {
        QFile v(victims + QLatin1Char('/') + name);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("the user's own " + name.toUtf8());
    }
    const auto victimsBefore = tree(victims);
    const QString comps = tableFile(folder, QStringLiteral("COMPS"));
    QFile f(comps);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray b = f.readAll();
    // Bytes 8 and 9 of a dBASE header give its length, lowest byte first. The casts stop a byte
    // above 0x7F from turning negative. With 0x41 and 0x01 the result is 65 + 256 = 321, the
    // header of nine fields: 32 + 9 * 32 + 1.
    const int hl = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
    // year becomes the place of COMPYEAR's descriptor in the header, offset the place of its value
    // in a record. offset starts at 1 because each dBASE record begins with a one-byte deletion
    // mark.
    int year = -1, offset = 1;
    // Field descriptors are 32 bytes each and follow the 32 bytes of the main header. For a length
    // of 321 the last one read is at 288; the closing byte at 320 is left out, since 320 + 32 is
    // more than 321.
    for (int d = 32; d + 32 <= hl; d += 32) {
        // Nine bytes take in the zero after the eight letters, so a longer name that begins the
        // same way does not match. Fields before it add their width, byte 16 of the descriptor, to
        // offset.
        if (b.mid(d, 9) == QByteArray("COMPYEAR\0", 9))
            year = d;
        else if (year < 0)
            offset += static_cast<unsigned char>(b[d + 16]);
    }
    QVERIFY(year > 0);
    // Byte 11 of a descriptor is the field's type. The other damage overwrites four bytes of the
    // first record's COMPYEAR with four, so nothing after them moves.
    if (damage == QLatin1String("type"))
        b[year + 11] = 'L';
    else if (damage == QLatin1String("nan"))
        b.replace(hl + offset, 4, "0x1A");
    QVERIFY(f.seek(0));
    f.write(b);
    f.close();
    if (damage == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(comps));
        QCOMPARE(::mkfifo(comps.toLocal8Bit().constData(), 0644), 0);
    }
    // The name the tool gives a compilations report by default carries the day, so it is worked
    // out here to put something in its place first.
    const QString report = folder + QStringLiteral("/reports/compilations-") +
                           QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".csv");
    // Made beforehand, because an entry at the report's name has to be inside it before the tool
    // runs.
    if (damage.startsWith(QLatin1String("report")))
        QVERIFY(QDir().mkdir(folder + QStringLiteral("/reports")));
    // The hostile entry, in the catalogue and in a folder that create is asked to fill.
    const QString fresh = m_dir->filePath(QStringLiteral("fresh"));
    QVERIFY(QDir().mkdir(fresh));
    // The same entry goes into an empty folder as well, where create can meet it without first
    // being stopped by existing tables.
    for (const QString& in : {folder, fresh}) {
        // Gives the path and clears a file that already has the name, since neither a link, a
        // folder nor a pipe can be made over one.
        const auto at = [&](const char* name) {
            QFile::remove(in + QLatin1Char('/') + name); // the change log a sample leaves
            return in + QLatin1Char('/') + name;
        };
        if (damage == QLatin1String("ready link"))
            QVERIFY(QFile::link(victims, at(".brellon-ready")));
        else if (damage == QLatin1String("ready file"))
            QVERIFY(QFile(at(".brellon-ready")).open(QIODevice::WriteOnly));
        else if (damage == QLatin1String("new link"))
            QVERIFY(QFile::link(victims, at(".brellon-new")));
        else if (damage == QLatin1String("log folder"))
            QVERIFY(QDir().mkdir(at("brellon.chg")));
        else if (damage == QLatin1String("log link"))
            QVERIFY(QFile::link(victims + QStringLiteral("/notes.txt"), at("brellon.chg")));
        else if (damage == QLatin1String("log fifo"))
            QCOMPARE(::mkfifo(at("brellon.chg").toLocal8Bit().constData(), 0644), 0);
        else if (damage == QLatin1String("log temp link"))
            QVERIFY(QFile::link(victims + QStringLiteral("/notes.txt"), at("brellon.chg.tmp")));
    }
    if (damage == QLatin1String("report fifo"))
        QCOMPARE(::mkfifo(report.toLocal8Bit().constData(), 0644), 0);
    else if (damage == QLatin1String("report link"))
        QVERIFY(QFile::link(victims + QStringLiteral("/notes.txt"), report));
    else if (damage == QLatin1String("report formula")) {
        auto db = store::Catalogue::open(folder.toStdString());
        auto c = db->openTable(sc::Comps);
        c->addNew();
        c->setField(sc::comps::CompKey, "FORMULA");
        c->setField(sc::comps::CompName, "=1+1");
        c->update();
    }
    const auto before = snapshot(folder);
    const auto freshBefore = tree(fresh);

    const Result dump = runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPS")});
    if (dumpError.isEmpty()) {
        QCOMPARE(dump.code, 0);
        QVERIFY2(dump.err.contains(dumpWarning), qPrintable(dump.err));
    } else {
        QCOMPARE(dump.code, 1);
        QVERIFY2(dump.err.contains(dumpError), qPrintable(dump.err));
    }
    const Result check = runTool({QStringLiteral("check"), folder});
    if (checkFile.isEmpty()) {
        QCOMPARE(check.code, 0);
        QVERIFY2(check.out.contains(QStringLiteral("The catalogue is sound.")),
                 qPrintable(check.out));
    } else {
        QCOMPARE(check.code, 1);
        QVERIFY2(check.out.contains(checkFile + QStringLiteral(": NOT SOUND")),
                 qPrintable(check.out));
        QVERIFY2(check.out.contains(checkReason), qPrintable(check.out));
        QVERIFY2(check.out.contains(QStringLiteral("The catalogue is NOT sound.")),
                 qPrintable(check.out));
    }
    // Compared before create and report run: the report will write into the catalogue's reports
    // folder.
    QCOMPARE(snapshot(folder), before);
    if (!createError.isEmpty()) {
        const Result create = runTool({QStringLiteral("create"), fresh});
        QCOMPARE(create.code, 1);
        QVERIFY2(create.err.contains(createError), qPrintable(create.err));
        QCOMPARE(tree(fresh), freshBefore);
    }
    if (reportCode >= 0) {
        const Result r = runTool({QStringLiteral("report"), folder, QStringLiteral("compilations"),
                                  QStringLiteral("--format=csv")});
        QCOMPARE(r.code, reportCode);
        QFile file(report);
        // The file is opened only after a report that was meant to succeed. In the other case a
        // named pipe may stand there, and opening it to read would wait for ever.
        const QString said =
            r.out + r.err +
            (reportCode == 0 && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                               : QString());
        QVERIFY2(said.contains(reportText), qPrintable(said.left(300)));
        const QFileInfo written(report);
        // After success a plain file has to stand there, so a link was replaced and not written
        // through; after a refusal the pipe is still no file and no link.
        QVERIFY(reportCode == 0 ? written.isFile() && !written.isSymLink()
                                : !written.isFile() && !written.isSymLink());
        // One entry in all: no temporary file is left beside the report. QDir::System is needed
        // because a named pipe is not listed without it.
        QCOMPARE(
            QDir(folder + QStringLiteral("/reports"))
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size(),
            1);
    }
    QCOMPARE(tree(victims), victimsBefore);
}

// The relations check names each finding and counts them; only dangling keys and bad codes fail
// it. It changes no file: not even an index file the engine would otherwise save.
void TestCatalogueTool::checkRelationsReadsOnly()
{
    const QString folder = m_dir->filePath(QStringLiteral("rel"));
    reportfixture::build(folder.toStdString());
    // With the saved index files gone, an engine that saved one while checking would add a file,
    // and the snapshot would show it.
    for (const auto& name : QDir(folder).entryList({QStringLiteral("*.bix")}, QDir::Files))
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
    const auto before = snapshot(folder);

    const Result r = runTool({QStringLiteral("check"), folder, QStringLiteral("--relations")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("\njournal: none\nrelations:\n  error: compilation key "
                                           "\"GONE\", row 1")),
             qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("\n  note: artist \"0000000005\" \"Nobody\" is on no "
                                          "row\n")));
    QVERIFY(r.out.endsWith(QStringLiteral(
        "\nrelations: 1 row names no compilation, 1 artist key names no artist, 2 bad "
        "conjunctions, 1 compilation whose totals disagree (note), 1 group of possible "
        "duplicates (note), 1 artist on no row (note)\nThe catalogue is NOT sound.\n")));
    // One orphaned row, one unknown artist key and two bad conjunctions make four errors; totals,
    // duplicates and the unused artist make three notes.
    QCOMPARE(r.out.count(QStringLiteral("\n  error: ")), 4);
    QCOMPARE(r.out.count(QStringLiteral("\n  note: ")), 3);
    QCOMPARE(snapshot(folder), before);

    // Without --relations the same tables are sound.
    const Result tables = runTool({QStringLiteral("check"), folder});
    // The faults lie between the tables and not in them, so the plain check passes and does not
    // mention relations.
    QCOMPARE(tables.code, 0);
    QVERIFY(!tables.out.contains(QStringLiteral("relations")));
}

// Starts from the same catalogue and deletes the rows under MIX and GONE, after which no errors
// may remain, just notes. This shows that notes by themselves leave the code at 0.
void TestCatalogueTool::checkRelationsNotesOnly()
{
    const QString folder = m_dir->filePath(QStringLiteral("notes"));
    reportfixture::build(folder.toStdString());
    {
        auto db = store::Catalogue::open(folder.toStdString());
        // The deletions are grouped in one transaction, which commit ends before the block closes
        // the catalogue.
        store::Transaction t(*db);
        auto rows = db->openTable("COMPTRKS");
        for (; !rows->eof(); rows->moveNext())
            if (rows->text("COMPKEY") == "MIX" || rows->text("COMPKEY") == "GONE")
                rows->deleteRecord();
        t.commit();
    }
    const Result r = runTool({QStringLiteral("check"), folder, QStringLiteral("--relations")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.endsWith(QStringLiteral("(note)\nThe catalogue is sound.\n")),
             qPrintable(r.out));
    QVERIFY(!r.out.contains(QStringLiteral("error:")));
}

QTEST_GUILESS_MAIN(TestCatalogueTool)
#include "tst_cataloguetool.moc"
