// The catalogue tool's own logic: cell escaping, the command line, and the sample generator.
#include "ReportFile.h"
#include "ToolArguments.h"
#include "ToolCommands.h"
#include "Tsv.h"
#include "sample/SampleData.h"
#include "store/Catalogue.h"
#include "store/Collation.h"
#include "store/Cursor.h"

#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using namespace tool;
using namespace sample;

namespace
{

// Cuts a data row's command line at each '|' into the argument list parseArguments takes. Empty
// parts are kept, so "check|" gives {"check", ""}, and that is how the rows about an empty folder
// or table name hand over an argument that is present but empty.
std::vector<std::string> split(const QString& line)
{
    std::vector<std::string> out;
    // Splitting an empty QString yields one empty part, so without this the "nothing" row would
    // pass one empty argument rather than no arguments.
    if (line.isEmpty())
        return out;
    for (const auto& part : line.split(QLatin1Char('|')))
        out.push_back(part.toStdString());
    return out;
}

// Whether every character of the text has a byte in Windows-1252.
bool inWindows1252(const std::string& utf8)
{
    // These 27 characters are the ones Windows-1252 places in the bytes 0x80 to 0x9F, where their
    // Unicode numbers differ from the byte.
    static const std::set<char32_t> extra = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
                                             0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
                                             0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
    // Going through UCS-4 makes each character one value, so one beyond the basic plane is not
    // seen as two surrogate halves.
    for (char32_t c : QString::fromStdString(utf8).toUcs4()) {
        // ASCII and 0xA0 to 0xFF have the same number as their byte: é is 0xE9 in both. The
        // control characters 0x80 to 0x9F lie in the gap between the two ranges and are refused.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || extra.count(c))
            continue;
        return false;
    }
    return true;
}

// Checks the shape bandKeyFor gives its keys: exactly ten bytes, digits and capitals only.
// "000000000a" fails for its small letter and "A" for its length.
bool isBase36Key(const std::string& key)
{
    return key.size() == 10 &&
           key.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
}

// Keeps what a catalogue would hold after the sample: live artists and rows, in write order.
class Recorder : public SampleSink
{
public:
    std::vector<SampleCountry> countries;
    std::vector<SampleArtist> artists;
    std::vector<SampleCompilation> compilations;
    std::vector<SampleRow> rows;
    // The keys outlive their records here, so that a test can account for the gap a deletion
    // leaves in the run of artist keys.
    std::vector<std::string> deletedArtists;
    std::vector<std::string> deletedCompilations;
    std::vector<std::string> resaved;
    std::size_t rowsWritten = 0;

    void country(const SampleCountry& c) override { countries.push_back(c); }
    void artist(const SampleArtist& a) override { artists.push_back(a); }
    void compilation(const SampleCompilation& c) override { compilations.push_back(c); }
    void row(const SampleRow& r) override
    {
        rows.push_back(r);
        ++rowsWritten;
    }
    // Rows that name the artist stay in rows, so a generator that deletes an artist still in use
    // leaves dangling keys for the tests to count.
    void deleteArtist(const std::string& key) override
    {
        deletedArtists.push_back(key);
        std::erase_if(artists, [&](const SampleArtist& a) { return a.key == key; });
    }
    // Removes what was written for this compilation up to now. Rows sent afterwards are appended
    // as usual, so a compilation saved again ends up with its new rows only, standing later in the
    // order.
    void deleteRows(const std::string& compKey) override
    {
        resaved.push_back(compKey);
        std::erase_if(rows, [&](const SampleRow& r) { return r.compKey == compKey; });
    }
    // Its rows are left where they are. Erasing them too would hide the orphaned rows that the
    // faulty sample is expected to contain.
    void deleteCompilation(const std::string& compKey) override
    {
        deletedCompilations.push_back(compKey);
        std::erase_if(compilations, [&](const SampleCompilation& c) { return c.key == compKey; });
    }
};

// Each call starts with an empty Recorder, so two results can be compared without one run
// affecting the other.
Recorder generate(const SampleSize& size)
{
    Recorder r;
    generateSample(size, r);
    return r;
}

// Flattens the surviving records into one string, one line per record in write order, so that two
// samples can be compared in a single step. A changed order shows up as a difference too. The
// lists of deleted and resaved keys are not part of the text.
std::string dumpOf(const Recorder& r)
{
    std::string out;
    for (const auto& c : r.countries)
        out += tsvLine({c.key, c.name});
    for (const auto& a : r.artists)
        out += tsvLine({a.key, a.name, a.details, a.country, a.link1Key, a.link1Dtls});
    for (const auto& c : r.compilations)
        out += tsvLine({c.key, c.name, c.details, c.format, std::to_string(c.tracks),
                        std::to_string(c.bands), std::to_string(c.year), c.notes, c.location});
    for (const auto& w : r.rows)
        out += tsvLine({w.compKey, w.bandKey1, w.col1, w.bandKey2, w.col2, w.bandKey3,
                        std::to_string(w.tracks)});
    return out;
}

} // namespace

// Qt Test runs the private slots one after another. A slot whose name ends in _data only fills a
// table, and the slot of the same name without the ending runs once per row of it. A new test
// therefore needs its pair of names to match exactly.
class TestToolLogic : public QObject
{
    Q_OBJECT

private slots:
    void escapeTsv_data();
    void escapeTsv();
    void tsvLineJoinsEscapedCells();

    void parseValid_data();
    void parseValid();
    void parseInvalid_data();
    void parseInvalid();
    void parseReportAndRelations_data();
    void parseReportAndRelations();

    void bandKeys_data();
    void bandKeys();
    void caseFolding_data();
    void caseFolding();

