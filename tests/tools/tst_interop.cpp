// Tables shared with other dBASE programs: ours read by Debian's dbfread, GDAL's read by ours.
#include "store/Catalogue.h"
#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace sc = store::schema;

namespace
{

// Debian's python3-dbfread is installed for the system's interpreter, not for other pythons
// that may come first on PATH.
const QString SystemPython = QStringLiteral("/usr/bin/python3");

// Runs the script in a process of its own and answers the JSON object it prints. A start that
// fails, a run over 120 seconds, a crash or a nonzero exit code gives a warning and an empty
// object, which compareTable reports as a failure. With no encoding given the script gets one
// argument less.
QJsonObject readWithDbfread(const QString& file, const QString& encoding = {})
{
    QProcess p;
    QStringList args{QStringLiteral(BRELLON_DBFREAD_SCRIPT), file};
    if (!encoding.isEmpty())
        args << encoding;
    p.start(SystemPython, args);
    // waitForFinished is also false when the process never started. The exit status comes before
    // the exit code because the code of a crashed process means nothing.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("dbfread failed on %s: %s", qPrintable(file),
                 p.readAllStandardError().constData());
        return {};
    }
    // Output that is not JSON ends as an empty object too, so callers have one failure value to
    // test for.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Finds the table's file by listing the folder, so that BANDS matches bands.dbf even where the
// file system tells the cases apart. Answers the name as it stands on the disk, or an empty string
// when there is no such file.
QString tableFile(const QString& folder, const QString& table)
{
    for (const auto& name : QDir(folder).entryList(QDir::Files))
        if (name.compare(table + QStringLiteral(".dbf"), Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + name;
    return {};
}

// A value as text for comparing and for messages: null is "<null>", numbers in plain decimal.
QString show(const store::Value& v)
{
    return v.isNull() ? QStringLiteral("<null>") : QString::fromStdString(v.toText());
}

// The counterpart of the overload above for what dbfread read: both must give the same text for
// the same value, since same() and the tests compare these texts. An array element out of range is
// of type Undefined and comes out as an empty text, not as "<null>".
QString show(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("<null>");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    case QJsonValue::Double:
        return QString::fromStdString(store::formatNumber(v.toDouble()));
    default:
        return v.toString();
    }
}

// Whether dbfread and the engine agree on one value; a blank text may be read as null by one.
bool same(const store::Value& ours, const QJsonValue& theirs)
{
    // Numbers must be equal as doubles, with no tolerance: both sides read the same decimal digits
    // from the file, so both should arrive at the same double.
    if (ours.isNumber())
        return theirs.isDouble() && theirs.toDouble() == ours.number();
    // Null on our side matches JSON null or an empty string. A value that is not null here goes on
    // to the text comparison, where a JSON null shows as "<null>".
    if (ours.isNull())
        return theirs.isNull() || (theirs.isString() && theirs.toString().isEmpty());
    return show(ours) == show(theirs);
}

// Every live record of a table through the engine, in record order.
QList<QList<store::Value>> readWithEngine(store::Catalogue& db, const std::string& table,
                                          std::vector<store::FieldDef>& fields)
{
    auto cursor = db.openTable(table, store::OpenMode::ReadOnly);
    // Handed back to the caller as well: compareTable checks these definitions and uses their
    // names in its messages.
    fields = cursor->fields();
    QList<QList<store::Value>> out;
    for (; !cursor->eof(); cursor->moveNext()) {
        QList<store::Value> row;
        // The values go in the order of fields, so column i of a row belongs to fields[i];
        // compareTable indexes both sides by that.
        for (const auto& f : fields)
            row << cursor->field(f.name);
        out << row;
    }
    return out;
}

// Compares a whole table as both read it; answers the dbfread result for further checks.
QJsonObject compareTable(store::Catalogue& db, const QString& folder, const std::string& table,
                         const QString& encoding = {})
{
    QJsonObject theirs =
        readWithDbfread(tableFile(folder, QString::fromStdString(table)), encoding);
    if (theirs.isEmpty()) {
        // QTest::qFail marks the test as failed but does not leave it. It is used here because
        // QVERIFY and QCOMPARE contain a plain return, which does not fit a function with a
        // result. Callers that go on to use the result look at currentTestFailed first.
        QTest::qFail("dbfread could not read the table", __FILE__, __LINE__);
        return {};
    }
    std::vector<store::FieldDef> fields;
    const auto ours = readWithEngine(db, table, fields);

    const QJsonArray theirFields = theirs[QStringLiteral("fields")].toArray();
    // The counts are compared before the loop so that every index into theirFields below is in
    // range.
    if (int(fields.size()) != theirFields.size()) {
        QTest::qFail("field counts differ", __FILE__, __LINE__);
        return {};
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QJsonArray f = theirFields[int(i)].toArray();
        // A field's definition as one text, name, type letter, width and decimals, as in "AMOUNT N
        // 8 2", so that one comparison covers all four and a failure shows both sides. The cast
        // relies on the values of FieldType being the type letters that dbfread reports.
        const QString mine = QStringLiteral("%1 %2 %3 %4")
                                 .arg(QString::fromStdString(fields[i].name))
                                 .arg(QChar(char(fields[i].type)))
                                 .arg(fields[i].width)
                                 .arg(fields[i].decimals);
        const QString other = QStringLiteral("%1 %2 %3 %4")
                                  .arg(f[0].toString(), f[1].toString())
                                  .arg(f[2].toInt())
                                  .arg(f[3].toInt());
        if (mine != other) {
            QTest::qFail(qPrintable(QStringLiteral("field %1 / %2").arg(mine, other)), __FILE__,
                         __LINE__);
            return {};
        }
    }

    const QJsonArray records = theirs[QStringLiteral("records")].toArray();
    // Without equal counts the loop below could read past the end of ours, or leave some of our
    // records unchecked.
    if (records.size() != ours.size()) {
        QTest::qFail(qPrintable(QStringLiteral("%1 records here, %2 for dbfread")
                                    .arg(ours.size())
                                    .arg(records.size())),
                     __FILE__, __LINE__);
        return {};
    }
    for (int r = 0; r < records.size(); ++r) {
        const QJsonArray rec = records[r].toArray();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // The first difference ends the comparison. The record number in the message counts
            // from 0 and only among the live records, so it lags behind the position in the file
            // once a deleted record has gone by.
            if (!same(ours[r][int(i)], rec[int(i)])) {
                QTest::qFail(
                    qPrintable(
                        QStringLiteral("%1 record %2 field %3: \"%4\" here, \"%5\" for dbfread")
                            .arg(QString::fromStdString(table))
                            .arg(r)
                            .arg(QString::fromStdString(fields[i].name), show(ours[r][int(i)]),
                                 show(rec[int(i)]))),
                    __FILE__, __LINE__);
                return {};
            }
        }
    }
    return theirs;
}

} // namespace

