// brellon-catalogue run as a user runs it: dump, in each order and of damaged tables.
#include "CatalogueToolFixture.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <QMap>
#include <QtTest>

namespace sc = store::schema;
using namespace toolrun;

// Runs the dump command on catalogues made for the purpose and judges it by exit code, output and
// error text. Each test fills a folder with the tool's own sample or create command, then runs
// dump on it and reads its tab-separated lines. The _data slots supply the rows for the test slot
// of the same name, and QtTest calls init, which asks for a new folder, before each test and each
// row.
class TestCatalogueDump : public QObject, private SampleFolder
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(newFolder()); }

    void dumpInIndexOrder();
    void dumpKeepsSavedRowOrder();
    void dumpEscapesAndNumbers();
    void dumpUnknownNames_data();
    void dumpUnknownNames();
    void dumpDamagedTable_data();
    void dumpDamagedTable();
};

// Dumps BANDS without an index, by name and by key. Table and index names differ in letter case
// between the runs, and --index is given both as two arguments and with an equals sign, so those
// forms must all be understood.
void TestCatalogueDump::dumpInIndexOrder()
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
    // Checked before sorting, because a field-name line that moved would go unseen in the sorted
    // lists.
    QCOMPARE(n.first(), p.first());
    // Sorted copies show that no record is lost or doubled; the unsorted lists are still needed
    // for the order checks.
    QStringList sortedP = p, sortedN = n, sortedK = k;
    sortedP.sort();
    sortedN.sort();
    sortedK.sort();
    QCOMPARE(sortedN, sortedP);
    QCOMPARE(sortedK, sortedP);
    QVERIFY(!plain.out.contains(QStringLiteral("\n0000000005\t"))); // the deleted artist

    // Keys in the plain order of their characters, names without regard to letter case.
    for (int i = 2; i < k.size(); ++i)
        QVERIFY(k[i - 1].section(QLatin1Char('\t'), 0, 0) < k[i].section(QLatin1Char('\t'), 0, 0));
    // Without neighbours that start in different cases, the sample could not tell an order that
    // ignores case from one that does not.
    bool mixedCase = false;
    for (int i = 2; i < n.size(); ++i) {
        // Field 1 is BANDNAME. The test for plain letters below compares Latin-1 bytes with UTF-8
        // bytes: é is one byte in the first and two in the second, so a name holding it is
        // skipped.
        const QString a = n[i - 1].section(QLatin1Char('\t'), 1, 1);
        const QString b = n[i].section(QLatin1Char('\t'), 1, 1);
        mixedCase = mixedCase || (a[0].isLower() != b[0].isLower());
        // Only plain letters have one agreed order; accented ones follow the table's code page.
        if (a.toLatin1() == a.toUtf8() && b.toLatin1() == b.toUtf8())
            QVERIFY2(a.compare(b, Qt::CaseInsensitive) <= 0, qPrintable(a + " / " + b));
    }
    QVERIFY(mixedCase);
}

void TestCatalogueDump::dumpKeepsSavedRowOrder()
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
    // QMap walks its keys in ascending order and each list keeps dump order: rows B1, A1, B2
    // become A1, B1, B2, as the key index must give them.
    for (const auto& line : p)
        written[line.section(QLatin1Char('\t'), 0, 0)] << line;
    QStringList expected;
    for (auto it = written.begin(); it != written.end(); ++it)
        expected += it.value();
    QCOMPARE(k, expected);
}

void TestCatalogueDump::dumpEscapesAndNumbers()
{
    const QString folder = m_dir->filePath(QStringLiteral("esc"));
    QCOMPARE(runTool({QStringLiteral("create"), folder}).code, 0);
    {
        // The block closes the catalogue and its cursors before the tool opens the same folder.
        auto db = store::Catalogue::open(folder.toStdString());
        auto bands = db->openTable(sc::Bands);
        bands->addNew();
        bands->setField("BANDKEY", store::Value("0000000000"));
        bands->setField("BANDNAME", store::Value("Tab\there"));
        // The value holds a real line break and, at its end, a backslash followed by the letter n;
        // the dump must keep the two apart, as \n and \\n.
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
    // Eight tabs make nine fields, and unset ones are empty, so a null number is not shown as 0.
    QCOMPARE(r.lines().value(1), QStringLiteral("SH94\tSummer Hits '94\t\t\t18\t\t1994\t\t"));
}

void TestCatalogueDump::dumpUnknownNames_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("table") << QStringList{"NOSUCH"} << "NOSUCH";
    QTest::newRow("index") << QStringList{"BANDS", "--index", "BANDSXYZ"} << "BANDSXYZ";
    QTest::newRow("index of another table")
        << QStringList{"BANDS", "--index", "COMPSKEY"} << "COMPSKEY";
}

// An empty catalogue is enough, since the names must be refused before anything is printed, even
// the field names.
void TestCatalogueDump::dumpUnknownNames()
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

// The readable text also picks the branch in the test: a start of "none" expects an error, "all
// but the last" an exact list, and other text the counted-short rules.
void TestCatalogueDump::dumpDamagedTable_data()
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

void TestCatalogueDump::dumpDamagedTable()
{
    QFETCH(QString, damage);
    QFETCH(QString, readable);
    const QString folder = makeSample(QStringLiteral("dmg"));
    QVERIFY(!folder.isEmpty());
    const QStringList whole =
        runTool({QStringLiteral("dump"), folder, QStringLiteral("COMPTRKS")}).lines();
    toolrun::damage(tableFile(folder, QStringLiteral("COMPTRKS")), damage);
    // A check that fails inside the helper returns from the helper alone, so the test has to ask.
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
        // The bound of 201 is the field-name line and 200 records; whole holds the field names
        // too, so that line passes as well.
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

QTEST_GUILESS_MAIN(TestCatalogueDump)
#include "tst_cataloguedump.moc"