    void sampleIsDeterministic();
    void sampleShowsEveryFeature();
    void sampleSizes_data();
    void sampleSizes();

    void reportFileNeverThroughALink_data();
    void reportFileNeverThroughALink();
    void relationsFindingsShownPrintable_data();
    void relationsFindingsShownPrintable();
};

// The values of a row follow the order of the addColumn calls, while QFETCH finds them by column
// name, so both the order and the names must stay in step with escapeTsv().
void TestToolLogic::escapeTsv_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << "The Blue Ravens"
                           << "The Blue Ravens";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("tab") << "a\tb"
                         << "a\\tb";
    QTest::newRow("line feed") << "a\nb"
                               << "a\\nb";
    // Carriage return and line feed are escaped separately, so the pair becomes four characters
    // and is not folded into a single line break.
    QTest::newRow("windows line break") << "Vocals\r\nGuitar"
                                        << "Vocals\\r\\nGuitar";
    QTest::newRow("backslash") << "C:\\Music"
                               << "C:\\\\Music";
    // The value is a backslash and the letter n, not a line feed. Doubling the backslash keeps the
    // two apart: a line feed becomes \n, this text becomes \\n, and unescaping can restore each.
    QTest::newRow("backslash before n") << "\\n"
                                        << "\\\\n";
    QTest::newRow("trailing backslash") << "x\\"
                                        << "x\\\\";
    QTest::newRow("accents untouched") << "Sinéad O'Connor"
                                       << "Sinéad O'Connor";
    // Long cells are looked at eight bytes at a time: escapes on either side of a boundary.
    QTest::newRow("late tab") << "The Blue Ravens\tlive"
                              << "The Blue Ravens\\tlive";
    // Offsets count from zero: the tab in the row above is byte 15, the last of the second group
    // of eight, and this carriage return is byte 16, the first of the third.
    QTest::newRow("carriage return at sixteen") << "0123456789abcdef\r"
                                                << "0123456789abcdef\\r";
    // The é takes two bytes in UTF-8, so the first group of eight holds bytes above 0x7F and the
    // backslash stands at byte 17, not at 16 as counting characters would suggest.
    QTest::newRow("backslash after accents") << "Sinéad O'Connor \\ Live"
                                             << "Sinéad O'Connor \\\\ Live";
    // These two mark the edges of the untouched control range: 0x0E comes right after the carriage
    // return (0x0D), and 0x1F right before the space.
    QTest::newRow("other control bytes untouched") << "0123456789\x0e\x1f end"
                                                   << "0123456789\x0e\x1f end";
}

void TestToolLogic::escapeTsv()
{
    QFETCH(QString, value);
    QFETCH(QString, cell);
    // The qualifier is needed because this slot has the same name as the function under test and
    // would be found first.
    const std::string escaped = tool::escapeTsv(value.toStdString());
    QCOMPARE(QString::fromStdString(escaped), cell);
    // A raw tab or line feed inside a cell would be read as the end of the cell or of the line, so
    // neither may survive escaping.
    QVERIFY(escaped.find('\t') == std::string::npos);
    QVERIFY(escaped.find('\n') == std::string::npos);
    // The round trip shows that nothing is lost, which comparing with the expected cell alone
    // would not prove for unescapeTsv.
    QCOMPARE(QString::fromStdString(unescapeTsv(escaped)), value);
    // A cell escaped where it stands at the end of a line, after cells and their tabs: only its
    // own bytes are escaped, however long the line before it.
    for (std::size_t before = 0; before <= 20; ++before) {
        // The prefix consists of tabs, which would visibly change if escaping began too early.
        // Lengths from 0 to 20 move the cell through every position within a group of eight bytes.
        const std::string line(before, '\t');
        std::string text = line + value.toStdString();
        tool::escapeTsvFrom(text, line.size());
        QCOMPARE(QString::fromStdString(text.substr(before)), cell);
        // The tabs before the start offset are separators already in place and must come out
        // unchanged.
        QCOMPARE(text.substr(0, before), line);
    }
}

void TestToolLogic::tsvLineJoinsEscapedCells()
{
    // The empty second cell shows as two tabs in a row, the tab inside the third as backslash and
    // t, and the single backslash of the fourth as two, before the closing line feed.
    QCOMPARE(tsvLine({"a", "", "b\tc", "d\\"}), std::string("a\t\tb\\tc\td\\\\\n"));
    // No cells and one empty cell both give a bare line feed, so a reader of the line cannot tell
    // them apart.
    QCOMPARE(tsvLine({}), std::string("\n"));
    QCOMPARE(tsvLine({""}), std::string("\n"));
}

