// The reports and the relations check on a small catalogue that holds one of each finding.
#include "RelationsCheck.h"
#include "Report.h"
#include "ReportFixture.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/ReadOnlyFileSystem.h"
#include "store/StoreError.h"

#include <QDir>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <sstream>

using namespace tool;

// Runs the report writer, the relations check and their text helpers, and compares what comes out
// with expected files, lists and literal strings. A shared fixture catalogue is built once in a
// temporary folder before the tests start, and the report helper reads it unless it is given
// another folder. Tests that change rows, try to, or need other contents build a catalogue of
// their own beside it, so the shared one stays as it was built. Most cases are table-driven: a
// function ending in _data supplies the rows and the test of the same name fetches them by column
// name, so column names and types must agree between the two.
Q_DECLARE_METATYPE(tool::ReportKind)
Q_DECLARE_METATYPE(tool::ReportFormat)
Q_DECLARE_METATYPE(tool::RelationKind)

namespace
{

// The folder comes from a macro that has to be a string literal, since it is joined to the slash
// at compile time. A file that can't be opened ends the whole run through qFatal, so a missing
// expectation is never mistaken for an empty one.
QByteArray expected(const QString& name)
{
    QFile f(QStringLiteral(BRELLON_REPORTS_EXPECTED "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no expected file %s", qPrintable(name));
    return f.readAll();
}

// The CSV as Python's csv module reads it back: one list of cells per record.
QJsonArray readCsvWithPython(const QByteArray& csv)
{
    // An independent parser is used so that the writer's quoting is judged by another program's
    // reading of it. The result travels back as JSON, which json.dumps writes in plain ASCII by
    // default, so accented names don't depend on the encoding of Python's output.
    QProcess p;
    // The utf-8-sig codec drops a byte order mark if there is one, which would otherwise stick to
    // the first title. The empty newline setting leaves carriage returns inside cells untouched,
    // and strict makes malformed quoting an error instead of a lenient guess.
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv, io, json, sys\n"
                            "text = io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8-sig', "
                            "newline='')\n"
                            "print(json.dumps(list(csv.reader(text, strict=True))))\n")});
    p.write(csv);
    // Python reads its input to the end, so without closing the channel it would wait for more and
    // the call below would run into its 60 second limit.
    p.closeWriteChannel();
    // Covers a python3 that can't be started or is too slow as well as a script that failed: an
    // exception in the csv module gives a non-zero exit code.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("python3 could not read the CSV: %s", p.readAllStandardError().constData());
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

} // namespace

// QtTest calls the private slots by itself: initTestCase first, then the tests in the order
// declared, each once per row of its _data function if it has one. A helper must therefore stay
// out of the slots section, or it would be run as a test.
class TestReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void reports_data();
    void reports();
    void csvReadsBack_data();
    void csvReadsBack();
    void htmlIsWellFormed_data();
    void htmlIsWellFormed();
    void emptyCatalogue_data();
    void emptyCatalogue();

    void reportsDoNotDependOnWhereRowsStand();
    void relationsFindEachKind();
    void relationsOfSoundCatalogue();
    void readOnlyCatalogueRefusesWrites();
    void foldsAccentsAndCase_data();
    void foldsAccentsAndCase();
    void artistRows_data();
    void artistRows();
    void csvAndXmlEscaping_data();
    void csvAndXmlEscaping();
    void textShownAsATerminalShouldShowIt_data();
    void textShownAsATerminalShouldShowIt();

private:
    // An empty folder stands for the shared fixture in m_folder.
    QByteArray report(ReportKind kind, ReportFormat format, const QString& folder = {});
    // Holds every catalogue the tests create and removes them when the test object is destroyed.
    // Each test has to pick a subfolder name that no other test uses.
    QTemporaryDir m_dir;
    // Set by initTestCase and only read afterwards. Expected texts rely on its contents, and one
    // of them contains the path itself.
    QString m_folder;
};

void TestReports::initTestCase()
{
    // A failure in initTestCase keeps the tests from running, so they can count on the folder and
    // the fixture being there.
    QVERIFY(m_dir.isValid());
    m_folder = m_dir.filePath(QStringLiteral("fixture"));
    reportfixture::build(m_folder.toStdString());
}

