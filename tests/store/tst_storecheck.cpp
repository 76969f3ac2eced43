#include "DurabilityFixture.h"
#include "store/Check.h"
#include "store/Journal.h"
#include "store/StoreError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>

using namespace store;
using namespace durability;

// check: the verdict on each table and the journal, and never a byte changed.
class TestStoreCheck : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void missingFolder();
};

namespace
{

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void putU32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t getU32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(b[at + std::size_t(i)])) << (8 * i);
    return v;
}

enum Damage {
    None,
    NewCatalogue,
    HotJournal,
    TornJournal,
    ForeignJournal,
    TornRecord,
    CountTooHigh,
    CountTooLow,
    BytesBeyondRecords,
    NoEndMarker,
    NotATable,
};

} // namespace

void TestStoreCheck::verdict_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("unsound"); // the files found unsound, blank between; empty: none
    QTest::addColumn<QString>("journal"); // how the journal state begins
    QTest::addRow("a catalogue in use") << int(None) << ""
                                        << "none";
    QTest::addRow("a new catalogue") << int(NewCatalogue) << ""
                                     << "none";
    // The first table written has its new header but not yet its new records.
    QTest::addRow("a write interrupted half-way") << int(HotJournal) << "COMPS.dbf brellon.jnl"
                                                  << "hot";
    QTest::addRow("a journal torn while it was written") << int(TornJournal) << ""
                                                         << "torn";
    QTest::addRow("a journal from another catalogue") << int(ForeignJournal) << ""
                                                      << "foreign";
    QTest::addRow("the last record torn") << int(TornRecord) << "BANDS.dbf"
                                          << "none";
    QTest::addRow("the header counts a record too many") << int(CountTooHigh) << "BANDS.dbf"
                                                         << "none";
    QTest::addRow("the header counts a record too few") << int(CountTooLow) << "BANDS.dbf"
                                                        << "none";
    QTest::addRow("half a record after the end") << int(BytesBeyondRecords) << "BANDS.dbf"
                                                 << "none";
    QTest::addRow("no end marker, as some programs write") << int(NoEndMarker) << ""
                                                           << "none";
    QTest::addRow("not a table at all") << int(NotATable) << "BANDS.dbf"
                                        << "none";
}

void TestStoreCheck::verdict()
{
    QFETCH(int, damage);
    QFETCH(QString, unsound);
    const QStringList unsoundFiles = unsound.split(' ', Qt::SkipEmptyParts);
    QFETCH(QString, journal);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    const Scenario& s = scenario(damage == NewCatalogue ? "first write to a new catalogue"
                                                        : "append to two tables");
    makeBase(folder, s);
    const std::string bandsPath = folder + "/BANDS.dbf";
    std::string bands = readFile(bandsPath);
    const std::uint32_t records = getU32(bands, 4);
    const std::size_t recordLength =
        static_cast<unsigned char>(bands[10]) | static_cast<unsigned char>(bands[11]) << 8;
    switch (damage) {
    case HotJournal:
        interrupt(folder, s, firstHotPoint(s));
        break;
    case TornJournal:
    case ForeignJournal: {
        interrupt(folder, s, firstHotPoint(s) - 1); // whole journal, tables untouched
        std::string j = journalBytes(folder);
        if (damage == TornJournal) {
            j.resize(j.size() - 3);
        } else {
            std::fstream lock(folder + "/" + LockFileName,
                              std::ios::in | std::ios::out | std::ios::binary);
            lock.seekp(lockfile::IdOffset);
            lock.write("ANOTHER!", 8);
        }
        writeFile(folder + "/" + JournalFileName, j);
        break;
    }
    case TornRecord:
        bands.resize(bands.size() - 1 - recordLength / 2);
        break;
    case CountTooHigh:
        putU32(bands, 4, records + 1);
        break;
    case CountTooLow:
        putU32(bands, 4, records - 1);
        break;
    case BytesBeyondRecords:
        bands += std::string(recordLength / 2, 'x');
        break;
    case NoEndMarker:
        bands.pop_back();
        break;
    case NotATable:
        bands = "not a table";
        break;
    default:
        break;
    }
    if (damage >= TornRecord)
        writeFile(bandsPath, bands);

    const auto files = allFiles(folder);
    const CheckReport report = checkCatalogue(folder);
    QCOMPARE(allFiles(folder), files); // not even a journal played back
    QVERIFY2(QString::fromStdString(report.journalState).startsWith(journal),
             report.journalState.c_str());
    QCOMPARE(report.sound(), unsoundFiles.isEmpty());
    int tables = 0;
    for (const auto& f : report.findings) {
        const bool bad = unsoundFiles.contains(QString::fromStdString(f.file));
        QVERIFY2(f.sound == !bad, f.file.c_str());
        if (bad)
            QVERIFY(!f.problems.empty());
        if (f.file != JournalFileName)
            ++tables;
        if (f.file == "BANDS.dbf" && !bad)
            QCOMPARE(f.records, std::int64_t(damage == NewCatalogue ? 0 : 11));
    }
    QCOMPARE(tables, 4);

    // The same verdict a second time: nothing was changed by the first.
    const CheckReport again = checkCatalogue(folder);
    QCOMPARE(again.sound(), report.sound());
    QCOMPARE(again.journalState, report.journalState);
    QCOMPARE(allFiles(folder), files);
}

void TestStoreCheck::missingFolder()
{
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(StoreError, checkCatalogue(dir.path().toStdString() + "/nowhere"));
}

QTEST_GUILESS_MAIN(TestStoreCheck)
#include "tst_storecheck.moc"
