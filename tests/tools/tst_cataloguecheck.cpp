// brellon-catalogue run as a user runs it: check of damaged and hostile folders, a journal left
// behind, and the relations check.
#include "CatalogueToolFixture.h"
#include "ReportFixture.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sc = store::schema;
using namespace toolrun;

// Runs the catalogue tool on folders in a damaged or unusual state and compares its exit code, its
// output and the files on disk with what is expected. A test fills its temporary folder with a
// sample from the tool or with the fixture's small catalogue, does the damage, then runs the tool.
// Where a snapshot of the files is compared, it has to be taken after the last damage, so that a
// difference can come from the tool alone. Exit code 0 stands for a sound catalogue or a command
// that worked, 1 for a finding or a refusal.
class TestCatalogueCheck : public QObject, private SampleFolder
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so no row sees the files
    // of the one before.
    void init() { QVERIFY(newFolder()); }

    void checkFindsDamage_data();
    void checkFindsDamage();
    void checkReportsJournal();
    void cpgDisagreementWarned();
    void hostileFolder_data();
    void hostileFolder();

    void checkRelationsReadsOnly();
    void checkRelationsNotesOnly();
};

void TestCatalogueCheck::checkFindsDamage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("sound");
    QTest::newRow("torn last record") << "torn" << false;
    QTest::newRow("not a table") << "garbage" << false;
    // The header count becomes 200 here and 0x2710 = 10000 in the next row, so both rows need a
    // default sample whose COMPTRKS record count lies between the two.
    QTest::newRow("counted short") << "count-short" << false;
    QTest::newRow("counted beyond the file") << "count-beyond" << false;
    // Some dBASE writers leave the end marker out; the table is still whole.
    QTest::newRow("no end marker") << "no end marker" << true;
}

void TestCatalogueCheck::checkFindsDamage()
{
    QFETCH(QString, damage);
    QFETCH(bool, sound);
    const QString folder = makeSample(QStringLiteral("chk"));
    QVERIFY(!folder.isEmpty());
    const QString file = tableFile(folder, QStringLiteral("COMPTRKS"));
    // The prefix is needed because the fetched variable hides the function of the same name.
    toolrun::damage(file, damage);
    // A QVERIFY or QFAIL that fails inside the helper returns from the helper alone, so the test
    // has to ask for the failure and stop by itself.
    if (QTest::currentTestFailed())
        return;
    const auto before = snapshot(folder);

    const Result r = runTool({QStringLiteral("check"), folder});
    QCOMPARE(r.code, sound ? 0 : 1);
    const QString name = QFileInfo(file).fileName();
    const QStringList lines = r.lines();
    // indexOf() wants the expression to match the whole line, hence the ".*" at the end; escape()
    // makes the dot in the file name a plain dot.
    const qsizetype at = lines.indexOf(
        QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(": .*")));
    QVERIFY2(at >= 0, qPrintable(r.out));
    if (sound) {
        QVERIFY(lines[at].startsWith(name + QStringLiteral(": sound")));
        QVERIFY(r.out.endsWith(QStringLiteral("The catalogue is sound.\n")));
    } else {
        QVERIFY(lines[at].startsWith(name + QStringLiteral(": NOT SOUND")));
        // value() gives an empty string past the end of the list, so a missing reason fails the
        // test instead of reading out of range.
        QVERIFY2(lines.value(at + 1).startsWith(QStringLiteral("  ")),
                 qPrintable(r.out)); // the reason
        QVERIFY(r.out.endsWith(QStringLiteral("The catalogue is NOT sound.\n")));
    }
    // The damage is confined to COMPTRKS, so the other three tables must still be reported as
    // sound: one bad table does not end the check. MultilineOption lets ^ and $ match at each line
    // of the output.
    for (const auto& other : {"BANDS", "COMPS", "Countrys"})
        QVERIFY2(
            r.out.contains(QRegularExpression(
                QStringLiteral("^%1\\.dbf: sound, \\d+ records$").arg(QLatin1String(other)),
                QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption)),
            qPrintable(r.out));
    QCOMPARE(snapshot(folder), before);
}