QByteArray TestReports::report(ReportKind kind, ReportFormat format, const QString& folder)
{
    // The catalogue is opened anew for each report, so the output depends on what is on disk and
    // not on the state an earlier report left in an open catalogue.
    auto db = store::Catalogue::open((folder.isEmpty() ? m_folder : folder).toStdString());
    ReportRequest request;
    request.kind = kind;
    request.format = format;
    // Name and date are fixed here so that the output is the same on any day and for any folder.
    // The byte-for-byte comparison and the comparison of two catalogues both need this.
    request.catalogueName = "fixture";
    request.date = "2026-03-14";
    std::ostringstream out;
    writeReport(*db, request, out);
    return QByteArray::fromStdString(out.str());
}

void TestReports::reports_data()
{
    QTest::addColumn<ReportKind>("kind");
    QTest::addColumn<ReportFormat>("format");
    const std::pair<ReportFormat, const char*> formats[] = {
        {ReportFormat::Text, "txt"}, {ReportFormat::Csv, "csv"}, {ReportFormat::Html, "html"}};
    for (auto kind : {ReportKind::Compilations, ReportKind::Appearances, ReportKind::Tracks,
                      ReportKind::Artists})
        for (const auto& [format, extension] : formats) {
            // The row's tag doubles as the name of the expected file: kind, a dot and the
            // extension. Changing a tag means renaming a file. Four kinds in three formats give
            // twelve rows, and QtTest keeps its own copy of the tag, so the local string may go.
            const std::string name = std::string(reportKindName(kind)) + '.' + extension;
            QTest::newRow(name.c_str()) << kind << format;
        }
}

// Each report in each format, byte for byte: names in index order, a missing artist and a bad
// conjunction as the reader should see them, totals most first with ties by name, a row that
// names one artist twice counted once, a key of a missing compilation counted for no
// compilation, escaping for CSV and HTML.
void TestReports::reports()
{
    QFETCH(ReportKind, kind);
    QFETCH(ReportFormat, format);
    const QByteArray got = report(kind, format);
    // The current row's tag is the file name, as put together in reports_data.
    const QByteArray want = expected(QString::fromLatin1(QTest::currentDataTag()));
    if (got != want) {
        // QCOMPARE shortens long strings in its message, so the whole report is printed first. It
        // is passed as an argument and not as the format string, because a report may contain
        // percent signs.
        qWarning("%s", got.constData());
        QCOMPARE(QString::fromUtf8(got), QString::fromUtf8(want));
    }
}

void TestReports::csvReadsBack_data()
{
    // The number of records leaves out the title line, which the test adds. The header joins the
    // titles with a bar so that one string checks both their wording and their order.
    QTest::addColumn<ReportKind>("kind");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("header");
    // The compilations report has one line per artist row, one for a compilation without any.
    QTest::newRow("compilations") << ReportKind::Compilations << 9
                                  << "Name|Key|Year|Format|Artists|Tracks";
    QTest::newRow("appearances") << ReportKind::Appearances << 5 << "Artist|Key|Compilations";
    QTest::newRow("tracks") << ReportKind::Tracks << 5 << "Artist|Key|Tracks";
    QTest::newRow("artists") << ReportKind::Artists << 5 << "Name|Key|Country|Details";
}

void TestReports::csvReadsBack()
{
    QFETCH(ReportKind, kind);
    QFETCH(int, records);
    QFETCH(QString, header);
    const QByteArray csv = report(kind, ReportFormat::Csv);
    // The last record must end with a line break too, which the parsed rows can't show: the csv
    // module returns the same lists with or without it.
    QVERIFY(csv.endsWith("\r\n"));
    const QJsonArray rows = readCsvWithPython(csv);
    // A line break left unquoted inside a cell would split its record in two and show up here as
    // one row too many.
    QCOMPARE(rows.size(), records + 1);
    QStringList titles;
    for (const auto& cell : rows[0].toArray())
        titles << cell.toString();
    QCOMPARE(titles.join(QLatin1Char('|')), header);
    // A cell whose comma was left unquoted would give its row more cells than there are titles.
    for (const auto& row : rows)
        QCOMPARE(row.toArray().size(), titles.size());
    if (kind == ReportKind::Artists) {
        // The cells that need quoting come back as they are in the table.
        const QJsonArray queen = rows[4].toArray();
        QCOMPARE(queen[0].toString(), QStringLiteral("Queen"));
        QCOMPARE(queen[2].toString(), QStringLiteral("(unknown country XX)"));
        QCOMPARE(queen[3].toString(), QStringLiteral("London, 1970 \"the\" band"));
        QCOMPARE(rows[2].toArray()[0].toString(), QStringLiteral("Café Tacuba"));
    }
}