void TestToolLogic::parseValid_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::addColumn<qint64>("artists");
    QTest::addColumn<qint64>("compilations");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<quint64>("seed");

    // Supplies the default sizes for rows whose command does not set them: the parsed result must
    // then still hold these values.
    const SampleSize d;
    QTest::newRow("create") << "create|cat" << int(Command::Create) << "cat"
                            << ""
                            << "" << qint64(d.artists) << qint64(d.compilations) << qint64(d.rows)
                            << quint64(d.seed);
    // The defaults are written out as numbers here instead of taken from d, so a changed default
    // makes this row fail.
    QTest::newRow("sample defaults")
        << "sample|/tmp/x" << int(Command::Sample) << "/tmp/x"
        << ""
        << "" << qint64(300) << qint64(40) << qint64(300) << quint64(1);
    QTest::newRow("sample sizes") << "sample|big|--artists|1000000|--compilations|100000|--rows|"
                                     "1000000|--seed|7"
                                  << int(Command::Sample) << "big"
                                  << ""
                                  << "" << qint64(1000000) << qint64(100000) << qint64(1000000)
                                  << quint64(7);
    // The seed is 2^64 - 1, the largest value an unsigned 64-bit number holds, so it must be
    // parsed without passing through a signed type. The row also places options before the folder.
    QTest::newRow("options first, with =")
        << "sample|--artists=12|--seed=18446744073709551615|d" << int(Command::Sample) << "d"
        << ""
        << "" << qint64(12) << qint64(40) << qint64(300) << quint64(18446744073709551615ull);
    // Zero artists and compilations are accepted because rows is zero as well. With rows left at
    // its default the same request is refused, as parseInvalid_data() shows.
    QTest::newRow("sample nothing")
        << "sample|d|--artists|0|--compilations|0|--rows|0" << int(Command::Sample) << "d"
        << ""
        << "" << qint64(0) << qint64(0) << qint64(0) << quint64(1);
    QTest::newRow("dump") << "dump|d|BANDS" << int(Command::Dump) << "d"
                          << "BANDS"
                          << "" << qint64(d.artists) << qint64(d.compilations) << qint64(d.rows)
                          << quint64(d.seed);
    QTest::newRow("dump index") << "dump|d|countrys|--index|cntrynam" << int(Command::Dump) << "d"
                                << "countrys"
                                << "cntrynam" << qint64(d.artists) << qint64(d.compilations)
                                << qint64(d.rows) << quint64(d.seed);
    QTest::newRow("dump index first")
        << "dump|--index=BANDSNAM|d|BANDS" << int(Command::Dump) << "d"
        << "BANDS"
        << "BANDSNAM" << qint64(d.artists) << qint64(d.compilations) << qint64(d.rows)
        << quint64(d.seed);
    QTest::newRow("check") << "check|d" << int(Command::Check) << "d"
                           << ""
                           << "" << qint64(d.artists) << qint64(d.compilations) << qint64(d.rows)
                           << quint64(d.seed);
    // The folder column is empty because help works without one, unlike the commands above.
    QTest::newRow("help") << "help" << int(Command::Help) << ""
                          << ""
                          << "" << qint64(d.artists) << qint64(d.compilations) << qint64(d.rows)
                          << quint64(d.seed);
    QTest::newRow("--help") << "--help" << int(Command::Help) << ""
                            << ""
                            << "" << qint64(d.artists) << qint64(d.compilations) << qint64(d.rows)
                            << quint64(d.seed);
    QTest::newRow("--version") << "--version" << int(Command::Version) << ""
                               << ""
                               << "" << qint64(d.artists) << qint64(d.compilations)
                               << qint64(d.rows) << quint64(d.seed);
    // --help after a command asks for the usage text whatever else is there.
    QTest::newRow("--help after a command")
        << "dump|d|--help|e|f" << int(Command::Help) << ""
        << ""
        << "" << qint64(d.artists) << qint64(d.compilations) << qint64(d.rows) << quint64(d.seed);
    // A lone dash counts as an ordinary folder name here and not as an option.
    QTest::newRow("folder that looks odd")
        << "check|-" << int(Command::Check) << "-"
        << ""
        << "" << qint64(d.artists) << qint64(d.compilations) << qint64(d.rows) << quint64(d.seed);
}

void TestToolLogic::parseValid()
{
    // QTEST compares with the column of the given name in the current row, so no QFETCH is needed
    // for the expected values. The command is cast to int because its column holds an int.
    QFETCH(QString, args);
    const Arguments a = parseArguments(split(args));
    QTEST(int(a.command), "command");
    QTEST(QString::fromStdString(a.folder), "folder");
    QTEST(QString::fromStdString(a.table), "table");
    QTEST(QString::fromStdString(a.index), "index");
    QTEST(qint64(a.sample.artists), "artists");
    QTEST(qint64(a.sample.compilations), "compilations");
    QTEST(qint64(a.sample.rows), "rows");
    QTEST(quint64(a.sample.seed), "seed");
}

void TestToolLogic::parseReportAndRelations_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("relations");
    // Only the kind is given, so the row pins what parsing leaves for the rest: text format, no
    // output name and no relations check.
    QTest::newRow("report defaults")
        << "report|d|compilations" << int(Command::Report) << "d" << int(ReportKind::Compilations)
        << int(ReportFormat::Text) << "" << false;
    QTest::newRow("report options")
        << "report|d|tracks|--format|csv|--out|t.csv" << int(Command::Report) << "d"
        << int(ReportKind::Tracks) << int(ReportFormat::Csv) << "t.csv" << false;
    QTest::newRow("report options first")
        << "report|--format=html|--out=-|d|appearances" << int(Command::Report) << "d"
        << int(ReportKind::Appearances) << int(ReportFormat::Html) << "-" << false;
    // The dash is passed on as it was typed. Parsing gives it no separate flag, so whoever uses
    // the output name has to recognise it.
    QTest::newRow("report to standard output")
        << "report|d|artists|--out|-" << int(Command::Report) << "d" << int(ReportKind::Artists)
        << int(ReportFormat::Text) << "-" << false;
    // A check names no report kind or format, but the row has to fill those columns too:
    // Compilations and Text are the values expected when nothing sets them.
    QTest::newRow("check relations")
        << "check|d|--relations" << int(Command::Check) << "d" << int(ReportKind::Compilations)
        << int(ReportFormat::Text) << "" << true;
}

void TestToolLogic::parseReportAndRelations()
{
    QFETCH(QString, args);
    const Arguments a = parseArguments(split(args));
    QTEST(int(a.command), "command");
    QTEST(QString::fromStdString(a.folder), "folder");
    QTEST(int(a.report), "kind");
    QTEST(int(a.format), "format");
    QTEST(QString::fromStdString(a.out), "out");
    QTEST(a.relations, "relations");
}

