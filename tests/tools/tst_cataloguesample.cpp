// brellon-catalogue run as a user runs it: sample, small and large.
#include "CatalogueToolFixture.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <set>
#include <string>

namespace sc = store::schema;
using namespace toolrun;

// Makes sample catalogues with the tool, small and large, and reads them back through dump, check
// and the engine itself. The small tests pin the record counts, the seed's effect, the refusal to
// overwrite and the rows that --with-faults adds. Most of the large ones rebuild from dumps what
// check --relations ought to print and compare it with what it did print, so dump serves as the
// yardstick. An empty path from makeSample means that the sample failed, so each test looks at it
// before going on.
class TestCatalogueSample : public QObject, private SampleFolder
{
    Q_OBJECT

private slots:
    // QtTest runs init before each test function and skips the function if a check in it fails, so
    // no test works without its folder.
    void init() { QVERIFY(newFolder()); }

    void sampleFillsEveryTable();
    void sampleIsDeterministic();
    void sampleRefusesExistingTables();
    void sampleSoundUnlessWithFaults();
    void largeSample();
    void largeSampleDuplicatesCountTheirRows();
    void largeSampleFindingsInRowOrder();
    void largeSampleArtistsOnNoRowInKeyOrder();
};

void TestCatalogueSample::sampleFillsEveryTable()
{
    const QString folder = makeSample(QStringLiteral("s"));
    QVERIFY(!folder.isEmpty());
    // Every index's order saved beside its table, so that no first window sorts one.
    QStringList caches;
    // The names come from the schema, as table.index.bix, so an index added there is expected here
    // at once.
    for (const store::IndexDef& index : store::schema::indexes())
        caches << QString::fromStdString(index.table + "." + index.name + ".bix");
    // entryList gives names sorted, so the expected list has to be sorted too before the two are
    // compared.
    caches.sort();
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.bix")}, QDir::Files, QDir::Name), caches);

    // A negative count stands for "some": the dump must then have more than two lines, the field
    // names and at least two records.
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
        // One tab fewer than there are fields, on each line: a raw tab in a value or a dropped
        // empty field at the end would change the count.
        for (const auto& line : lines)
            QCOMPARE(line.count(QLatin1Char('\t')), fieldNames(e.table).size() - 1);
    }

    // What the tracks window and the artist entry rely on, as a reader of the files sees it.
    auto db = store::Catalogue::open(folder.toStdString());
    auto countrys = db->openTable(sc::Countrys, store::OpenMode::ReadOnly);
    bool blankKey = false;
    // The flag stays set once a country with an empty key is met, so one such record anywhere in
    // the table is enough.
    for (; !countrys->eof(); countrys->moveNext())
        blankKey = blankKey || countrys->text(sc::countrys::CntryKey).empty();
    QVERIFY(blankKey);

    auto rows = db->openTable(sc::CompTrks, store::OpenMode::ReadOnly);
    auto comps = db->openTable(sc::Comps, store::OpenMode::ReadOnly);
    // seek looks the compilation's key up in the index chosen here, so it is set before the walk
    // of the rows.
    comps->setIndex(sc::comps::KeyIndex);
    // Comparing whole sets asks two things at once: each of the four codes occurs in some row, and
    // no row holds another. Blank codes are passed over.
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

// The same seed must give equal dumps of all four tables; seed 43 must give other artists than
// seed 42. Dumps are compared instead of files, so what counts is the records and their order.
void TestCatalogueSample::sampleIsDeterministic()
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

void TestCatalogueSample::sampleRefusesExistingTables()
{
    const QString folder = makeSample(QStringLiteral("twice"));
    QVERIFY(!folder.isEmpty());
    // Taken before the second run and compared after it: a refusal must leave the folder as it
    // was, not half filled.
    const auto before = snapshot(folder);
    const Result r =
        runTool({QStringLiteral("sample"), folder, QStringLiteral("--seed"), QStringLiteral("5")});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.startsWith(QStringLiteral("brellon-catalogue: ")));
    QCOMPARE(snapshot(folder), before);
}

// The sample is sound as made; --with-faults adds rows that name a deleted artist and rows whose
// compilation was deleted, which the relations check reports as errors.
void TestCatalogueSample::sampleSoundUnlessWithFaults()
{
    const QString sound = makeSample(QStringLiteral("sound"));
    QVERIFY(!sound.isEmpty());
    Result r = runTool({QStringLiteral("check"), sound, QStringLiteral("--relations")});
    QCOMPARE(r.code, 0);
    // The three zeros are the findings that count as errors; notes may still follow them on the
    // line, which is why the match stops at the comma.
    QVERIFY2(r.out.contains(QStringLiteral("\nrelations: 0 rows name no compilation, 0 artist keys "
                                           "name no artist, 0 bad conjunctions,")),
             qPrintable(r.out));
    QVERIFY(!r.out.contains(QStringLiteral("error:")));

    const QString faulty = makeSample(QStringLiteral("faulty"), {QStringLiteral("--with-faults")});
    QVERIFY(!faulty.isEmpty());
    r = runTool({QStringLiteral("check"), faulty, QStringLiteral("--relations")});
    // The two orphaned rows and the deleted artist's key turn the verdict, and with it the exit
    // code.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("\nrelations: 2 rows name no compilation, ")),
             qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("\"0000000005\" names no artist")));
    QVERIFY(r.out.endsWith(QStringLiteral("The catalogue is NOT sound.\n")));
    // The tables themselves are sound either way: only the relations are damaged.
    QCOMPARE(runTool({QStringLiteral("check"), faulty}).code, 0);

    r = runTool({QStringLiteral("sample"), m_dir->filePath(QStringLiteral("v")),
                 QStringLiteral("--with-faults=yes")});
    // Code 2 is for a command that is written wrongly, as against 1 for one that was understood
    // but refused or found something unsound.
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.startsWith(QStringLiteral("brellon-catalogue: --with-faults takes no value\n")));
}