void TestReports::htmlIsWellFormed_data()
{
    // Each sum starts with 1 for the heading row. The compilations table then has 4 rows for
    // compilations and 8 for artist rows, 13 in all. The artists' charts have 4 bars for 5 table
    // rows because an artist with a total of zero gets a table row but no bar.
    QTest::addColumn<ReportKind>("kind");
    QTest::addColumn<int>("tableRows");
    QTest::addColumn<int>("bars");
    QTest::newRow("compilations") << ReportKind::Compilations << 1 + 4 + 8 << 0;
    QTest::newRow("appearances") << ReportKind::Appearances << 1 + 5 << 4;
    QTest::newRow("tracks") << ReportKind::Tracks << 1 + 5 << 4;
    QTest::newRow("artists") << ReportKind::Artists << 1 + 5 << 0;
}

// Well-formed XML, nothing fetched from elsewhere and no script; the chart draws one bar for
// each artist with more than nothing.
void TestReports::htmlIsWellFormed()
{
    QFETCH(ReportKind, kind);
    QFETCH(int, tableRows);
    QFETCH(int, bars);
    const QByteArray html = report(kind, ReportFormat::Html);
    QXmlStreamReader xml(html);
    int rows = 0, rects = 0;
    QStringList texts;
    // The reader also reports its end when it meets an error, so the loop stops on malformed input
    // and hasError has to be asked afterwards. Without that check a document cut off halfway would
    // merely look short.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        QVERIFY2(name != QLatin1String("script") && name != QLatin1String("link") &&
                     name != QLatin1String("img"),
                 qPrintable(name));
        // These attributes would make a browser load or link to something outside the document.
        for (const auto& a : xml.attributes())
            QVERIFY2(a.name() != QLatin1String("src") && a.name() != QLatin1String("href"),
                     qPrintable(a.name().toString()));
        if (name == QLatin1String("tr"))
            ++rows;
        if (name == QLatin1String("rect")) {
            // A rect outside the SVG namespace is still well-formed XML, but a browser would not
            // draw it as a bar.
            QCOMPARE(xml.namespaceUri().toString(), QStringLiteral("http://www.w3.org/2000/svg"));
            ++rects;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(rows, tableRows);
    QCOMPARE(rects, bars);
    // A style sheet can fetch things as well, and the element and attribute checks above don't
    // look inside its text.
    QVERIFY(!html.contains("url("));
    QVERIFY(html.contains("@page"));
}

void TestReports::emptyCatalogue_data()
{
    // Uses the same twelve combinations. The tags look like file names here too, but this test
    // reads no expected file.
    reports_data();
}

// No records: every format still writes a whole document that says so.
void TestReports::emptyCatalogue()
{
    QFETCH(ReportKind, kind);
    QFETCH(ReportFormat, format);
    const QString folder = m_dir.filePath(QStringLiteral("empty"));
    // The test runs once per row and the folder outlives each run, so the catalogue is created by
    // the first row and reused by the others.
    if (!QFileInfo::exists(folder))
        store::createCatalogue(folder.toStdString());
    const QByteArray got = report(kind, format, folder);
    switch (format) {
    case ReportFormat::Text:
        // The text report shows its placeholder, a blank line and then a closing line that starts
        // with a count of 0.
        QVERIFY2(got.contains("\n(none)\n\n0 "), got.constData());
        break;
    case ReportFormat::Csv:
        // One line ending means that the title line stands alone.
        QCOMPARE(got.count("\r\n"), 1);
        break;
    case ReportFormat::Html: {
        QXmlStreamReader xml(got);
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(got.contains("(none)"));
        // With nothing to count the chart is left out altogether, not drawn without bars.
        QVERIFY(!got.contains("<svg"));
        break;
    }
    }
}