// The message column holds a part of the expected text, not all of it, because parseInvalid() only
// looks for it inside what the exception says.
void TestToolLogic::parseInvalid_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << ""
                             << "no command given";
    QTest::newRow("unknown command") << "frobnicate|d"
                                     << "unknown command \"frobnicate\"";
    QTest::newRow("create without folder") << "create"
                                           << "create needs a folder";
    QTest::newRow("check without folder") << "check"
                                          << "check needs a folder";
    QTest::newRow("dump without anything") << "dump"
                                           << "dump needs a folder";
    QTest::newRow("dump without table") << "dump|d"
                                        << "dump needs a table name after the folder";
    // The trailing '|' gives an empty second argument. An empty folder name has its own message,
    // different from the one for a folder that is not there at all.
    QTest::newRow("empty folder") << "check|"
                                  << "the folder name is empty";
    QTest::newRow("empty table") << "dump|d|"
                                 << "the table name is empty";
    QTest::newRow("extra argument") << "check|d|e"
                                    << "unexpected argument \"e\"";
    QTest::newRow("dump extra") << "dump|d|BANDS|COMPS"
                                << "unexpected argument \"COMPS\"";
    QTest::newRow("not a number") << "sample|d|--artists|many"
                                  << "--artists needs a whole number, not \"many\"";
    // The word after --rows is taken as its value even though it starts with a dash, so the
    // complaint is about the number and not about an unknown option.
    QTest::newRow("negative") << "sample|d|--rows|-5"
                              << "--rows needs a whole number, not \"-5\"";
    QTest::newRow("number and text") << "sample|d|--seed|12x"
                                     << "--seed needs a whole number, not \"12x\"";
    // An equals sign with nothing after it is an empty value and fails as a number. In the next
    // row the option is the last word and has no value at all, which gives another message.
    QTest::newRow("empty number") << "sample|d|--artists="
                                  << "--artists needs a whole number";
    QTest::newRow("missing value") << "sample|d|--artists"
                                   << "--artists needs a value";
    // This number fits in 64 bits and is refused by the upper limit. The seed two lines further on
    // does not fit in 64 bits, so it fails already while being read as a number.
    QTest::newRow("too many") << "sample|d|--compilations|99999999999"
                              << "--compilations is at most 5000000";
    QTest::newRow("overflow") << "sample|d|--seed|99999999999999999999999"
                              << "--seed needs a whole number";
    // Options belong to a command: --artists is valid for sample but unknown to dump, and the
    // message names the command it was used with.
    QTest::newRow("option of another command") << "dump|d|BANDS|--artists|3"
                                               << "unknown option \"--artists\" for dump";
    QTest::newRow("index for check") << "check|d|--index|X"
                                     << "unknown option \"--index\" for check";
    QTest::newRow("unknown option") << "create|d|--force"
                                    << "unknown option \"--force\" for create";
    QTest::newRow("empty index") << "dump|d|BANDS|--index="
                                 << "--index needs an index name";
    // Only artists is set to zero while rows keeps its default of 300, and each of those rows
    // would need an artist to name.
    QTest::newRow("rows without artists") << "sample|d|--artists|0"
                                          << "--rows needs at least one artist and one compilation";
    QTest::newRow("rows without compilations")
        << "sample|d|--compilations|0"
        << "--rows needs at least one artist and one compilation";
    QTest::newRow("help with arguments") << "help|d"
                                         << "help takes no arguments";
    QTest::newRow("version with arguments") << "--version|d"
                                            << "--version takes no arguments";
    // The folder is already given as d, so -h is one plain argument too many. It neither asks for
    // the usage text, as --help does in the same place, nor counts as an unknown option.
    QTest::newRow("-h after a command is no option") << "check|d|-h"
                                                     << "unexpected argument \"-h\"";
}

void TestToolLogic::parseInvalid()
{
    QFETCH(QString, args);
    QFETCH(QString, message);
    try {
        parseArguments(split(args));
        // Reached only when parsing accepts the line. QFAIL then ends the function, so a missing
        // exception cannot pass unnoticed.
        QFAIL("no UsageError");
    } catch (const UsageError& e) {
        QVERIFY2(QString::fromStdString(e.what()).contains(message), e.what());
    }
}

// Keys are the number in base 36, with digits 0 to 9 and then A to Z, filled up with zeros on the
// left to ten places.
void TestToolLogic::bandKeys_data()
{
    QTest::addColumn<quint64>("number");
    QTest::addColumn<QString>("key");
    QTest::newRow("first") << quint64(0) << "0000000000";
    QTest::newRow("nine") << quint64(9) << "0000000009";
    QTest::newRow("letters after digits") << quint64(10) << "000000000A";
    QTest::newRow("Z") << quint64(35) << "000000000Z";
    // 36 is 1 * 36 + 0, so the last place returns to 0 and the one before it becomes 1, just as 10
    // follows 9 in decimal.
    QTest::newRow("carry") << quint64(36) << "0000000010";
    QTest::newRow("ZZ carry") << quint64(36 * 36) << "0000000100";
    // A9Z is 10 * 1296 + 9 * 36 + 35 = 13319. Adding one makes 13320, which is 10 * 1296 + 10 * 36
    // + 0: the Z turns to 0 and the carry moves the 9 on to A.
    QTest::newRow("0000000A9Z + 1") << quint64(10 * 36 * 36 + 9 * 36 + 35 + 1) << "0000000AA0";
    // 1000000 = 21 * 46656 + 15 * 1296 + 21 * 36 + 28, and the places 21, 15, 21 and 28 are the
    // letters L, F, L and S.
    QTest::newRow("a million") << quint64(1000000) << "000000LFLS";
}