// QtTest runs the private slots as tests, in the order declared, and calls a slot ending in _data
// first to get the rows for the test of that name. Each test works in a temporary folder of its
// own, so none depends on what another left behind.
class TestInterop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void dbfreadReadsTheSample();
    void dbfreadReadsEveryFieldType();
    void gdalTablesOpen_data();
    void gdalTablesOpen();
    void gdalNumbersOpen_data();
    void gdalNumbersOpen();
    void writesIntoUtf8Table();
    void memoFieldsRead_data();
    void memoFieldsRead();
    void memoKeyHasNoIndex();
};

// QtTest calls this before the first test, and a failure here keeps the others from running. A
// missing module thus shows once with the package to install, not as a failed comparison in each
// test that uses dbfread.
void TestInterop::initTestCase()
{
    QProcess p;
    p.start(SystemPython, {QStringLiteral("-c"), QStringLiteral("import dbfread")});
    QVERIFY2(p.waitForFinished(60000) && p.exitCode() == 0,
             "needs Debian's python3-dbfread for /usr/bin/python3 (scripts/install-deps.sh)");
}

// Has the command line tool write the sample, then compares four of its tables field by field and
// looks at the records marked deleted, which compareTable leaves to its caller.
void TestInterop::dbfreadReadsTheSample()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("sample"));
    QProcess tool;
    tool.start(QStringLiteral(BRELLON_CATALOGUE_TOOL), {QStringLiteral("sample"), folder});
    QVERIFY(tool.waitForFinished(120000));
    QCOMPARE(tool.exitCode(), 0);

    auto db = store::Catalogue::open(folder.toStdString());
    for (auto table : {sc::Bands, sc::Comps, sc::CompTrks, sc::Countrys}) {
        QJsonObject theirs = compareTable(*db, folder, std::string(table));
        if (QTest::currentTestFailed())
            return;
        // Windows-1252, and dbfread finds that in the header itself.
        QCOMPARE(theirs[QStringLiteral("encoding")].toString(), QStringLiteral("cp1252"));
        const QJsonArray deleted = theirs[QStringLiteral("deleted")].toArray();
        if (table == sc::Bands) {
            // The sample's one deleted artist is marked, not removed.
            QCOMPARE(deleted.size(), 1);
            QCOMPARE(deleted[0].toArray()[0].toString(), QStringLiteral("0000000005"));
        } else if (table == sc::CompTrks) {
            // The compilation saved twice: its first rows are marked deleted, as many as it has.
            QVERIFY(deleted.size() > 1);
            // The first deleted row names the compilation. The live rows with that key must be as
            // many as the deleted ones, and each deleted row must carry the same key, so a deleted
            // row of some other compilation fails the test.
            const QString key = deleted[0].toArray()[0].toString();
            int live = 0;
            for (const auto& r : theirs[QStringLiteral("records")].toArray())
                live += r.toArray()[0].toString() == key;
            QCOMPARE(live, int(deleted.size()));
            for (const auto& d : deleted)
                QCOMPARE(d.toArray()[0].toString(), key);
        } else {
            QCOMPARE(deleted.size(), 0);
        }
    }
}