// The reports and the check read the rows in the order of the table's records, not of its index:
// what they say must be what the index's order says, wherever the rows of a compilation stand in
// the table. Two catalogues hold the same rows, one compilation after another and mixed up
// (the rows of each compilation in the same order); keys differ in letter case between rows,
// compilations and artists, two compilations and two artists have keys the index holds equal.
void TestReports::reportsDoNotDependOnWhereRowsStand()
{
    // One row of COMPTRKS: the compilation's key, then up to three artist keys with a conjunction
    // code after the first and the second, then the track count.
    struct Row {
        const char *comp, *k1, *c1, *k2, *c2, *k3;
        int tracks;
    };
    // The rows also carry awkward cases: 00000000ZZ names no artist, GONE names no compilation,
    // the first SOLO row names one artist twice, X is no conjunction code, and 000000000a differs
    // in case from the key 000000000A in BANDS.
    const Row rows[] = {
        {"MIX", "0000000001", "F", "0000000003", "", "", 3},
        {"mix", "0000000003", "", "", "", "", 2},
        {"Mix", "0000000004", "&", "0000000001", "X", "0000000009", 1},
        {"DUP", "000000000a", "&", "0000000009", "", "", 4},
        {"dup", "0000000001", "", "", "", "", 1},
        {"SOLO", "0000000004", "W", "0000000004", "", "", 2},
        {"SOLO", "00000000ZZ", "", "", "", "", 5},
        {"GONE", "0000000003", "", "", "", "", 1},
        {"MIX", "0000000009", "R", "000000000A", "", "", 2},
    };
    // Indexes into rows. Both orders must contain each index once and keep the rows of one
    // compilation in the same sequence: 0, 1, 2, 8 for MIX, 3, 4 for DUP and 5, 6 for SOLO. Index
    // 8 is moved forward here to stand with the other MIX rows. A new row has to be added to both
    // lists.
    const std::vector<std::size_t> grouped = {0, 1, 2, 8, 3, 4, 5, 6, 7};
    const std::vector<std::size_t> mixed = {3, 0, 7, 5, 1, 4, 2, 6, 8};
    const auto build = [&](const QString& folder, const std::vector<std::size_t>& order) {
        using reportfixture::add;
        store::createCatalogue(folder.toStdString());
        auto db = store::Catalogue::open(folder.toStdString());
        // Declared after the catalogue it refers to, so it is destroyed before it. All three
        // tables are filled inside this one transaction and committed together at the end.
        store::Transaction t(*db);
        auto bands = db->openTable("BANDS");
        // Only the first pair needs its type written out, as the others take it from there. Key
        // 0000000009 is added twice, first as Zed and then as Ann, and the lines expected further
        // down show it as Ann.
        for (const auto& [key, name] : {std::pair{"0000000001", "Alpha"},
                                        {"0000000003", "Gamma"},
                                        {"0000000004", "Delta"},
                                        {"000000000A", "Echo"},
                                        {"0000000009", "Zed"},
                                        {"0000000009", "Ann"},
                                        {"0000000005", "Nobody"}})
            add(*bands, {{"BANDKEY", key}, {"BANDNAME", name}});
        auto comps = db->openTable("COMPS");
        // A total of 9 agrees with no compilation's rows: MIX in any letter case adds up to 3 + 2
        // + 1 + 2 = 8, DUP to 4 + 1 = 5 and SOLO to 2 + 5 = 7. The check thus has totals to report
        // in both catalogues.
        for (const auto& [key, name] : {std::pair{"MIX", "Mixed Up"},
                                        {"DUP", "Double"},
                                        {"dup", "Double Again"},
                                        {"SOLO", "Solo Singles"}})
            add(*comps, {{"COMPKEY", key}, {"COMPNAME", name}, {"COMPTRACKS", 9}});
        auto table = db->openTable("COMPTRKS");
        for (const std::size_t i : order) {
            const Row& r = rows[i];
            add(*table, {{"COMPKEY", r.comp},
                         {"BANDKEY1", r.k1},
                         {"BANDCOL1", r.c1},
                         {"BANDKEY2", r.k2},
                         {"BANDCOL2", r.c2},
                         {"BANDKEY3", r.k3},
                         {"BANDTRACKS", r.tracks}});
        }
        t.commit();
    };
    const QString one = m_dir.filePath(QStringLiteral("grouped/catalogue"));
    const QString two = m_dir.filePath(QStringLiteral("mixed/catalogue"));
    // The parent folders have to be made first, because the catalogues lie one level deeper than
    // in the other tests.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("grouped"))));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("mixed"))));
    build(one, grouped);
    build(two, mixed);
    // Twelve comparisons, each kind in each format. Equal output alone would also come from two
    // reports that are wrong in the same way, which is why literal lines are checked at the end.
    for (auto kind : {ReportKind::Compilations, ReportKind::Appearances, ReportKind::Tracks,
                      ReportKind::Artists})
        for (auto format : {ReportFormat::Text, ReportFormat::Csv, ReportFormat::Html})
            QCOMPARE(QString::fromUtf8(report(kind, format, two)),
                     QString::fromUtf8(report(kind, format, one)));
    const auto findings = [](const QString& folder) {
        auto db = store::Catalogue::open(folder.toStdString());
        QStringList out;
        checkRelations(*db, [&](const RelationFinding& f) {
            // A finding can contain the catalogue's path, as the suggested merge command does, and
            // the two paths differ. Replacing the path with a fixed word leaves only differences
            // that matter.
            out << QString::fromStdString(f.text).replace(folder, QStringLiteral("DIR"));
        });
        return out;
    };
    QCOMPARE(findings(two), findings(one));
    // What the index's order says: the rows under MIX in any letter case are one compilation's,
    // in the order they were written; both compilations of the key DUP show theirs.
    const QString compilations =
        QString::fromUtf8(report(ReportKind::Compilations, ReportFormat::Csv, two));
    // Traced for the third line: Delta, & shown as and, Alpha, the unknown code X in brackets,
    // then Ann for 0000000009. The fourth line is the row at index 8, written last of the MIX rows
    // in both catalogues.
    QVERIFY2(compilations.contains(QStringLiteral("Mixed Up,MIX,,,Alpha feat. Gamma,3\r\n"
                                                  "Mixed Up,MIX,,,Gamma,2\r\n"
                                                  "Mixed Up,MIX,,,Delta and Alpha [X] Ann,1\r\n"
                                                  "Mixed Up,MIX,,,Ann Remixed By Echo,2\r\n")),
             qPrintable(compilations));
    QVERIFY2(compilations.contains(QStringLiteral("Double,DUP,,,Echo and Ann,4\r\n"
                                                  "Double,DUP,,,Alpha,1\r\n")),
             qPrintable(compilations));
    QVERIFY2(compilations.contains(QStringLiteral("Double Again,dup,,,Echo and Ann,4\r\n"
                                                  "Double Again,dup,,,Alpha,1\r\n")),
             qPrintable(compilations));
}