void TestToolLogic::bandKeys()
{
    QFETCH(quint64, number);
    QTEST(QString::fromStdString(bandKeyFor(number)), "key");
}

void TestToolLogic::caseFolding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ascii") << "The Blue RAVENS"
                           << "the blue ravens";
    QTest::newRow("latin") << "ÉLODIE ØSTERGAARD ÞÓRA"
                           << "élodie østergaard þóra";
    // These capitals lie outside the Latin-1 range, so a fixed distance between capital and small
    // letter does not work for them: Ÿ is U+0178 but ÿ is U+00FF.
    QTest::newRow("cp1252 extras") << "ŠŽŒŸ"
                                   << "šžœÿ";
    // The times sign, 0xD7, sits in the middle of the accented capitals, which fold by adding
    // 0x20. Treated like them it would become the division sign, 0xF7.
    QTest::newRow("times sign kept") << "×"
                                     << "×";
    QTest::newRow("already lower") << "brine"
                                   << "brine";
}

void TestToolLogic::caseFolding()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(QString::fromStdString(store::collation::foldCase(text.toStdString())), folded);
    // Qt's own lower-casing serves as a second opinion, so that a mistake in the expected column
    // cannot hide one in foldCase.
    QCOMPARE(QString::fromStdString(store::collation::foldCase(text.toStdString())),
             text.toLower());
}

// The same size and seed must give the same records in the same order, and another seed must give
// different ones. Otherwise a sample could not be made again from its arguments.
void TestToolLogic::sampleIsDeterministic()
{
    SampleSize size;
    size.artists = 2000;
    size.compilations = 200;
    size.rows = 2500;
    const std::string first = dumpOf(generate(size));
    QCOMPARE(dumpOf(generate(size)), first);
    // The default seed is 1, so only the seed differs from the two runs before.
    size.seed = 2;
    QVERIFY(dumpOf(generate(size)) != first);
}

void TestToolLogic::sampleShowsEveryFeature()
{
    // Works on the default size of 300 artists, 40 compilations and 300 rows. The minimum counts
    // below hold for that size and need not be met by a smaller sample.
    const Recorder r = generate(SampleSize{});

    // Countries: a blank key among them, keys of two characters at most, no key twice.
    std::set<std::string> countryKeys;
    for (const auto& c : r.countries) {
        QVERIFY(c.key.size() <= 2);
        // Names are measured in characters because an accented letter takes more than one byte in
        // UTF-8. The key above is measured in bytes.
        QVERIFY(characterCount(c.name) <= 30);
        QVERIFY(countryKeys.insert(c.key).second);
    }
    // Artists without a country carry an empty country field, and the lookup further down finds
    // them only because this blank key exists.
    QVERIFY(countryKeys.count(""));

    // Artists: a few hundred, keys as the program allocates them, a gap left by a deletion.
    QCOMPARE(r.artists.size(), std::size_t(300));
    // One artist is deleted and yet 300 remain, so the generator has to write 301.
    QCOMPARE(r.deletedArtists.size(), std::size_t(1));
    int apostrophes = 0, accents = 0, lowerFirst = 0, theNames = 0, withBreaks = 0, links = 0;
    int noCountry = 0;
    for (const auto& a : r.artists) {
        // The comparison counts as 0 or 1, so each of these lines adds one for every artist that
        // has the feature.
        apostrophes += a.name.find('\'') != std::string::npos;
        // Latin-1 has one byte per character while the name holds UTF-8, so the two byte strings
        // differ as soon as a character is outside ASCII: é is E9 in one and C3 A9 in the other.
        accents += QString::fromStdString(a.name).toLatin1() != QByteArray(a.name.c_str());
        lowerFirst += a.name[0] >= 'a' && a.name[0] <= 'z';
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for a prefix.
        theNames += a.name.rfind("The ", 0) == 0;
        withBreaks += a.details.find("\r\n") != std::string::npos;
        links += !a.link1Key.empty();
        noCountry += a.country.empty();
        QVERIFY2(countryKeys.count(a.country), a.country.c_str());
    }
    QVERIFY(apostrophes >= 5);
    QVERIFY(accents >= 20);
    QVERIFY(lowerFirst >= 3);
    QVERIFY(theNames >= 20);
    QVERIFY(withBreaks >= 1);
    QVERIFY(links >= 1);
    QVERIFY(noCountry >= 1);
    bool hasCp1252Only = false; // Š, Ž... are in Windows-1252 but not in Latin-1
    for (const auto& a : r.artists)
        for (char32_t c : QString::fromStdString(a.name).toUcs4())
            hasCp1252Only = hasCp1252Only || c == 0x160 || c == 0x161 || c == 0x17D || c == 0x17E;
    QVERIFY(hasCp1252Only);

    // Compilations: one without rows, keys typed by a user, one of exactly ten characters, a
    // key that another begins with, a name given twice.
    std::map<std::string, int> rowsOf;
    for (const auto& w : r.rows)
        ++rowsOf[w.compKey];
    int withoutRows = 0;
    bool tenCharacters = false, prefixed = false, backslash = false;
    std::set<std::string> names, sharedNames;
    for (const auto& c : r.compilations) {
        // Looking up a key without rows adds it to the map with a count of zero, which is the
        // value wanted here.
        withoutRows += rowsOf[c.key] == 0;
        tenCharacters = tenCharacters || c.key.size() == 10;
        // Compares each compilation with all the others, which is affordable for 40 of them. The
        // test for a different key is needed because every key begins with itself.
        for (const auto& o : r.compilations)
            prefixed = prefixed || (o.key != c.key && o.key.rfind(c.key, 0) == 0);
        backslash = backslash || c.notes.find('\\') != std::string::npos;
        // The insertion reports false when the name is already there, which means that an earlier
        // compilation has it too.
        if (!names.insert(c.name).second)
            sharedNames.insert(c.name);
    }
    QVERIFY(withoutRows >= 1);
    QVERIFY(tenCharacters);
    QVERIFY(prefixed);
    QVERIFY(backslash);
    QVERIFY(!sharedNames.empty());

    // Rows: every conjunction code, one to three artists; every key names a live record.
    std::set<std::string> codes;
    std::set<int> artistCounts;
    for (const auto& w : r.rows) {
        for (const auto& code : {w.col1, w.col2})
            if (!code.empty())
                codes.insert(code);
        // The first artist counts as one, and each further key that is filled adds one, so a row
        // with only bandKey2 filled gives 2.
        artistCounts.insert(1 + !w.bandKey2.empty() + !w.bandKey3.empty());
    }
    // Comparing whole sets works both ways: a code that never occurs fails the test, and so does a
    // code outside the four.
    QCOMPARE(codes, (std::set<std::string>{"&", "W", "F", "R"}));
    QCOMPARE(artistCounts, (std::set<int>{1, 2, 3}));
    // Counts rows and not keys: a row with two unknown artists adds one to the first number. A row
    // lacking both an artist and its compilation is counted in both numbers.
    const auto dangling = [](const Recorder& sample) {
        std::set<std::string> artistKeys, compKeys;
        for (const auto& a : sample.artists)
            artistKeys.insert(a.key);
        for (const auto& c : sample.compilations)
            compKeys.insert(c.key);
        std::pair<int, int> missing; // rows naming no artist, rows naming no compilation
        for (const auto& w : sample.rows) {
            bool noArtist = false;
            // An empty key means that the place is not used, so it is not looked up.
            for (const auto& k : {w.bandKey1, w.bandKey2, w.bandKey3})
                noArtist = noArtist || (!k.empty() && !artistKeys.count(k));
            missing.first += noArtist;
            missing.second += !compKeys.count(w.compKey);
        }
        return missing;
    };
    QCOMPARE(dangling(r), std::make_pair(0, 0));
    QVERIFY(r.deletedCompilations.empty());

    // With faults: rows that name the deleted artist, two whose compilation was deleted.
    SampleSize faulty;
    // Size and seed stay at their defaults, so the counts can be set against those of the sample
    // without faults.
    faulty.withFaults = true;
    const Recorder f = generate(faulty);
    const auto [noArtist, noCompilation] = dangling(f);
    QVERIFY(noArtist >= 1);
    QCOMPARE(noCompilation, 2);
    QCOMPARE(f.deletedCompilations.size(), std::size_t(1));
    // The two rows of the deleted compilation come on top of the 300 asked for. The live artists
    // and compilations keep the same counts as before.
    QCOMPARE(f.rows.size(), std::size_t(302));
    QCOMPARE(f.artists.size(), r.artists.size());
    QCOMPARE(f.compilations.size(), r.compilations.size());

    // A compilation saved twice: its rows were deleted and written again.
    QCOMPARE(r.resaved.size(), std::size_t(1));
    // The rows were counted after the second save, so this shows that they were written again and
    // not only deleted.
    QVERIFY(rowsOf[r.resaved.front()] > 1);
    // Still exactly 300: the second save replaced the rows. Had the first ones stayed, there would
    // be more.
    QCOMPARE(r.rows.size(), std::size_t(300));
}