// Writes one table with character, numeric, date and logical fields through the engine, deletes
// one record, and has dbfread read the result. compareTable shows that both readers agree; the
// loop after it shows that they agree on what was written.
void TestInterop::dbfreadReadsEveryFieldType()
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    store::TableDef def{"ALLTYPES",
                        {{"NAME", store::FieldType::Character, 20, 0},
                         {"AMOUNT", store::FieldType::Numeric, 8, 2},
                         {"COUNT", store::FieldType::Numeric, 5, 0},
                         {"BOUGHT", store::FieldType::Date, 8, 0},
                         {"OWNED", store::FieldType::Logical, 1, 0}}};
    store::createTable(folder, def);

    // One record to write. A null value means that the field is not set at all and must come back
    // as null.
    struct Row {
        const char* name;
        store::Value amount, count, bought, owned;
    };
    // The rows sit at the edges of the fields: 99999.99 takes all 8 characters of AMOUNT, 99999
    // all 5 of COUNT, and the third name all 20 of NAME. Others have a negative fraction, a leap
    // day, an empty name, leading blanks and letters outside ASCII.
    const std::vector<Row> rows = {
        {"Žana Košir €…“”", 12.5, 3, "1994-07-01", "T"},
        {"", -0.25, -42, "2024-02-29", "F"},
        {"exactly twenty chars", 99999.99, 99999, store::Value(), store::Value()},
        {"  leading blanks", store::Value(), store::Value(), "1901-01-01", "T"},
        {"to be deleted", 1, 1, "2000-01-01", "F"},
        {"Sinéad O'Connor", 0, 0, "1999-12-31", "F"},
    };
    {
        // The block ends the cursor and the catalogue before dbfread opens the file and before the
        // catalogue is opened again.
        auto db = store::Catalogue::open(folder);
        auto t = db->openTable("alltypes");
        for (const auto& r : rows) {
            t->addNew();
            t->setField("NAME", store::Value(r.name));
            // The first entry spells out std::pair because the element type of the list is deduced
            // from it; the braces after it could not give one. The pointers save copying the
            // values.
            for (auto [field, value] : {std::pair{"AMOUNT", &r.amount},
                                        {"COUNT", &r.count},
                                        {"BOUGHT", &r.bought},
                                        {"OWNED", &r.owned}})
                if (!value->isNull())
                    t->setField(field, *value);
            t->update();
        }
        // With no index chosen the cursor follows the records as they were added, so four steps
        // from the first one reach rows[4]. The name is compared before deleteRecord, so a wrong
        // position cannot delete another row unnoticed.
        t->setIndex("");
        t->moveFirst();
        for (int i = 0; i < 4; ++i)
            t->moveNext();
        QCOMPARE(t->text("NAME"), std::string("to be deleted"));
        t->deleteRecord();
    }

    auto db = store::Catalogue::open(folder);
    QJsonObject theirs = compareTable(*db, dir.path(), "ALLTYPES");
    if (QTest::currentTestFailed())
        return;

    // And the values are the ones written, not only the same on both sides.
    const QJsonArray records = theirs[QStringLiteral("records")].toArray();
    QCOMPARE(records.size(), 5);
    // Counts dbfread's records while i counts the rows written. They part at the deleted row:
    // rows[5] is records[4].
    int r = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 4)
            continue;
        const QJsonArray rec = records[r++].toArray();
        QString name = QString::fromUtf8(rows[i].name);
        // A character field is filled with blanks up to its width, so blanks at the end of a text
        // cannot be told from the filling and are not expected back. Leading blanks are, as "
        // leading blanks" checks.
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        QCOMPARE(rec[0].toString(), name);
        QCOMPARE(show(rec[1]), show(rows[i].amount));
        QCOMPARE(show(rec[2]), show(rows[i].count));
        QCOMPARE(show(rec[3]), show(rows[i].bought));
        QCOMPARE(show(rec[4]), show(rows[i].owned));
    }
    const QJsonArray deleted = theirs[QStringLiteral("deleted")].toArray();
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted[0].toArray()[0].toString(), QStringLiteral("to be deleted"));
}