void TestReports::relationsFindEachKind()
{
    auto db = store::Catalogue::open(m_folder.toStdString());
    std::vector<RelationFinding> found;
    // The callback receives the findings one at a time, while the returned counts sum them up by
    // kind. The test checks both, so a finding that is counted but not reported, or the reverse,
    // is noticed.
    const RelationCounts counts =
        checkRelations(*db, [&](const RelationFinding& f) { found.push_back(f); });
    QStringList got;
    for (const auto& f : found)
        got << QStringLiteral("%1: %2").arg(isError(f.kind) ? "error" : "note",
                                            QString::fromStdString(f.text));
    // The order is part of the expectation: the four errors first, then the three notes. Two of
    // the errors are of one kind, a bad conjunction, once because the code before a second artist
    // is empty and once because the code is unknown, and so the summary below counts 2 of them.
    const QStringList want = {
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): each finding is split for width
        "error: compilation key \"GONE\", row 1 (0000000003 \"Queen\"; 1 tracks): no "
        "compilation has the key \"GONE\"",
        "error: compilation \"MIX\" \"Mixed Up\", row 1: BANDKEY2 \"0000000004\" \"Yes\" has no "
        "conjunction before it (BANDCOL1 is empty)",
        "error: compilation \"MIX\" \"Mixed Up\", row 2: BANDCOL1 \"X\" is not one of the "
        "conjunction codes (&, W, F, R)",
        "error: compilation \"MIX\" \"Mixed Up\", row 3: BANDKEY2 \"00000000ZZ\" names no artist",
        "note: compilation \"MIX\" \"Mixed Up\": COMPTRACKS is 9 but its rows hold 4 tracks; "
        "COMPBANDS is 2 but it has 3 rows",
        "note: possible duplicates: artist \"0000000002\" \"CAFE TACUBA\" (2 rows), artist "
        "\"0000000001\" \"Café Tacuba\" (2 rows); to merge them: brellon-catalogue merge " +
            m_folder + " 0000000002 0000000001",
        "note: artist \"0000000005\" \"Nobody\" is on no row",
    };
    // A failed comparison of string lists shows the first difference only, so the full list is
    // printed as well.
    if (got != QStringList(want))
        qWarning("%s", qPrintable(got.join(QLatin1Char('\n'))));
    QCOMPARE(got, want);
    // The four errors make the check fail; the notes by themselves would not, as the next test
    // shows.
    QVERIFY(counts.failed());
    QCOMPARE(QString::fromStdString(relationsSummary(counts)),
             QStringLiteral("relations: 1 row names no compilation, 1 artist key names no artist, "
                            "2 bad conjunctions, 1 compilation whose totals disagree (note), 1 "
                            "group of possible duplicates (note), 1 artist on no row (note)"));
}