void TestToolLogic::sampleSizes_data()
{
    QTest::addColumn<qint64>("artists");
    QTest::addColumn<qint64>("compilations");
    QTest::addColumn<qint64>("rows");
    QTest::newRow("nothing") << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("artists only") << qint64(5) << qint64(0) << qint64(0);
    QTest::newRow("one of each") << qint64(1) << qint64(1) << qint64(1);
    // With a single artist each row can name only that one, since an artist may not appear twice
    // in a row.
    QTest::newRow("one artist, many rows") << qint64(1) << qint64(2) << qint64(9);
    QTest::newRow("two artists") << qint64(2) << qint64(3) << qint64(12);
    QTest::newRow("three artists") << qint64(3) << qint64(1) << qint64(20);
    // Seven rows cannot reach thirty compilations, so many of them must come out with counts of
    // zero.
    QTest::newRow("fewer rows than compilations") << qint64(20) << qint64(30) << qint64(7);
    QTest::newRow("compilations without rows") << qint64(20) << qint64(8) << qint64(0);
    // One of the two compilations must stay without rows, so the other gets all 400. Its stored
    // number of bands must then stop at 99.
    QTest::newRow("crowded") << qint64(12) << qint64(2) << qint64(400);
    QTest::newRow("medium") << qint64(20000) << qint64(3000) << qint64(25000);
}

