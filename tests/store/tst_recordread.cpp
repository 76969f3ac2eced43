#include "FaultyFileSystem.h"
#include "StoreFixture.h"
#include "store/IndexSort.h"
#include "store/RecordBytes.h"
#include "store/StoreError.h"
#include "store/Table.h"

#include <QtTest>

#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

using namespace store;

// A table's records read by a few threads at once: the same bytes, counts, warnings and failures
// as one read from the start gives.
class TestRecordRead : public QObject
{
    Q_OBJECT

private slots:
    void piecesReadAsOneRead_data();
    void piecesReadAsOneRead();
    void loadReadsInShares_data();
    void loadReadsInShares();
};

namespace
{

constexpr std::uint64_t Prefix = 65; // bytes before the records, as a header stands

QByteArray randomBytes(qint64 n, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(n, '\0');
    for (qint64 i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(random() % 255 + 1); // never a zero byte
    return bytes;
}

// What one read of the file from the start gives: the bytes read, or the failure it met.
struct Outcome {
    QByteArray bytes;
    QString error;
};

Outcome readWith(FileSystem& fs, const std::string& path, std::size_t want, unsigned threads,
                 std::vector<qint64>& residentInHoles, const std::vector<qint64>& holes)
{
    auto file = fs.open(path, FileSystem::Access::Read);
    RecordBytes data(want);
    Outcome out;
    std::size_t got = 0;
    try {
        got = readRecords(*file, Prefix, data, threads);
    } catch (const StoreError& e) {
        out.error = QString::fromStdString(e.what());
        return out;
    }
    // Before the bytes are copied: reading a page given back maps the zero page in its place.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (const qint64 k : holes) {
        std::vector<unsigned char> in(ReadPiece / page);
        if (::mincore(data.data() + static_cast<std::size_t>(k) * ReadPiece, ReadPiece,
                      in.data()) != 0)
            in.assign(in.size(), 1); // as if resident: the check fails
        residentInHoles.push_back(
            std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }));
    }
    out.bytes = QByteArray(data.data(), static_cast<qsizetype>(got));
    return out;
}

} // namespace

void TestRecordRead::piecesReadAsOneRead_data()
{
    const auto P = static_cast<qint64>(ReadPiece);
    QTest::addColumn<qint64>("fileBytes"); // after the prefix
    QTest::addColumn<qint64>("want");
    QTest::addColumn<std::vector<qint64>>("holes");  // pieces of nothing but zero bytes
    QTest::addColumn<qint64>("cutAt");               // -1: reads see the whole file
    QTest::addColumn<bool>("grownAgain");            // reads from cutAt on see the whole file
    QTest::addColumn<std::vector<qint64>>("failAt"); // bytes whose read fails, in this order
    QTest::addColumn<qint64>("expectedGot");         // -1: the read fails
    QTest::addColumn<QString>("expectedReason");

    using V = std::vector<qint64>;
    QTest::newRow("less than a piece")
        << qint64(1000) << qint64(1000) << V{} << qint64(-1) << false << V{} << qint64(1000) << "";
    QTest::newRow("whole pieces") << 3 * P << 3 * P << V{} << qint64(-1) << false << V{} << 3 * P
                                  << "";
    QTest::newRow("a part piece at the end")
        << 4 * P + 4097 << 4 * P + 4097 << V{} << qint64(-1) << false << V{} << 4 * P + 4097 << "";
    QTest::newRow("pieces of zero bytes give their memory back")
        << 5 * P + 33 << 5 * P + 33 << V{1, 2, 4} << qint64(-1) << false << V{} << 5 * P + 33 << "";
    QTest::newRow("the file shorter than the records")
        << 2 * P + 100 << 5 * P << V{} << qint64(-1) << false << V{} << 2 * P + 100 << "";
    QTest::newRow("the file ending on a piece's edge")
        << 2 * P << 4 * P << V{} << qint64(-1) << false << V{} << 2 * P << "";
    QTest::newRow("cut short by another program while read")
        << 4 * P + 10 << 4 * P + 10 << V{} << P + 7 << false << V{} << P + 7 << "";
    QTest::newRow("cut short and grown again while read")
        << 4 * P + 10 << 4 * P + 10 << V{} << P + 7 << true << V{} << P + 7 << "";
    QTest::newRow("a failure in the third piece")
        << 4 * P + 10 << 4 * P + 10 << V{} << qint64(-1) << false << V{2 * P + 5} << qint64(-1)
        << "Input/output error";
    QTest::newRow("a failure past where the file was cut")
        << 4 * P + 10 << 4 * P + 10 << V{} << P + 7 << false << V{3 * P + 1} << P + 7 << "";
    QTest::newRow("two failures: the one a read from the start meets")
        << 4 * P + 10 << 4 * P + 10 << V{} << qint64(-1) << false << V{3 * P + 1, P + 1}
        << qint64(-1) << "Bad message";
}