// Notes alone do not fail the check.
void TestReports::relationsOfSoundCatalogue()
{
    const QString folder = m_dir.filePath(QStringLiteral("notes"));
    // Builds its own copy, because the rows deleted below would change what the tests on the
    // shared fixture expect.
    reportfixture::build(folder.toStdString());
    {
        auto db = store::Catalogue::open(folder.toStdString());
        store::Transaction t(*db);
        auto rows = db->openTable("COMPTRKS");
        for (; !rows->eof(); rows->moveNext()) {
            const std::string comp = rows->text("COMPKEY");
            // The errors found in the fixture all lie in rows of these two keys, so what remains
            // should give notes only.
            if (comp == "MIX" || comp == "GONE")
                rows->deleteRecord();
        }
        t.commit();
    }
    // Opened again after the block above has closed the catalogue it changed, so the check reads
    // what was committed to disk.
    auto db = store::Catalogue::open(folder.toStdString());
    // An empty callback is allowed when only the counts are wanted.
    const RelationCounts counts = checkRelations(*db, {});
    QVERIFY(!counts.failed());
    QCOMPARE(counts.of(RelationKind::TotalsDisagree), 1); // MIX has no rows now, but totals
    QCOMPARE(counts.of(RelationKind::PossibleDuplicates), 1);
    // Still 1, as in the full fixture: the artists on the deleted rows must also stand on rows
    // that were kept.
    QCOMPARE(counts.of(RelationKind::ArtistOnNoRow), 1);
}

// What the relations check reads through: the tables read as ever, every change refused.
void TestReports::readOnlyCatalogueRefusesWrites()
{
    const QString folder = m_dir.filePath(QStringLiteral("readonly"));
    reportfixture::build(folder.toStdString());
    // Maps each file's name to its bytes, hidden files included. Comparing two such maps shows a
    // file that was added or removed as well as one whose contents changed.
    const auto files = [&] {
        QMap<QString, QByteArray> out;
        for (const auto& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile f(folder + QLatin1Char('/') + name);
            if (f.open(QIODevice::ReadOnly))
                out[name] = f.readAll();
        }
        return out;
    };
    const auto before = files();
    store::Catalogue::Options options;
    options.fileSystem = store::readOnlyFileSystem();
    {
        // The block closes the catalogue before the files are read again, so anything written on
        // closing would be noticed too.
        auto db = store::Catalogue::open(folder.toStdString(), options);
        auto bands = db->openTable("BANDS");
        bands->setIndex("BANDSNAM");
        QCOMPARE(QString::fromStdString(bands->text("BANDNAME")), QStringLiteral("CAFE TACUBA"));
        // Editing and setting a field raise no error here, as the change is still only in memory.
        // The refusal comes with update, the step that would write the record.
        bands->edit();
        bands->setField("BANDNAME", store::Value("Changed"));
        QVERIFY_THROWS_EXCEPTION(store::StoreError, bands->update());
        QVERIFY_THROWS_EXCEPTION(store::StoreError, db->begin());
    }
    QCOMPARE(files(), before);
}

void TestReports::foldsAccentsAndCase_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("case") << "The Beatles"
                          << "THE BEATLES" << true;
    QTest::newRow("accents") << "Sigur Rós"
                             << "SIGUR ROS" << true;
    QTest::newRow("Latin extended") << "Nataša Žagar"
                                    << "natasa zagar" << true;
    QTest::newRow("ligature") << "Æther"
                              << "aether" << true;
    // The first letter is the same on both sides, so this row tests Ż folded to Z and says nothing
    // of Ł folded to L.
    QTest::newRow("letters beyond Windows-1252") << "Łukasz Żak"
                                                 << "ŁUKASZ ZAK" << true;
    // One letter becomes two, so folded text can be longer in letters than the original.
    QTest::newRow("sharp s") << "Straße"
                             << "STRASSE" << true;
    QTest::newRow("trailing blanks") << "Yes   "
                                     << "yes" << true;
    QTest::newRow("other letters") << "Abba"
                                   << "Abbe" << false;
    QTest::newRow("inner blank") << "Ab ba"
                                 << "Abba" << false;
    // In Latin-1 the multiplication sign stands in the middle of the accented letters, so folding
    // by a plain range of codes would wrongly take it in.
    QTest::newRow("not a letter") << "×"
                                  << "x" << false;
}

void TestReports::foldsAccentsAndCase()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(foldAccentsAndCase(a.toStdString()) == foldAccentsAndCase(b.toStdString()), same);
}