void TestToolLogic::sampleSizes()
{
    QFETCH(qint64, artists);
    QFETCH(qint64, compilations);
    QFETCH(qint64, rows);
    SampleSize size;
    size.artists = artists;
    size.compilations = compilations;
    size.rows = rows;
    const Recorder r = generate(size);

    // These are the records left after deletions, so any artist deleted on the way must have been
    // written in addition to the number asked for.
    QCOMPARE(qint64(r.artists.size()), artists);
    QCOMPARE(qint64(r.compilations.size()), compilations);
    QCOMPARE(qint64(r.rows.size()), rows);

    // Folded names are kept in their own set, because two artists whose names differ only in case
    // count as duplicates here.
    std::set<std::string> keys, folded, deleted(r.deletedArtists.begin(), r.deletedArtists.end());
    std::uint64_t keyCount = 0;
    for (const auto& a : r.artists) {
        QVERIFY2(isBase36Key(a.key), a.key.c_str());
        QVERIFY(keys.insert(a.key).second);
        QVERIFY2(folded.insert(store::collation::foldCase(a.name)).second, a.name.c_str());
        QVERIFY2(!a.name.empty() && characterCount(a.name) <= 40, a.name.c_str());
        QVERIFY2(characterCount(a.details) <= 80, a.details.c_str());
        // Only the form of the link is checked. Whether it leads to an existing artist is not
        // looked at.
        QVERIFY(a.link1Key.empty() || isBase36Key(a.link1Key));
        QVERIFY(a.link1Dtls.size() <= 2);
        for (const auto& t : {a.name, a.details})
            QVERIFY2(inWindows1252(t), t.c_str());
        ++keyCount;
    }
    // Keys run on without gaps but the deleted ones.
    keyCount += deleted.size();
    // The sum must be exactly 1 for each number: 0 would be an unexplained gap, and 2 a deleted
    // key that is also in use. With 300 live artists and one deleted, the numbers 0 to 300 are
    // looked up.
    for (std::uint64_t n = 0; n < keyCount; ++n)
        QVERIFY(keys.count(bandKeyFor(n)) + deleted.count(bandKeyFor(n)) == 1);

    std::set<std::string> compKeys;
    for (const auto& c : r.compilations) {
        // The length is in bytes, which equals characters here because the next check allows only
        // ASCII capitals and digits.
        QVERIFY2(!c.key.empty() && c.key.size() <= 10, c.key.c_str());
        QVERIFY2(c.key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                     std::string::npos,
                 c.key.c_str());
        QVERIFY(compKeys.insert(c.key).second);
        QVERIFY2(characterCount(c.name) <= 60 && inWindows1252(c.name), c.name.c_str());
        QVERIFY(characterCount(c.details) <= 80 && inWindows1252(c.details));
        QVERIFY(characterCount(c.notes) <= 80 && inWindows1252(c.notes));
        QVERIFY(!c.format.empty() && c.format.size() <= 4);
        QVERIFY(c.location.size() == 1);
        QVERIFY(c.tracks >= 0 && c.tracks <= 99);
        QVERIFY(c.bands >= 0 && c.bands <= 99);
        // Zero is let through beside the range of years, so code that reads the year has to expect
        // it.
        QVERIFY(c.year == 0 || (c.year >= 1900 && c.year <= 9999));
    }

    std::map<std::string, std::pair<int, int>> totals; // rows, tracks
    for (const auto& w : r.rows) {
        QVERIFY2(compKeys.count(w.compKey), w.compKey.c_str());
        // A deleted artist's key is accepted here as well. That no row of the default sample uses
        // one is checked in sampleShowsEveryFeature().
        for (const auto& k : {w.bandKey1, w.bandKey2, w.bandKey3})
            QVERIFY(k.empty() || keys.count(k) || deleted.count(k));
        QVERIFY(!w.bandKey1.empty());
        // A conjunction stands exactly where another artist follows.
        QCOMPARE(w.col1.empty(), w.bandKey2.empty());
        QCOMPARE(w.col2.empty(), w.bandKey3.empty());
        // The places fill from the left: a third artist without a second is not allowed.
        QVERIFY(w.bandKey3.empty() || !w.bandKey2.empty());
        QVERIFY(w.bandKey1 != w.bandKey2 && w.bandKey1 != w.bandKey3);
        // Two unused places are both empty and would compare equal, so the emptiness is tested
        // first. The line above needs no such test because bandKey1 is never empty.
        QVERIFY(w.bandKey2.empty() || w.bandKey2 != w.bandKey3);
        for (const auto& code : {w.col1, w.col2})
            QVERIFY(code.empty() || std::find(ConjunctionCodes.begin(), ConjunctionCodes.end(),
                                              code) != ConjunctionCodes.end());
        QVERIFY(w.tracks >= 1 && w.tracks <= 999);
        // The first access to a key creates the pair as 0 and 0, so no separate setup is needed.
        ++totals[w.compKey].first;
        totals[w.compKey].second += w.tracks;
    }
    for (const auto& c : r.compilations) {
        // The counts stored with a compilation must agree with its rows but stop at 99: 400 rows
        // are stored as 99 bands. The real totals have to come from the rows.
        QCOMPARE(c.bands, std::min(totals[c.key].first, 99));
        QCOMPARE(c.tracks, std::min(totals[c.key].second, 99));
    }
    // A single compilation is left out because it may have to take the rows itself, as in the case
    // of one of each.
    if (compilations >= 2)
        QVERIFY(std::any_of(r.compilations.begin(), r.compilations.end(),
                            [&](const SampleCompilation& c) { return totals[c.key].first == 0; }));
}

void TestToolLogic::reportFileNeverThroughALink_data()
{
    QTest::addColumn<QString>("planted"); // what stands beside or at the report's place
    QTest::addColumn<bool>("namedByUser");
    QTest::addColumn<QString>("error"); // empty: the report is written
    // An empty error means that the report must succeed in spite of what was planted. Otherwise
    // the text is the reason expected after the path in the message.
    QTest::newRow("a link at the temporary name a process id gives") << "temp link" << false << "";
    QTest::newRow("a link at the report's name") << "target link" << false << "";
    // Opening a FIFO for writing normally waits until someone reads from it, so the refusal has to
    // come before any such open.
    QTest::newRow("a FIFO at the report's default name")
        << "target fifo" << false << "it is not a regular file; remove it";
    QTest::newRow("a folder at the name the user gave")
        << "target folder" << true << "it is a folder";
    QTest::newRow("a write that fails half-way") << "failing write" << false << "the disk is full";
}