// Follows the journal through its states: a child process leaves a hot one, both forms of check
// report it, a dump rolls it back, and garbage is then put in its place. The order matters, as
// each stage starts from the files the last one left.
void TestCatalogueCheck::checkReportsJournal()
{
    const QString folder = makeSample(QStringLiteral("jnl"));
    QVERIFY(!folder.isEmpty());
    QString firstName;
    {
        // The block closes the catalogue before the fork, so the child does not inherit it open.
        // The cursor starts on the first record, the one the child edits, so firstName is the
        // value the roll-back has to restore.
        auto db = store::Catalogue::open(folder.toStdString());
        firstName = QString::fromStdString(db->openTable("BANDS")->text("BANDNAME"));
    }

    // A writer that dies half-way through a commit leaves its journal behind.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child must not return into the test runner, so it swallows exceptions and leaves by
    // _exit(), which runs no inherited exit handlers and flushes no copied buffers. Status 3 means
    // that the commit finished or that an exception stopped it.
    if (child == 0) {
        try {
            auto fs = std::make_shared<CrashingFileSystem>("BANDS.DBF");
            store::Catalogue::Options options;
            options.fileSystem = fs;
            auto db = store::Catalogue::open(folder.toStdString(), options);
            auto bands = db->openTable("BANDS");
            // Armed once the table is open, so that the crash falls in the commit of the edit and
            // not in the opening.
            fs->armed = true;
            bands->edit();
            bands->setField("BANDNAME", store::Value("Half Written"));
            bands->update();
        } catch (...) {
        }
        ::_exit(3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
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
void TestCatalogueCheck::cpgDisagreementWarned()
{
    const QString folder = makeSample(QStringLiteral("cpg"));
    QVERIFY(!folder.isEmpty());
    {
        QFile cpg(folder + QStringLiteral("/BANDS.cpg"));
        QVERIFY(cpg.open(QIODevice::WriteOnly));
        cpg.write("UTF-8\n");
    }
    // The same text is looked for in two places: check prints it on standard output among its
    // findings, dump on standard error, apart from the dumped rows.
    const QString warning = QStringLiteral(
        "BANDS.dbf: the language byte says Windows-1252 but the .cpg file beside it says UTF-8");
    // The sample's names are Windows-1252 bytes, which read as UTF-8 are no text: not sound.
    Result r = runTool({QStringLiteral("check"), folder});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("  warning: ") + warning), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("holds bytes that are not UTF-8")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("The catalogue is NOT sound.")), qPrintable(r.out));
    r = runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPS")});
    QCOMPARE(r.code, 0);
    QVERIFY2(!r.err.contains(warning), qPrintable(r.err)); // BANDS was not read
    // Dump still exits with 0 on the table that check calls not sound: to dump the disagreement is
    // a warning, not an error.
    r = runTool({QStringLiteral("dump"), folder, QStringLiteral("BANDS")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(QStringLiteral("warning: ") + warning), qPrintable(r.err));
}

// The dump's warning is looked for with contains(), so an empty dumpWarning matches whatever the
// tool printed and proves nothing about warnings.
void TestCatalogueCheck::hostileFolder_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("dumpError"); // empty: dump succeeds
    QTest::addColumn<QString>("dumpWarning");
    QTest::addColumn<QString>("checkFile"); // what check finds NOT SOUND; empty: it is sound
    QTest::addColumn<QString>("checkReason");
    QTest::addColumn<QString>("createError"); // empty: create is not tried
    QTest::addColumn<int>("reportCode");      // -1: no report is written
    QTest::addColumn<QString>("reportText");  // part of what it says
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
    row("a year that is no number", "nan", "",
        "warning: COMPS.dbf: record 1, field COMPYEAR: \"0x1A\" is not a number; read as null",
        comps, "\"0x1A\" is not a number");
    row("a FIFO named like the table", "fifo", "COMPS.dbf\": it is not a regular file", "", comps,
        "it is not a regular file");
    // The engine's own names, held by something it never made: never followed, never read.
    const QString readyLink =
        ".brellon-ready\": it is a symbolic link where the catalogue keeps "
        "the tables of a creation, and it is never followed. Remove the link.";
    // An entry in the place of the finished tables stops dump, check and create alike. One named
    // .brellon-new, further down, fails check and stops create but lets dump succeed.
    row("a link named like a creation's finished tables", "ready link", readyLink, "",
        ".brellon-ready",
        "it is a symbolic link where the catalogue keeps the tables of a creation, and it is never "
        "followed: remove it",
        readyLink);
    row("a file named like a creation's finished tables", "ready file",
        ".brellon-ready\": it is not a folder", "", ".brellon-ready",
        "it is a file where the catalogue keeps the tables of a creation",
        ".brellon-ready\": it is not a folder");
    row("a link named like a creation's new tables", "new link", "", "", ".brellon-new",
        "it is a symbolic link where the catalogue keeps the tables",
        ".brellon-new\": it is a symbolic link");
    const QString log = QStringLiteral("brellon.chg");
    const QString logReason =
        " where the catalogue keeps its change log; changes are saved "
        "without the log, and other programs read the tables whole: remove it";
    // The four rows about the log expect dump to succeed and check to fail, since the tables can
    // be read without the log. They give no createError, so create is not tried on them.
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
    // The line break in front ties the match to the start of a CSV row. The apostrophe before =1+1
    // makes a spreadsheet take the name as text and not work it out as a formula.
    row("a compilation named like a spreadsheet formula", "report formula", "", "", "", "", "", 0,
        "\r\n'=1+1,FORMULA,");
}