// readRecords with one to five threads gives what one read from the start gives: the bytes up to
// where the file ended, or the failure such a read meets first, and no memory for pieces that
// hold only zero bytes.
void TestRecordRead::piecesReadAsOneRead()
{
    QFETCH(qint64, fileBytes);
    QFETCH(qint64, want);
    QFETCH(std::vector<qint64>, holes);
    QFETCH(qint64, cutAt);
    QFETCH(bool, grownAgain);
    QFETCH(std::vector<qint64>, failAt);
    QFETCH(qint64, expectedGot);
    QFETCH(QString, expectedReason);

    QTemporaryDir dir;
    QByteArray content = randomBytes(fileBytes, static_cast<unsigned>(fileBytes));
    const auto P = static_cast<qint64>(ReadPiece);
    for (const qint64 k : holes)
        content.replace(k * P, std::min(P, fileBytes - k * P), QByteArray(P, '\0'));
    QFile f(dir.filePath("RECORDS.DAT"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(randomBytes(static_cast<qint64>(Prefix), 1) + content);
    f.close();
    const std::string path = dir.filePath("RECORDS.DAT").toStdString();

    faults::FaultyFileSystem fs(dir.path().toStdString());
    if (cutAt >= 0)
        fs.cutReadsAt("RECORDS.DAT", Prefix + static_cast<std::uint64_t>(cutAt), grownAgain);
    const QStringList reasons = {"Input/output error", "Bad message"};
    for (std::size_t i = 0; i < failAt.size(); ++i)
        fs.failReadAt("RECORDS.DAT", Prefix + static_cast<std::uint64_t>(failAt[i]),
                      reasons[static_cast<qsizetype>(i % 2)].toStdString());

    const QString expectedError =
        expectedReason.isEmpty()
            ? QString()
            : "Cannot read \"" + QString::fromStdString(path) + "\": " + expectedReason + ".";
    for (const unsigned threads : {1U, 2U, 3U, 4U, 5U}) {
        const QByteArray label = "threads " + QByteArray::number(threads);
        std::vector<qint64> resident;
        const Outcome out = readWith(fs, path, static_cast<std::size_t>(want), threads, resident,
                                     expectedGot == fileBytes ? holes : std::vector<qint64>{});
        QVERIFY2(out.error == expectedError, qPrintable(label + ": " + out.error.toUtf8()));
        if (expectedGot < 0)
            continue;
        QVERIFY2(out.bytes.size() == expectedGot, label.constData());
        QVERIFY2(out.bytes == content.left(expectedGot), label.constData());
        for (const qint64 pages : resident)
            QVERIFY2(pages == 0, qPrintable(label + " " + QByteArray::number(pages)));
    }
}

void TestRecordRead::loadReadsInShares_data()
{
    const int from = static_cast<int>(indexsort::ThreadsFrom);
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("deleteEvery"); // 0: none deleted
    QTest::addColumn<int>("oddAt");       // a record with an unknown flag, or -1
    QTest::addColumn<int>("endAt");       // an end-of-file marker where it begins, or -1
    QTest::addColumn<int>("holeFrom");    // records [holeFrom, holeTo) of zero bytes
    QTest::addColumn<int>("holeTo");
    QTest::addColumn<int>("cutAfter"); // reads see the file end this many records in (and a
                                       // byte), or -1
    QTest::addColumn<int>("failIn");   // a read of this record fails, or -1
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<int>("expectedLive");
    QTest::addColumn<QStringList>("expectedWarnings");

    const QString odd = "BANDS.dbf: some records have an unknown deletion flag; read as live.";
    QTest::newRow("one record short of threads")
        << from - 1 << 7 << -1 << -1 << 0 << 0 << -1 << -1 << from - 1
        << from - 1 - (from - 1 + 6) / 7 << QStringList{};
    QTest::newRow("just enough for threads")
        << from << 0 << -1 << -1 << 0 << 0 << -1 << -1 << from << from << QStringList{};
    // Of the deleted records (every fifth), one with an unknown flag: live.
    QTest::newRow("shares of part pieces, an unknown flag in a later one")
        << 3 * from + 7 << 5 << 2 * from - 1 << -1 << 0 << 0 << -1 << -1 << 3 * from + 7
        << 3 * from + 7 - (3 * from + 7 + 4) / 5 + 1 << QStringList{odd};
    QTest::newRow("an end-of-file marker in a later share, an unknown flag past it")
        << 3 * from + 7 << 0 << 3 * from + 1 << 2 * from + 3 << 0 << 0 << -1 << -1 << 2 * from + 3
        << 2 * from + 3
        << QStringList{"BANDS.dbf: an end-of-file marker stands where record " +
                       QString::number(2 * from + 4) +
                       " should begin; the records before it are used."};
    QTest::newRow("a hole over several pieces")
        << 4 * from << 0 << -1 << -1 << from + 3 << 3 * from + 1 << -1 << -1 << 4 * from
        << 4 * from - (2 * from - 2)
        << QStringList{"BANDS.dbf: " + QString::number(2 * from - 2) +
                       " records hold nothing but zero bytes; they are skipped."};
    QTest::newRow("cut short by another program while read")
        << 3 * from + 7 << 0 << -1 << -1 << 0 << 0 << 2 * from + 5 << -1 << 2 * from + 5
        << 2 * from + 5 << QStringList{};
    // Records that begin in one piece of the read and end in the next.
    const int length = [] {
        StoreFixture fx;
        const QByteArray head = fx.readFile("BANDS.dbf").left(12);
        return static_cast<unsigned char>(head[10]) | static_cast<unsigned char>(head[11]) << 8;
    }();
    QVERIFY(ReadPiece % static_cast<std::size_t>(length) != 0);
    const auto across = [length](int k) {
        return static_cast<int>(static_cast<qint64>(k + 1) * qint64(ReadPiece) / length);
    };
    QTest::newRow("an unknown flag in a record across two pieces")
        << 3 * from + 7 << 0 << across(0) << -1 << 0 << 0 << -1 << -1 << 3 * from + 7
        << 3 * from + 7 << QStringList{odd};
    QTest::newRow("an end-of-file marker in a record across two pieces")
        << 3 * from + 7 << 0 << -1 << across(1) << 0 << 0 << -1 << -1 << across(1) << across(1)
        << QStringList{"BANDS.dbf: an end-of-file marker stands where record " +
                       QString::number(across(1) + 1) +
                       " should begin; the records before it are used."};
    QTest::newRow("a hole from a record across two pieces to one across others")
        << 4 * from << 0 << -1 << -1 << across(0) << across(2) + 1 << -1 << -1 << 4 * from
        << 4 * from - (across(2) + 1 - across(0))
        << QStringList{"BANDS.dbf: " + QString::number(across(2) + 1 - across(0)) +
                       " records hold nothing but zero bytes; they are skipped."};
    QTest::newRow("cut short inside a record across two pieces")
        << 3 * from + 7 << 0 << -1 << -1 << 0 << 0 << across(1) << -1 << across(1) << across(1)
        << QStringList{};
    QTest::newRow("a read failing in one share")
        << 3 * from + 7 << 0 << -1 << -1 << 0 << 0 << -1 << 2 * from << -1 << -1 << QStringList{};
    QTest::newRow("a read failing past where the file was cut")
        << 3 * from + 7 << 0 << -1 << -1 << 0 << 0 << from + 1 << 2 * from << from + 1 << from + 1
        << QStringList{};
}

// A table loaded through the program's load, with as many threads as it takes, read or mapped:
// the records as one plain read of the file gives them, the counts and warnings of their flags; a
// failing read gives the read's own message and loads nothing, not even over a table loaded
// before.
void TestRecordRead::loadReadsInShares()
{
    QFETCH(int, records);
    QFETCH(int, deleteEvery);
    QFETCH(int, oddAt);
    QFETCH(int, endAt);
    QFETCH(int, holeFrom);
    QFETCH(int, holeTo);
    QFETCH(int, cutAfter);
    QFETCH(int, failIn);
    QFETCH(int, expectedCount);
    QFETCH(int, expectedLive);
    QFETCH(QStringList, expectedWarnings);

    StoreFixture fx;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(records));
    for (int i = 0; i < records; ++i)
        names.push_back("Name " + std::to_string(i * 7919 % records));
    QVERIFY(fx.writeBandNames(names, deleteEvery));
    QByteArray file = fx.readFile("BANDS.dbf");
    const auto u8 = [&file](int i) {
        return static_cast<int>(static_cast<unsigned char>(file[i]));
    };
    const qint64 headerLength = u8(8) | u8(9) << 8;
    const qint64 length = u8(10) | u8(11) << 8;
    const auto at = [&](qint64 r) { return headerLength + r * length; };
    if (oddAt >= 0)
        file[at(oddAt)] = '?';
    if (endAt >= 0)
        file[at(endAt)] = '\x1a';
    if (holeTo > holeFrom)
        file.replace(at(holeFrom), (holeTo - holeFrom) * length,
                     QByteArray((holeTo - holeFrom) * length, '\0')); // as a hole reads
    fx.writeFile("BANDS.dbf", file);
    const std::string path = fx.folder() + "/BANDS.dbf";

    faults::FaultyFileSystem fs(fx.folder());
    if (cutAfter >= 0)
        fs.cutReadsAt("BANDS.dbf", static_cast<std::uint64_t>(at(cutAfter) + 1));
    if (failIn >= 0)
        fs.failReadAt("BANDS.dbf", static_cast<std::uint64_t>(at(failIn) + 2), {});

    if (expectedCount < 0) {
        TableData table("BANDS", path);
        const QString expected =
            "Cannot read \"" + QString::fromStdString(path) + "\": Input/output error.";
        try {
            table.load(fs);
            QFAIL("the load did not fail");
        } catch (const StoreError& e) {
            QCOMPARE(QString::fromStdString(e.what()), expected);
        }
        QCOMPARE(table.physicalCount(), 0);
        QCOMPARE(table.version(), std::uint64_t(1));
        // Loaded before from the whole file, then failing: what was loaded stays.
        TableData before("BANDS", path);
        before.load(*realFileSystem());
        const std::uint64_t version = before.version();
        QVERIFY_THROWS_EXCEPTION(StoreError, before.load(fs));
        QCOMPARE(before.version(), version);
        QCOMPARE(before.physicalCount(), records);
        QVERIFY(before.record(failIn) ==
                std::string_view(file.constData() + at(failIn), static_cast<std::size_t>(length)));
        return;
    }
    if (oddAt >= 0 && oddAt < expectedCount)
        file[at(oddAt)] = ' '; // read as live
    // Read, and (where the file stands whole) mapped as the catalogue tool's commands take it.
    for (const bool mapped : {false, true}) {
        if (mapped && (cutAfter >= 0 || failIn >= 0))
            continue;
        TableData t("BANDS", path);
        t.mapRecords(mapped);
        t.load(mapped ? *realFileSystem() : static_cast<FileSystem&>(fs));
        QCOMPARE(t.physicalCount(), expectedCount);
        QCOMPARE(t.liveCount(), expectedLive);
        for (int r = 0; r < expectedCount; ++r)
            if (t.record(r) !=
                std::string_view(file.constData() + at(r), static_cast<std::size_t>(length)))
                QFAIL(qPrintable("record " + QString::number(r) + " is not the file's"));
        QStringList warnings;
        for (const std::string& w : t.warnings())
            warnings << QString::fromStdString(w);
        QCOMPARE(warnings, expectedWarnings);
    }
}

QTEST_GUILESS_MAIN(TestRecordRead)
#include "tst_recordread.moc"