void TestInterop::gdalTablesOpen_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("expected"); // BANDS in record order, fields joined by |

    // Two fixtures share this list: they hold the same records in different encodings, and the
    // engine must give the same text for both. An empty field leaves nothing between its bars, so
    // key 0000000004 has no details and ends in two empty link fields.
    const QStringList bands = {
        "0000000000|Sinéad O'Connor|Formed in Dublin, 1987|IE||",
        "0000000001|brine|lower case on purpose|||",
        "0000000002|Søren Kjær & The Foxes|Guitar: Åsa Berg|DK|0000000000|AK",
        "0000000003|Žana Košir|Ljubljana|SI||",
        "0000000004|The Blue Ravens||UK||",
    };
    QTest::newRow("UTF-8 named by .cpg") << "gdal-utf8" << bands;
    QTest::newRow("CP1252 named by .cpg") << "gdal-cp1252" << bands;
    QTest::newRow("language byte 0x57")
        << "gdal-ldid87"
        << QStringList{
               "0000000000|Sólveig Guðmundsdóttir|Formed in Reykjavík, 1977|IS||",
               "0000000001|Los Niños||ES||",
               "0000000002|Øystein & Fréya|Guitar: Åsa Berg|NO|0000000000|MB",
           };
}

// A copy of a fixture folder, so that nothing the engine leaves behind lands in the sources.
static QString copyFixture(const QTemporaryDir& dir, const QString& fixture)
{
    const QString from = QStringLiteral(BRELLON_TOOLS_FIXTURES) + QLatin1Char('/') + fixture;
    QString to = dir.filePath(fixture);
    QDir().mkpath(to);
    for (const auto& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
    return to;
}

// Reads each record of the fixture in record order and compares it with the expected line, then
// goes through the same table by name and by key, for which the engine needs indexes of its own.
void TestInterop::gdalTablesOpen()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString folder = copyFixture(dir, fixture);
    // copyFixture does not report a failed copy, and listing a folder that does not exist gives no
    // names. This catches a fixture that is not there before the engine is asked to open the copy.
    QVERIFY(!tableFile(folder, QStringLiteral("BANDS")).isEmpty());

    auto db = store::Catalogue::open(folder.toStdString());
    auto bands = db->openTable("Bands", store::OpenMode::ReadOnly);
    QCOMPARE(bands->recordCount(), qint64(expected.size()));
    // In the order of the fields in the expected lines. The mixed case is part of the test:
    // BandName here and BANDNAME further down must find the same field.
    const char* names[] = {"BANDKEY", "BandName", "BANDDTLS", "BandCNTRY", "LINK1KEY", "LINK1DTLS"};
    QStringList got;
    for (; !bands->eof(); bands->moveNext()) {
        QStringList row;
        for (const char* f : names)
            row << QString::fromStdString(bands->text(f));
        got << row.join(QLatin1Char('|'));
    }
    QCOMPARE(got, expected);
    QVERIFY(db->warnings().empty());

    // The engine's indexes work on a table another program wrote.
    bands->setIndex(sc::bands::NameIndex);
    QStringList byName;
    for (; !bands->eof(); bands->moveNext())
        byName << QString::fromStdString(bands->text("BANDNAME"));
    QStringList sorted = byName;
    // Sorted with the engine's own collation, and stably: names that compare as equal keep the
    // order the index gave them, so only a name that is really out of place makes the lists
    // differ.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return store::collation::compare(a.toStdString(), b.toStdString()) < 0;
    });
    QCOMPARE(byName, sorted);
    bands->setIndex(sc::bands::KeyIndex);
    bands->seek(store::SeekOp::Equal, "0000000002");
    QVERIFY(!bands->noMatch());
    // Works for all three fixtures because each list has key 0000000002 at position 2. Section 1
    // of the line is the name, such as "Žana Košir" in the line for key 0000000003.
    QCOMPARE(QString::fromStdString(bands->text("BANDNAME")),
             expected[2].section(QLatin1Char('|'), 1, 1));
}