void TestReports::artistRows_data()
{
    QTest::addColumn<QStringList>("row"); // artist 1, code, artist 2, code, artist 3
    QTest::addColumn<QString>("shown");
    QTest::newRow("one") << QStringList{"A", "", "", "", ""} << "A";
    QTest::newRow("three") << QStringList{"A", "F", "B", "R", "C"} << "A feat. B Remixed By C";
    QTest::newRow("code in lower case") << QStringList{"A", "w", "B", "", ""} << "A with B";
    QTest::newRow("a word for a code") << QStringList{"A", "and", "B", "", ""} << "A and B";
    QTest::newRow("no conjunction") << QStringList{"A", "", "B", "", ""} << "A [?] B";
    QTest::newRow("no such code") << QStringList{"A", "Z", "B", "", ""} << "A [Z] B";
    // A code is shown only when an artist follows it, whereas in the row without a first artist
    // below the code stays in front of the second.
    QTest::newRow("a code with no artist after it") << QStringList{"A", "&", "", "", ""} << "A";
    QTest::newRow("no first artist") << QStringList{"", "&", "B", "", ""} << "and B";
}

void TestReports::artistRows()
{
    QFETCH(QStringList, row);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(artistRowText(row[0].toStdString(), row[1].toStdString(),
                                                  row[2].toStdString(), row[3].toStdString(),
                                                  row[4].toStdString())),
             shown);
}

void TestReports::csvAndXmlEscaping_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("xml");
    QTest::newRow("plain") << "Abba"
                           << "Abba"
                           << "Abba";
    QTest::newRow("comma") << "a, b"
                           << "\"a, b\""
                           << "a, b";
    // For CSV an inner quote is doubled and the whole cell quoted; in XML it becomes an entity, so
    // the text may also stand inside an attribute.
    QTest::newRow("quote") << "12\" single"
                           << "\"12\"\" single\""
                           << "12&quot; single";
    QTest::newRow("line break") << "a\nb"
                                << "\"a\nb\""
                                << "a\nb";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\""
                                     << "a\rb";
    // Past the first eight bytes, and in the last of them, a cell is looked at as closely.
    QTest::newRow("long, plain") << "Crosby Stills Nash & Young"
                                 << "Crosby Stills Nash & Young"
                                 << "Crosby Stills Nash &amp; Young";
    QTest::newRow("long, comma") << "Crosby Stills, Nash"
                                 << "\"Crosby Stills, Nash\""
                                 << "Crosby Stills, Nash";
    // The quote is byte 8, the last of the first eight. In the row after this the line break is
    // byte 16, the last of the second eight, since \"sixteen letters\" takes 15.
    QTest::newRow("eighth byte a quote") << "Seven 7\" singles"
                                         << "\"Seven 7\"\" singles\""
                                         << "Seven 7&quot; singles";
    QTest::newRow("long, line break last") << "sixteen letters\n"
                                           << "\"sixteen letters\n\""
                                           << "sixteen letters\n";
    QTest::newRow("long, carriage return") << "nine byte\rs"
                                           << "\"nine byte\rs\""
                                           << "nine byte\rs";
    QTest::newRow("markup") << "<b>&'"
                            << "<b>&'"
                            << "&lt;b&gt;&amp;&#39;";
    // XML 1.0 can't hold this character even as a numeric reference, so the replacement character
    // takes its place. CSV has no such rule and keeps it.
    QTest::newRow("control character") << "a\x01z"
                                       << "a\x01z"
                                       << "a\uFFFDz";
    // A cell a spreadsheet would take for a formula is shown as text.
    QTest::newRow("formula") << "=1+1"
                             << "'=1+1"
                             << "=1+1";
    // The apostrophe goes in front of the value first and the quoting is put around the result, so
    // it ends up inside the quotes.
    QTest::newRow("formula with quotes") << "=HYPERLINK(\"http://x.test\",\"y\")"
                                         << "\"'=HYPERLINK(\"\"http://x.test\"\",\"\"y\"\")\""
                                         << "=HYPERLINK(&quot;http://x.test&quot;,&quot;y&quot;)";
    QTest::newRow("plus") << "+A1"
                          << "'+A1"
                          << "+A1";
    // This starts like a number but isn't one as a whole, so it is marked as text. Plain signed
    // numbers such as -12.5 and +7 below stay as they are and remain numbers for a spreadsheet.
    QTest::newRow("minus") << "-2+3"
                           << "'-2+3"
                           << "-2+3";
    QTest::newRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)"
                        << "@SUM(A1)";
    QTest::newRow("leading tab") << "\t=1"
                                 << "'\t=1"
                                 << "\t=1";
    // Needs both treatments: the apostrophe for its first character and the quotes for the
    // carriage return. The tab in the row above needs only the apostrophe.
    QTest::newRow("leading carriage return") << "\r=1"
                                             << "\"'\r=1\""
                                             << "\r=1";
    QTest::newRow("negative number") << "-12.5"
                                     << "-12.5"
                                     << "-12.5";
    QTest::newRow("signed number") << "+7"
                                   << "+7"
                                   << "+7";
    QTest::newRow("a sign alone") << "-"
                                  << "'-"
                                  << "-";
    QTest::newRow("equals inside") << "a=b"
                                   << "a=b"
                                   << "a=b";
}