void TestCatalogueSample::largeSample()
{
    const QString folder = makeSample(QStringLiteral("large"),
                                      {QStringLiteral("--artists"), QStringLiteral("50000"),
                                       QStringLiteral("--compilations"), QStringLiteral("5000"),
                                       QStringLiteral("--rows"), QStringLiteral("50000")});
    QVERIFY(!folder.isEmpty());
    const Result r = runTool({QStringLiteral("check"), folder});
    QCOMPARE(r.code, 0);
    // MultilineOption lets ^ and $ match at each line, so the table's line is found among the
    // others and must match to its end.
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
    // 50000 records and the field-name line.
    QCOMPARE(lines.size(), 50001);
    // Names are folded to lower case before they enter the set, so two that differ only in case
    // would leave it one short of 50000.
    QSet<QString> names;
    for (int i = 1; i < lines.size(); ++i)
        names.insert(lines[i].section(QLatin1Char('\t'), 1, 1).toLower());
    QCOMPARE(names.size(), 50000);
}

// In a table large enough for the check to find the possible duplicates beside its walk of the
// rows, each artist of a group counts the rows that name it by its key, a row once.
void TestCatalogueSample::largeSampleDuplicatesCountTheirRows()
{
    const QString folder = makeSample(QStringLiteral("alike"),
                                      {QStringLiteral("--artists"), QStringLiteral("40000"),
                                       QStringLiteral("--compilations"), QStringLiteral("4000"),
                                       QStringLiteral("--rows"), QStringLiteral("40000")});
    QVERIFY(!folder.isEmpty());
    const Result dump = runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPTRKS")});
    QCOMPARE(dump.code, 0);
    // Built from the dump alone, as a second count to hold the check's own figures against.
    QHash<QString, int> rowsNaming;
    const QStringList lines = dump.lines();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        // A set, so that a row naming one artist in two of its fields adds 1 to that artist, not
        // 2.
        QSet<QString> keys;
        // Fields 1, 3 and 5 hold the row's three artist keys.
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
            // value gives 0 for a key that no row names, so an artist printed with 0 rows is
            // checked as well.
            QVERIFY2(m.captured(2).toInt() == rowsNaming.value(m.captured(1)), qPrintable(line));
            named += m.captured(2).toInt() > 0 ? 1 : 0;
        }
    }
    // Guards against passing on an empty or trivial report: more than 20 groups must be seen, and
    // more than 20 artists in them with at least one row.
    QVERIFY2(groups > 20 && named > 20, qPrintable(r.out.right(400)));
}

// In a table large enough for the check to look its rows up on a few threads, the findings
// still come in the rows' key order, numbered within their compilations as the rows stand in
// the index, and a compilation's rows stay one group however they fall among the threads.
void TestCatalogueSample::largeSampleFindingsInRowOrder()
{
    const QString folder = makeSample(QStringLiteral("faults"),
                                      {QStringLiteral("--artists"), QStringLiteral("40000"),
                                       QStringLiteral("--compilations"), QStringLiteral("4000"),
                                       QStringLiteral("--rows"), QStringLiteral("40000"),
                                       QStringLiteral("--with-faults")});
    QVERIFY(!folder.isEmpty());
    // dump lists live records, so a deleted artist or compilation is missing from the lists built
    // with this.
    const auto table = [&](const QString& name, const QStringList& more = {}) {
        const Result r = runTool(QStringList{QStringLiteral("dump"), folder, name} + more);
        QStringList lines = r.lines();
        if (!lines.isEmpty())
            lines.removeFirst(); // the field names
        return lines;
    };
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
        // Rows arrive grouped by the key index, so a counter is enough: keys A, A, B give rows 1,
        // 2, 1.
        row = cells[0] == group ? row + 1 : 1;
        group = cells[0];
        // A compilation that was deleted has no name to show, so its finding is worded by key
        // alone.
        const QString where =
            compilations.contains(group)
                ? QStringLiteral("compilation \"%1\" \"%2\"").arg(group, compilations.value(group))
                : QStringLiteral("compilation key \"%1\"").arg(group);
        for (int p = 0; p < 3; ++p) {
            // p of 0, 1 and 2 reads fields 1, 3 and 5, which the finding calls BANDKEY1 to
            // BANDKEY3.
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
    // Lists, not sets, are compared: order, repeats and the row numbers all have to agree.
    QCOMPARE(got, want);
    QVERIFY2(r.out.contains(QStringLiteral(", 0 compilations whose totals disagree (note), ")),
             qPrintable(r.out.right(400)));
}

// Enough artists on no row for the check to make their notes on a few threads: the notes still
// come in the artists' key order, each once.
void TestCatalogueSample::largeSampleArtistsOnNoRowInKeyOrder()
{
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
    // Ten thousand rows of three artist fields can name at most 30000 of the 60000 artists, so
    // many are sure to be left over; the test below asks for more than 40000.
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
    // Artists on no row are notes, so the exit code stays 0 however many there are.
    QCOMPARE(r.code, 0);
    QStringList got;
    for (const QString& line : r.lines())
        if (line.endsWith(QStringLiteral("\" is on no row")))
            got << line;
    QCOMPARE(got, want);
}

// The tests open no window, so the macro starts them with a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestCatalogueSample)
#include "tst_cataloguesample.moc"