void TestInterop::gdalNumbersOpen_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("UTF-8") << "gdal-utf8";
    QTest::newRow("CP1252") << "gdal-cp1252";
}

// Finds three compilations by key and compares their numbers. The third has a year field without a
// number in it, which must read as null and not as 0 or as an error.
void TestInterop::gdalNumbersOpen()
{
    QFETCH(QString, fixture);
    QTemporaryDir dir;
    const QString folder = copyFixture(dir, fixture);
    auto db = store::Catalogue::open(folder.toStdString());
    auto comps = db->openTable("COMPS", store::OpenMode::ReadOnly);
    comps->setIndex(sc::comps::KeyIndex);

    struct Expect {
        const char* key;
        const char* name;
        store::Value tracks, bands, year;
    };
    for (const Expect& e : {Expect{"SH94", "Summer Hits '94", 18, 12, 1994},
                            Expect{"CS3", "Café Soleil 3", 20, 17, 2003},
                            Expect{"NOYEAR", "Year Unknown", 5, 5, store::Value()}}) {
        comps->seek(store::SeekOp::Equal, e.key);
        QVERIFY2(!comps->noMatch(), e.key);
        QCOMPARE(comps->text("COMPNAME"), std::string(e.name));
        // Compared as text so that a null and a number can stand on either side and a failure
        // prints both in readable form.
        QCOMPARE(show(comps->field("COMPTRACKS")), show(e.tracks));
        QCOMPARE(show(comps->field("COMPBANDS")), show(e.bands));
        QCOMPARE(show(comps->field("COMPYEAR")), show(e.year)); // GDAL wrote "****"
    }
}

void TestInterop::writesIntoUtf8Table()
{
    // A record added to a table whose .cpg says UTF-8 is written in UTF-8, as dbfread and GDAL
    // then read it.
    QTemporaryDir dir;
    const QString folder = copyFixture(dir, QStringLiteral("gdal-utf8"));
    {
        // The catalogue is closed at the end of this block, before the script reads the file.
        auto db = store::Catalogue::open(folder.toStdString());
        auto bands = db->openTable("BANDS");
        bands->addNew();
        bands->setField("BANDKEY", store::Value("0000000005"));
        bands->setField("BANDNAME", store::Value("Ångström & Ünderground"));
        bands->update();
    }
    QJsonObject theirs =
        readWithDbfread(tableFile(folder, QStringLiteral("BANDS")), QStringLiteral("utf-8"));
    const QJsonArray records = theirs[QStringLiteral("records")].toArray();
    // The fixture has five records, so the new one is at index 5. Record 3 is looked at as well,
    // to see that adding a record left an older text with letters outside ASCII as it was.
    QCOMPARE(records.size(), 6);
    QCOMPARE(records[5].toArray()[1].toString(), QStringLiteral("Ångström & Ünderground"));
    QCOMPARE(records[3].toArray()[1].toString(), QStringLiteral("Žana Košir"));
    auto db = store::Catalogue::open(folder.toStdString());
    compareTable(*db, folder, "BANDS", QStringLiteral("utf-8"));
}