// Each damage on a sample catalogue: dump reads or refuses it, check names it, and neither (nor
// create, nor a report) changes a file of the catalogue's, or one of the user's outside it.
void TestCatalogueCheck::hostileFolder()
{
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
    // These stand for the user's files outside the catalogue, and the planted links point at them.
    // One is called BANDS.dbf, like a table, so a command that followed a link to the folder would
    // find a name it might read or replace.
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
    // A dBASE header holds its own length in bytes 8 and 9, low byte first: 0x41 0x01 gives 0x0141
    // = 321. The casts keep a byte above 127 from being sign-extended.
    const int hl = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
    // The offset starts at 1 because a record opens with a one-byte deletion mark. Fields of 10
    // and 40 bytes before the year would give 1 + 10 + 40 = 51.
    int year = -1, offset = 1;
    // Field descriptors are 32 bytes long and follow the first 32 bytes of the header. The bound
    // leaves out the closing byte: a header of 65 bytes holds one descriptor, as 32 + 32 fits and
    // 64 + 32 does not.
    for (int d = 32; d + 32 <= hl; d += 32) {
        // The ninth byte is the zero that ends the name, so a longer name that begins with
        // COMPYEAR does not match. Widths are added up until the field is found.
        if (b.mid(d, 9) == QByteArray("COMPYEAR\0", 9))
            year = d;
        else if (year < 0)
            offset += static_cast<unsigned char>(b[d + 16]);
    }
    QVERIFY(year > 0);
    // Byte 11 of a descriptor is the field's type; its width, in byte 16, stays as it is. The
    // other damage overwrites the first record's year with four bytes, the field's own width, so
    // nothing after it moves.
    if (damage == QLatin1String("type"))
        b[year + 11] = 'L';
    else if (damage == QLatin1String("nan"))
        b.replace(hl + offset, 4, "0x1A");
    // readAll() left the position at the end, so the bytes are written back from the start; their
    // number has not changed.
    QVERIFY(f.seek(0));
    f.write(b);
    f.close();
    if (damage == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(comps));
        QCOMPARE(::mkfifo(comps.toLocal8Bit().constData(), 0644), 0);
    }
    const QString report = folder + QStringLiteral("/reports/compilations-") +
                           QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".csv");
    if (damage.startsWith(QLatin1String("report")))
        QVERIFY(QDir().mkdir(folder + QStringLiteral("/reports")));
    // The hostile entry, in the catalogue and in a folder that create is asked to fill.
    const QString fresh = m_dir->filePath(QStringLiteral("fresh"));
    QVERIFY(QDir().mkdir(fresh));
    for (const QString& in : {folder, fresh}) {
        // Gives the path for a planted entry after clearing the name, since making a link, a
        // folder or a FIFO fails where something already exists. With nothing there, the failed
        // remove is ignored.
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
        // The record is added through the engine, so the table stays a valid one, and the block
        // closes the catalogue before the tool runs.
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
    // Compared before the report is asked for, because that command may write below the same
    // folder.
    QCOMPARE(snapshot(folder), before);
    // The second folder holds nothing but the planted entry, so comparing its tree shows that a
    // refused create leaves no half-made tables.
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
        // The report is read only when it should have been written. In the FIFO row the test of
        // reportCode comes first and skips the open, which would wait for a writer.
        const QString said =
            r.out + r.err +
            (reportCode == 0 && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                               : QString());
        QVERIFY2(said.contains(reportText), qPrintable(said.left(300)));
        const QFileInfo written(report);
        // On success the name must be a regular file in its own right, so a planted link was
        // replaced and not written through. On refusal the FIFO counts as neither a file nor a
        // link.
        QVERIFY(reportCode == 0 ? written.isFile() && !written.isSymLink()
                                : !written.isFile() && !written.isSymLink());
        // QDir::System is needed for the FIFO to be listed. One entry is right in both cases, the
        // written report or the FIFO left in place; a second would be something the tool left
        // behind.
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
void TestCatalogueCheck::checkRelationsReadsOnly()
{
    const QString folder = m_dir->filePath(QStringLiteral("rel"));
    reportfixture::build(folder.toStdString());
    // Index files are removed first, so that one saved by the check would show up as a new file in
    // the snapshot.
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
    // The four errors are the row under GONE, the key 00000000ZZ, and the two MIX rows with a
    // missing and an unknown conjunction. The three notes are the totals of MIX (9 tracks stored,
    // but 2 + 1 + 1 = 4 in its rows), the two Tacuba names, and the artist on no row.
    QCOMPARE(r.out.count(QStringLiteral("\n  error: ")), 4);
    QCOMPARE(r.out.count(QStringLiteral("\n  note: ")), 3);
    QCOMPARE(snapshot(folder), before);

    // Without --relations the same tables are sound.
    const Result tables = runTool({QStringLiteral("check"), folder});
    QCOMPARE(tables.code, 0);
    QVERIFY(!tables.out.contains(QStringLiteral("relations")));
}

// The errors all sit in rows under MIX and GONE, so deleting those leaves notes alone, which must
// not fail the check. The compilation MIX itself stays, and its 9 stored tracks now stand against
// no rows.
void TestCatalogueCheck::checkRelationsNotesOnly()
{
    const QString folder = m_dir->filePath(QStringLiteral("notes"));
    reportfixture::build(folder.toStdString());
    {
        auto db = store::Catalogue::open(folder.toStdString());
        store::Transaction t(*db);
        auto rows = db->openTable("COMPTRKS");
        // The loop moves on after a deletion too, so it relies on the cursor staying at the
        // deleted record. The three MIX rows follow one another, and a skipped one would leave its
        // error behind.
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

// This main makes a QCoreApplication, so the test needs no display. The .moc file is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCatalogueCheck)
#include "tst_cataloguecheck.moc"