// The report is made in a new file beside its place, never through a link planted there, and
// renamed into place; a failure leaves no file behind, and the user's files stay as they were.
void TestToolLogic::reportFileNeverThroughALink()
{
    QFETCH(QString, planted);
    QFETCH(bool, namedByUser);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // The file lies outside the reports folder, so the folder listings below do not include it.
    const QString victim = dir.filePath("victim.txt");
    const QByteArray victimText = "the user's own file\n";
    {
        // The inner scope closes the file and so flushes its text to disk before the links are
        // planted and the content is read back.
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write(victimText);
    }
    QVERIFY(QDir().mkdir(dir.filePath("reports")));
    const QString target = dir.filePath("reports/tracks-2026-01-02.txt");
    const std::string path = target.toStdString();
    // QFile::link takes what the link points to first and the new link's own name second. The name
    // ends in this process's id because the report is written by the same process.
    if (planted == "temp link")
        QVERIFY(QFile::link(victim, target + ".part-" + QString::number(::getpid())));
    else if (planted == "target link")
        QVERIFY(QFile::link(victim, target));
    else if (planted == "target fifo")
        QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
    else if (planted == "target folder")
        QVERIFY(QDir().mkdir(target));
    // Taken after planting, so that what was planted belongs to the expected state. QDir::System
    // is needed because a FIFO would otherwise be missing from the list.
    const QStringList before =
        QDir(dir.filePath("reports"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    try {
        writeReportFile(
            path,
            [&](std::ostream& out) {
                // One line is written before the failure, so the failing case has partial output
                // that must be cleaned up.
                out << "Tracks\n";
                if (planted == "failing write")
                    throw ReportFileError("cannot write the report to " + path +
                                          ": the disk is full");
            },
            namedByUser);
        // Getting this far means that no exception came, which is right only for a row without an
        // expected error.
        QVERIFY2(error.isEmpty(), "the report was written");
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("Tracks\n"));
        // The content alone could also have been read through a link. This shows that the link
        // itself was replaced by a real file.
        QVERIFY(!QFileInfo(target).isSymLink());
    } catch (const ReportFileError& e) {
        QVERIFY2(!error.isEmpty(), e.what());
        QCOMPARE(QString::fromStdString(e.what()),
                 "cannot write the report to " + target + ": " + error);
        // After a failure the folder must hold the same names as before: no temporary file has
        // been added, and the planted FIFO or folder is still in place.
        QCOMPARE(QDir(dir.filePath("reports"))
                     .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 before);
    }
    // Checked after success and failure alike: writing through either link would have changed this
    // text.
    QFile v(victim);
    QVERIFY(v.open(QIODevice::ReadOnly));
    QCOMPARE(v.readAll(), victimText);
    // No temporary file may remain. The one exception is the row that planted such a name itself,
    // since that link was not the report's to remove.
    for (const QString& name :
         QDir(dir.filePath("reports"))
             .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        QVERIFY2(!name.contains(".part-") || planted == "temp link", qPrintable(name));
}

void TestToolLogic::relationsFindingsShownPrintable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Abba"
                           << "Abba";
    // Holds every printable ASCII sign that is not a letter or digit, except the double quote and
    // the backslash. The backslash has the next row to itself.
    QTest::newRow("every plain sign") << "~ !#$%&'()*+,-./:;<=>?@[]^_`{|}"
                                      << "~ !#$%&'()*+,-./:;<=>?@[]^_`{|}";
    // The backslash is escaped because it introduces the escapes: left as it is, a name containing
    // the text \x01 would look the same as one with the real control character.
    QTest::newRow("backslash") << "AC\\DC"
                               << "AC\\x5CDC";
    // The literal is split in two because a hex escape takes in all hex digits that follow, and B
    // is one of them: "\x01B" would be read as a single character.
    QTest::newRow("control character") << "A\x01"
                                          "B"
                                       << "A\\x01B";
    QTest::newRow("delete") << "A\x7F"
                            << "A\\x7F";
    // Letters outside ASCII stay readable, so the escaping must not treat every byte above 0x7F as
    // a control character.
    QTest::newRow("accented") << "Café"
                              << "Café";
}

// The check's findings reach a terminal with what it would take for a command shown as \xHH.
void TestToolLogic::relationsFindingsShownPrintable()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.filePath(QStringLiteral("c")).toStdString();
    store::createCatalogue(folder);
    {
        // The inner scope ends the table and then the catalogue, in that order, before the tool
        // opens the same folder.
        auto db = store::Catalogue::open(folder);
        auto bands = db->openTable("BANDS");
        // A record is begun with addNew, filled field by field and then stored by update. Only
        // this artist is written, and no row names it, which is what makes the check report it.
        bands->addNew();
        bands->setField("BANDKEY", store::Value("0000000001"));
        bands->setField("BANDNAME", store::Value(name.toStdString()));
        bands->update();
    }
    std::ostringstream out, err;
    tool::runTool({"check", folder, "--relations"}, out, err);
    const QString text = QString::fromStdString(out.str());
    // The line feeds at both ends make this match the whole line, so extra text before or after
    // the finding would fail the test.
    const QString line =
        QStringLiteral("\n  note: artist \"0000000001\" \"%1\" is on no row\n").arg(shown);
    QVERIFY2(text.contains(line), qPrintable(text));
}

// This form of main starts Qt without a graphical interface, so the tests run on a machine that
// has no display.
QTEST_GUILESS_MAIN(TestToolLogic)
#include "tst_toollogic.moc"