void TestInterop::memoFieldsRead_data()
{
    // Three of the four combinations: without a memo file there is nothing to rewrite in the dBASE
    // IV form.
    QTest::addColumn<bool>("withMemoFile");
    QTest::addColumn<bool>("dBase4"); // its blocks state their length, no end marker
    QTest::newRow("with its .dbt") << true << false;
    QTest::newRow("with its .dbt as dBASE IV writes it") << true << true;
    QTest::newRow("without its .dbt") << false << false;
}

namespace
{

// The memo file rewritten as dBASE IV keeps it: each text's block begins FF FF 08 00 and the
// length of text and those 8 bytes, and no end marker follows (filler bytes do instead).
void toDbase4Memo(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The first 512 bytes are the header of the memo file and are kept as they are; the texts
    // start at block 1.
    QByteArray out = bytes.left(512);
    for (qsizetype block = 1; block * 512 < bytes.size();) {
        const QByteArray rest = bytes.mid(block * 512);
        const qsizetype end = rest.indexOf(char(0x1A));
        // A text without an end marker runs to the end of the file.
        const QByteArray text = rest.left(end < 0 ? rest.size() : end);
        // The length 4 has to be given: the last of these bytes is zero, and without a length the
        // constructor would stop in front of it.
        QByteArray entry("\xFF\xFF\x08\x00", 4);
        // Written with the lowest byte first. "Short details" has 13 bytes, so the length is 21
        // and its bytes are 15 00 00 00 in hexadecimal.
        const auto length = static_cast<quint32>(text.size() + 8);
        for (int i = 0; i < 4; ++i)
            entry += char((length >> (8 * i)) & 0xFF);
        entry += text;
        // Rounded up with one byte for the end marker: 13 bytes of text give (13 + 512) / 512 = 1
        // block. Each text must keep its block number, because the records in the .dbf refer to it
        // by that number.
        const qsizetype blocks = (text.size() + 1 + 511) / 512; // as the dBASE III file had them
        // The new form adds 8 bytes where the old one needed 1 for the marker. A text of 504 bytes
        // just fits in one block; one of 505 would need 513 bytes and run into the next text.
        QVERIFY(entry.size() <= blocks * 512);
        entry += QByteArray(blocks * 512 - entry.size(), 'x');
        out.resize(block * 512);
        out += entry;
        block += blocks;
    }
    // Emptied before writing so that no bytes of the old form are left behind the new ones.
    QVERIFY(file.resize(0));
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(out), out.size());
}

} // namespace