void TestReports::csvAndXmlEscaping()
{
    QFETCH(QString, value);
    QFETCH(QString, csv);
    QFETCH(QString, xml);
    QCOMPARE(QString::fromStdString(csvField(value.toStdString())), csv);
    QCOMPARE(QString::fromStdString(xmlEscape(value.toStdString())), xml);
}

void TestReports::textShownAsATerminalShouldShowIt_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("width"); // characters a terminal shows
    QTest::newRow("plain") << QByteArray("Abba") << QByteArray("Abba") << 4;
    // Width counts characters and not bytes: these are 11 bytes but 9 characters.
    QTest::newRow("accents") << QByteArray("Bj\xC3\xB6rk Gu\xC3\xB0")
                             << QByteArray("Bj\xC3\xB6rk Gu\xC3\xB0") << 9;
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape before it. The control character row is split for the same reason.
    QTest::newRow("no-break space") << QByteArray("a\xC2\xA0"
                                                  "b")
                                    << QByteArray("a\xC2\xA0"
                                                  "b")
                                    << 3;
    QTest::newRow("three bytes") << QByteArray("5 \xE2\x82\xAC") << QByteArray("5 \xE2\x82\xAC")
                                 << 3;
    // Decoded carelessly, these bytes would give the letter A, but UTF-8 allows only the shortest
    // form. Each of the three bytes is shown as an escape of four characters, which makes 12.
    QTest::newRow("three bytes, overlong")
        << QByteArray("\xE0\x81\x81") << QByteArray("\\xE0\\x81\\x81") << 12;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("\\xED\\xA0\\x80") << 12;
    QTest::newRow("three bytes cut short")
        << QByteArray("\xE2\x82") << QByteArray("\\xE2\\x82") << 8;
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x8E\xB5") << QByteArray("\xF0\x9F\x8E\xB5")
                                << 1;
    // The backslash is escaped too, so that a real one can't be confused with the start of an
    // escape. The width is 2 + 4 + 2 = 8.
    QTest::newRow("backslash") << QByteArray("AC\\DC") << QByteArray("AC\\x5CDC") << 8;
    QTest::newRow("control character") << QByteArray("a\x01"
                                                     "b")
                                       << QByteArray("a\\x01b") << 6;
    QTest::newRow("delete") << QByteArray("a\x7F") << QByteArray("a\\x7F") << 5;
    QTest::newRow("C1 control") << QByteArray("a\xC2\x85") << QByteArray("a\\xC2\\x85") << 9;
    QTest::newRow("cut short") << QByteArray("a\xC3") << QByteArray("a\\xC3") << 5;
    QTest::newRow("overlong") << QByteArray("\xC1\x81") << QByteArray("\\xC1\\x81") << 8;
    QTest::newRow("lone continuation") << QByteArray("\xA9") << QByteArray("\\xA9") << 4;
}

// A text report's cell as a terminal may be given it (control characters, a backslash and broken
// bytes as \xHH), its column as wide as the characters shown.
void TestReports::textShownAsATerminalShouldShowIt()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, shown);
    QFETCH(int, width);
    const std::string cell = value.toStdString();
    std::ostringstream out;
    writeSheet(ReportFormat::Text, out, [&](ReportSheet& sheet, bool) {
        sheet.begin({"T", "c", "2026-03-14", {{"A"}, {"B"}}, {}});
        // The bar in the second column marks where the first one ends. The second record has an
        // empty first cell, so its line shows the full width of the column as blanks.
        sheet.record({cell, "|"});
        sheet.record({"", "|"});
        sheet.end({});
    });
    const QByteArray text = QByteArray::fromStdString(out.str());
    // The column is at least 1 wide because of its title A. For the backslash row the width is 8:
    // the first line is the 8 characters shown, two blanks and the bar, the second is 8 blanks,
    // two blanks and the bar. A width counted in bytes would push the bar to the right for
    // accented names.
    const QByteArray padding(std::max(width, 1) - width, ' ');
    QVERIFY2(text.contains("\n" + shown + padding + "  |\n" + QByteArray(std::max(width, 1), ' ') +
                           "  |\n"),
             text.constData());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