// BANDDTLS stored by python3-dbf as a memo field: its text comes from the .dbt file (or is null
// without one), and the table is never written, which would put text where the block number
// stands.
void TestInterop::memoFieldsRead()
{
    QFETCH(bool, withMemoFile);
    QFETCH(bool, dBase4);
    QTemporaryDir dir;
    const QString folder = copyFixture(dir, QStringLiteral("dbf-memo"));
    if (!withMemoFile)
        QVERIFY(QFile::remove(folder + QStringLiteral("/BANDS.dbt")));
    if (dBase4)
        toDbase4Memo(folder + QStringLiteral("/BANDS.dbt"));
    // The content of each file by name. Comparing two of these maps finds changed bytes as well as
    // files that were added or removed.
    auto snapshot = [&] {
        QMap<QString, QByteArray> files;
        for (const auto& name : QDir(folder).entryList(QDir::Files)) {
            if (name.endsWith(QStringLiteral(".bix")))
                continue; // the engine's own index cache
            QFile f(folder + QLatin1Char('/') + name);
            if (f.open(QIODevice::ReadOnly))
                files[name] = f.readAll();
        }
        return files;
    };
    // Taken after the memo file was removed or rewritten, so that only what the engine does counts
    // as a change.
    const auto before = snapshot();
    {
        auto db = store::Catalogue::open(folder.toStdString());
        auto bands = db->openTable("BANDS");
        bands->setIndex("BANDSKEY");
        QStringList details;
        // The null test keeps two cases apart that text alone might not: a record whose memo is
        // empty gives an empty text when the .dbt is there, and null when it is missing.
        for (; !bands->eof(); bands->moveNext())
            details << (bands->field("BANDDTLS").isNull()
                            ? QStringLiteral("<null>")
                            : QString::fromStdString(bands->text("BANDDTLS")));
        if (withMemoFile) {
            QCOMPARE(details.size(), 3);
            QCOMPARE(details[0], QStringLiteral("Short details"));
            // 80 times 10 characters, less the trimmed blank, makes this text longer than one
            // block of 512 bytes, so reading it has to go on into a second block.
            QCOMPARE(details[1], QStringLiteral("Café owner; ") +
                                     QStringLiteral("long text ").repeated(80).trimmed());
            QCOMPARE(details[2], QString());
        } else {
            QCOMPARE(details, QStringList({"<null>", "<null>", "<null>"}));
        }
        bool warned = false;
        for (const auto& w : db->warnings())
            warned = warned || QString::fromStdString(w).contains(QStringLiteral("memo field"));
        QVERIFY(warned);

        // Every kind of write is refused, before anything is written.
        auto refused = [&](auto write) {
            // Answers the message of the refusal, or an empty text when the write went through,
            // which then fails the check for the message below. An exception of another type is
            // not caught and fails the test.
            try {
                write();
            } catch (const store::StoreError& e) {
                return QString::fromUtf8(e.what());
            }
            return QString();
        };
        // The loop above left the cursor past the last record. edit and deleteRecord need a
        // current record here, so that the memo field is the reason they are refused.
        bands->moveFirst();
        for (const QString& text : {refused([&] { bands->edit(); }), refused([&] {
                                        bands->addNew();
                                        bands->update();
                                    }),
                                    refused([&] { bands->deleteRecord(); })})
            QVERIFY2(text.contains(QStringLiteral("its field BANDDTLS (a memo field) holds data "
                                                  "this program does not keep")),
                     qPrintable(text));
    }
    // Compared after the block, so that anything written while the cursor and the catalogue close
    // is seen too.
    QCOMPARE(snapshot(), before);

    // check says what it found: with its memo file the text is readable, without it it is not;
    // either way the program cannot write the table, so it is not sound.
    QProcess tool;
    tool.start(QStringLiteral(BRELLON_CATALOGUE_TOOL), {QStringLiteral("check"), folder});
    QVERIFY(tool.waitForFinished(60000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("BANDDTLS is a memo field")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("BANDS.dbf: NOT SOUND")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("the field BANDDTLS is M")), qPrintable(out));
    QVERIFY2(out.contains(withMemoFile ? QStringLiteral("read from BANDS.dbt")
                                       : QStringLiteral("no memo file BANDS.dbt")),
             qPrintable(out));
}

// A key field another tool made a memo field holds block numbers, not the text a seek is given
// (a find of the fuzz target): that index is not offered, the others are.
void TestInterop::memoKeyHasNoIndex()
{
    // Turns BANDNAME into a memo field by changing one byte of the table's header, then checks
    // that the index on it is refused while the index on BANDKEY still finds its record.
    QTemporaryDir dir;
    const QString folder = copyFixture(dir, QStringLiteral("dbf-memo"));
    {
        QFile f(folder + QStringLiteral("/BANDS.dbf"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray b = f.readAll();
        // The header's first 32 bytes are followed by 32 bytes for each field, starting with the
        // field's name, so the second field begins at 64. The check makes sure that the byte
        // changed next, the type letter at offset 11 of that field, belongs to BANDNAME.
        QCOMPARE(b.mid(32 + 32, 8), QByteArray("BANDNAME"));
        b[32 + 32 + 11] = 'M';
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(b), b.size());
    }
    auto db = store::Catalogue::open(folder.toStdString());
    auto bands = db->openTable("BANDS");
    QVERIFY_THROWS_EXCEPTION(store::StoreError, bands->setIndex("BANDSNAM"));
    // Used on the same cursor after the refusal, which shows that the failed setIndex leaves it
    // usable.
    bands->setIndex("BANDSKEY");
    bands->seek(store::SeekOp::Equal, "0000000001");
    QVERIFY(!bands->noMatch());
    QCOMPARE(bands->text("BANDKEY"), std::string("0000000001"));
}

QTEST_GUILESS_MAIN(TestInterop)
#include "tst_interop.moc"
