/*
 * Checks sorted indexes by holding them against a plain model: the test builds the expected order
 * with the standard containers and a stable sort, then reads the same order through the store. The
 * first tests drive OrderList and cursors through long runs of writes, and the next ones sort
 * tables written straight to disk. The cache tests run in rounds: a catalogue is opened and closed
 * so that it saves a .bix file, the table or that file is altered, and a second opening must still
 * give the right order. An unchanged inode number shows that a saved order was served rather than
 * sorted again. The last tests cover the hash and the key file behind the cache's seal.
 */
#include "StoreFixture.h"
#include "store/CodePage.h"
#include "store/Collation.h"
#include "store/FileSystem.h"
#include "store/Index.h"
#include "store/IndexCache.h"
#include "store/IndexSort.h"
#include "store/SipHash.h"
#include "store/StoreError.h"
#include "store/Table.h"

#include <QtTest>

#include <QDir>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <thread>

using namespace store;

// An index's order through many writes, and the cache that keeps it between runs.
class TestIndexOrder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slot ending in _data first and then calls its partner once for each row it
    // added, so the two names must stay matched.
    void orderReadsTrueFromTwoThreadsAtOnce_data();
    void orderReadsTrueFromTwoThreadsAtOnce();
    void largeIndexStaysOrderedThroughWrites_data();
    void largeIndexStaysOrderedThroughWrites();
    void sortedIndexKeepsWrittenOrderOfEqualKeys();
    void freshSortIsOneOrderOnAnyThreads_data();
    void freshSortIsOneOrderOnAnyThreads();
    void indexCacheCoversEveryRecordOfALargeTable_data();
    void indexCacheCoversEveryRecordOfALargeTable();
    void indexCacheNeverServesOtherKeys_data();
    void indexCacheNeverServesOtherKeys();
    void sealedCacheNamingWrongRecordsIsRefused_data();
    void sealedCacheNamingWrongRecordsIsRefused();
    void sipHashReferenceVectors_data();
    void sipHashReferenceVectors();
    void indexCacheKeyIsTheUsersAlone();
};

// The shapes travel through the data rows as int. AsAssigned has no case in the switch and falls
// to default, so that row reads the list just as assign() left it.
enum OrderShape { AsAssigned, SplitByInserts, ShrunkByErases, FirstBlocksErased, Spliced };

void TestIndexOrder::orderReadsTrueFromTwoThreadsAtOnce_data()
{
    QTest::addColumn<int>("shape");
    QTest::newRow("as assigned") << int(AsAssigned);
    QTest::newRow("blocks split by inserts") << int(SplitByInserts);
    QTest::newRow("blocks shrunk by erases anywhere") << int(ShrunkByErases);
    QTest::newRow("the first blocks erased") << int(FirstBlocksErased);
    QTest::newRow("stretches spliced in and out") << int(Spliced);
}

// An order after writes of each kind reads as a plain list of its entries, by position and by
// stretch, also from two threads at once (a ThreadSanitizer build tells whether a read writes).
void TestIndexOrder::orderReadsTrueFromTwoThreadsAtOnce()
{
    QFETCH(int, shape);
    // The values run 3, 10, 17 up to 55996, all different and all below the 1,000,000 where fresh
    // starts. An entry read from a wrong position therefore cannot match by chance.
    std::vector<std::uint32_t> expected(8000);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint32_t>(i * 7 + 3);
    OrderList order;
    order.assign(expected);
    // A fixed seed gives the same writes on every run, so a failing row can be repeated.
    std::mt19937 random(20270105);
    // The result runs from 0 to n inclusive. Inserts pass the size, as the end is a valid place
    // for them, while erases must pass the size less one.
    const auto anywhere = [&random](std::size_t n) { return std::size_t(random() % (n + 1)); };
    std::uint32_t fresh = 1'000'000;
    switch (shape) {
    case SplitByInserts:
        for (int i = 0; i < 9000; ++i) {
            // Every third insert goes to the end and the others anywhere, so both appending and
            // splitting in the middle are met. The list grows from 8000 to 17000 entries.
            const std::size_t at = i % 3 == 0 ? expected.size() : anywhere(expected.size());
            order.insert(at, fresh);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), fresh++);
        }
        break;
    case ShrunkByErases:
        // 7500 erases leave 500 of the 8000 entries, so the list never runs empty and size() - 1
        // below cannot wrap round.
        for (int i = 0; i < 7500; ++i) {
            const std::size_t at = anywhere(expected.size() - 1);
            order.erase(at);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
    case FirstBlocksErased:
        // Taking 2500 entries off the front leaves 5500, the first of them being 2500 * 7 + 3 =
        // 17503. Positions must then count from what is left, not from where the blocks once
        // began.
        for (int i = 0; i < 2500; ++i) {
            order.erase(0);
            expected.erase(expected.begin());
        }
        break;
    case Spliced:
        for (int i = 0; i < 200; ++i) {
            // lo may equal the size and hi may equal lo, so some rounds only insert; an empty
            // replacement makes a round that only erases. Up to 2999 entries go out and up to 2499
            // come in.
            const std::size_t lo = anywhere(expected.size());
            const std::size_t hi = std::min(expected.size(), lo + random() % 3000);
            std::vector<std::uint32_t> with(random() % 2500);
            for (std::uint32_t& r : with)
                r = fresh++;
            order.splice(lo, hi, with);
            // The model does the same splice in two steps: once lo to hi is erased, lo is still
            // the place where the new entries belong.
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(lo),
                           expected.begin() + static_cast<std::ptrdiff_t>(hi));
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(lo), with.begin(),
                            with.end());
        }
        break;
    default:
        break;
    }
    QCOMPARE(order.size(), expected.size());
    QVERIFY(order.toVector() == expected);

    // One thread walks forward and copies stretches, the other walks back and jumps about.
    std::size_t wrong[2] = {0, 0};
    // Each thread counts into its own element of wrong, so the test adds no data race of its own
    // to what a race detector sees. Mismatches are counted rather than checked here because a
    // failed QCOMPARE returns from its function, which in the test body would happen before the
    // join.
    const auto read = [&](int t) {
        const std::size_t n = expected.size();
        std::vector<std::uint32_t> copy;
        for (int round = 0; round < 4; ++round) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t pos = t == 0 ? i : n - 1 - i;
                wrong[t] += order[pos] != expected[pos] ? 1 : 0;
                // Multiplying by 7919 throws successive reads far apart: with 8000 entries,
                // positions 1, 2 and 3 also read 7919, 7838 and 7757. A read that relies on being
                // near the last one is put to the test here.
                const std::size_t far = (pos * 7919) % n;
                wrong[t] += order[far] != expected[far] ? 1 : 0;
            }
            // The two threads start their stretches at 0 and at 333, so their edges fall in
            // different places. The last stretch is cut at the end: with 8000 entries the first
            // thread finishes with 7500 to 8000.
            for (std::size_t from = std::size_t(t) * 333; from < n; from += 1500) {
                const std::size_t to = std::min(n, from + 1100);
                order.copyRange(from, to, copy);
                // Given both ends of both ranges, std::equal also compares lengths. Since copy is
                // reused, entries left over from an earlier stretch would count as wrong.
                wrong[t] += std::equal(copy.begin(), copy.end(),
                                       expected.begin() + static_cast<std::ptrdiff_t>(from),
                                       expected.begin() + static_cast<std::ptrdiff_t>(to))
                                ? 0
                                : 1;
            }
        }
    };
    std::thread other(read, 1);
    read(0);
    // The join must come before the counts are read, and before anything can return, as destroying
    // a thread that was not joined ends the program.
    other.join();
    QCOMPARE(wrong[0], std::size_t(0));
    QCOMPARE(wrong[1], std::size_t(0));
}

void TestIndexOrder::largeIndexStaysOrderedThroughWrites_data()
{
    QTest::addColumn<bool>("fromTheFirst"); // deletes of the first names in order, else anywhere
    QTest::newRow("deletes anywhere") << false;
    QTest::newRow("deletes that empty the first blocks") << true;
}

void TestIndexOrder::largeIndexStaysOrderedThroughWrites()
{
    QFETCH(bool, fromTheFirst);
    // Enough records for the index to split its blocks many times, written while it is in use.
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    // The index is chosen before the first record is added, so its order is kept up write by write
    // instead of being sorted once at the end.
    c->setIndex("BANDSNAM");
    // Names are drawn from 100,000 numbers and may repeat, so the model has to keep duplicates.
    std::multiset<std::string> expected;
    quint32 x = 12345;
    // Unsigned arithmetic wraps modulo 2^32, which gives the same sequence of names on each run.
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    db->begin();
    for (int i = 0; i < 6000; ++i) {
        const std::string name = "N" + std::to_string(next() % 100000);
        StoreFixture::addBand(*c, std::to_string(i), name);
        expected.insert(name);
    }
    db->commit();
    // The deletes go through a second cursor on the same catalogue. The first cursor is read
    // afterwards, so it must see changes it did not make itself.
    auto eraser = db->openTable("BANDS");
    eraser->setIndex("BANDSNAM");
    db->begin();
    if (fromTheFirst)
        eraser->moveFirst();
    for (int i = 0; i < 2500; ++i) {
        if (fromTheFirst) {
            // The name is read before the record is deleted. Erasing through the iterator from
            // find() takes one copy out of the model, where erasing by value would take every
            // equal name.
            expected.erase(expected.find(eraser->text("BANDNAME")));
            eraser->deleteRecord();
            eraser->moveNext();
            continue;
        }
        const std::string name = "N" + std::to_string(next() % 100000);
        eraser->seek(SeekOp::GreaterOrEqual, name);
        // A drawn name may sort after all that are left; there is then nothing to delete, so this
        // row can make fewer than 2500 deletes.
        if (eraser->noMatch())
            continue;
        expected.erase(expected.find(eraser->text("BANDNAME")));
        eraser->deleteRecord();
    }
    db->commit();
    QCOMPARE(eraser->verify(), std::string());
    c->moveFirst();
    std::vector<std::string> walked = column(*c, "BANDNAME");
    QCOMPARE(walked, std::vector<std::string>(expected.begin(), expected.end()));
    QCOMPARE(c->verify(), std::string());
    // When the first names are deleted, exactly 6000 - 2500 = 3500 records remain. The other row
    // keeps at least that many, so the entry at 1234 below exists in both.
    QCOMPARE(c->recordCount(), static_cast<std::int64_t>(expected.size()));
    for (const auto& name :
         {*expected.begin(), *expected.rbegin(), *std::next(expected.begin(), 1234)}) {
        c->seek(SeekOp::Equal, name);
        QVERIFY(!c->noMatch());
        QCOMPARE(c->text("BANDNAME"), name);
    }
}

void TestIndexOrder::sortedIndexKeepsWrittenOrderOfEqualKeys()
{
    // Long shared beginnings and names equal but for letter case, sorted from the file at open.
    StoreFixture fx;
    std::vector<std::pair<std::string, int>> written; // upper-cased name, record number
    std::vector<std::string> names;
    {
        // The scope closes the catalogue before the cache files are removed, as closing is when a
        // sorted order gets saved.
        auto db = fx.open();
        auto c = db->openTable("BANDS");
        quint32 x = 777;
        db->begin();
        for (int i = 0; i < 5000; ++i) {
            x = x * 1103515245u + 12345u;
            // Only 1500 different numbers are shared among 5000 records, so many keys must tie,
            // and the first 30 characters never tell two names apart except by case.
            std::string name = "The Extraordinarily Long Name " + std::to_string((x >> 8) % 1500);
            if ((x >> 20) % 2)
                name[4] = 'e'; // "The extraordinarily": equal but for case
            StoreFixture::addBand(*c, std::to_string(i), name);
            names.push_back(name);
            std::string upper = name;
            for (char& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            written.emplace_back(upper, i);
        }
        db->commit();
    }
    // With no saved order left, the next opening has to sort the records themselves.
    for (const QString& cache : QDir(QString::fromStdString(fx.folder())).entryList({"*.bix"}))
        QFile::remove(fx.path(cache));
    // Only the names are compared. Records were added in rising number, so a stable sort leaves
    // equal names in the order they were written.
    std::stable_sort(written.begin(), written.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto c = fx.open()->openTable("BANDS");
    c->setIndex("BANDSNAM");
    for (const auto& [upper, record] : written) {
        // Checking for the end before each record, and again after the last, catches an index that
        // is too short as well as one that is too long.
        QVERIFY(!c->eof());
        QCOMPARE(c->text("BANDKEY"), std::to_string(record));
        c->moveNext();
    }
    QVERIFY(c->eof());
}

namespace
{

// BANDS as another program writes it: the names in record order under keys 0 on, every
// deleteEvery-th record deleted (0: none).
void writeBands(StoreFixture& fx, const CodePage& cp, const std::vector<std::string>& names,
                int deleteEvery)
{
    std::vector<std::string> stored;
    for (const std::string& name : names) {
        // Encoding can fail for a character the code page lacks, so callers must pick names to
        // suit it. QVERIFY returns from this helper alone: the failure is recorded, but the
        // calling test goes on.
        const auto bytes = cp.encode(name);
        QVERIFY(bytes);
        stored.push_back(*bytes);
    }
    QVERIFY(fx.writeBandNames(stored, deleteEvery));
}

// Names that tie on long beginnings, differ by accents or case alone, or are equal; other
// scripts and characters the order does not know where the code page holds them.
std::vector<std::string> namesOfKind(const QString& kind, bool utf8, int count)
{
    std::vector<std::string> names;
    // Seeding with the count makes the names repeatable: the same kind, code page choice and count
    // give the same list.
    std::mt19937 random(static_cast<unsigned>(count));
    QStringList pieces = {"a", "A", "á",  "Á", "e", "é", "E", "ß",    "ss", "æ", "ae", "o",
                          "ø", "œ", "oe", " ", "-", "1", "9", "The ", "z",  "ÿ", "&"};
    // Windows-1252 has none of these, so they join only when the table is UTF-8. They include a
    // lone combining accent and a character that takes four bytes.
    if (utf8)
        pieces << "Ж"
               << "ё"
               << "Ω"
               << "α"
               << "一"
               << "😀"
               << "\u0301"
               << "Ǆ";
    const QString shared = "A Long Beginning Shared ";
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (kind == "one name") {
            name = i % 2 ? "Emile Zola" : "EMILE zola";
        } else if (kind == "keys") {
            // Multiplying by 7919 scatters the keys over the records, and they stay distinct as
            // long as count is not a multiple of that prime. With a count of 100, record 2 would
            // get 15838 % 100 = 38, written in hex as 0000000026.
            name = QString::number(i * 7919 % count, 16).rightJustified(10, '0').toStdString();
        } else {
            // About a third of the names begin with the same 24 characters. As n can be 0, some
            // names are empty or just that beginning, which yields equal keys.
            QString text = random() % 3 == 0 ? shared : QString();
            const int n = static_cast<int>(random() % 9);
            for (int k = 0; k < n; ++k) {
                const QString more =
                    text + pieces[static_cast<qsizetype>(random() % pieces.size())];
                // The limit of 40 is in stored bytes: UTF-8 length, or one byte a character in
                // Windows-1252. Testing the longer text before keeping it means that no character
                // is cut in half.
                if ((utf8 ? more.toUtf8().size() : more.size()) > 40)
                    break;
                text = more;
            }
            name = text.toStdString();
        }
        names.push_back(name);
    }
    return names;
}

} // namespace

void TestIndexOrder::freshSortIsOneOrderOnAnyThreads_data()
{
    QTest::addColumn<QString>("cpg"); // the table's code page file; none: Windows-1252
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("deleteEvery");
    // The sizes hang on the sort's own threshold, so the rows stay on either side of it if the
    // constant changes.
    const int from = static_cast<int>(indexsort::ThreadsFrom);
    QTest::newRow("no records") << ""
                                << "names" << 0 << 0;
    QTest::newRow("accents and case, Windows-1252") << ""
                                                    << "names" << 3000 << 7;
    QTest::newRow("mixed scripts, UTF-8") << "UTF-8"
                                          << "names" << 3000 << 5;
    // Deleting every from-th of from records removes record 0 alone and leaves from - 1 live ones.
    QTest::newRow("one live record short of threads") << "UTF-8"
                                                      << "names" << from << from;
    QTest::newRow("just enough for threads") << ""
                                             << "names" << from << 0;
    QTest::newRow("past it, a third deleted") << "UTF-8"
                                              << "names" << from * 2 << 3;
    QTest::newRow("one key, its case changing") << ""
                                                << "one name" << from + 5 << 11;
    QTest::newRow("keys sharing their beginning") << ""
                                                  << "keys" << from + 100 << 0;
}

// A sort with no saved order gives one order whatever threads share it: each live record once,
// by the comparison, equal keys in record order.
void TestIndexOrder::freshSortIsOneOrderOnAnyThreads()
{
    QFETCH(QString, cpg);
    QFETCH(QString, kind);
    QFETCH(int, records);
    QFETCH(int, deleteEvery);
    StoreFixture fx;
    // The code page file has to be in the folder before the table is read, as it decides how the
    // stored bytes become names.
    if (!cpg.isEmpty())
        fx.writeFile("BANDS.cpg", cpg.toUtf8());
    const CodePage cp = *CodePage::byNumber(cpg.isEmpty() ? 1252 : 65001);
    const std::vector<std::string> names = namesOfKind(kind, !cpg.isEmpty(), records);
    writeBands(fx, cp, names, deleteEvery);
    std::vector<std::uint32_t> expected;
    // Record 0 counts as a multiple, so it is deleted whenever deleteEvery is not 0. With 3,
    // records 1, 2, 4, 5 and so on stay live.
    for (int i = 0; i < records; ++i)
        if (deleteEvery == 0 || i % deleteEvery != 0)
            expected.push_back(static_cast<std::uint32_t>(i));
    // The names are compared as text, not as stored bytes. The list starts in record order, and
    // the stable sort keeps that order among equal keys.
    std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
        return collation::compare(names[a], names[b]) < 0;
    });
    bool equalKeys = false;
    // In a sorted list equal keys stand side by side, so comparing neighbours finds any tie.
    for (std::size_t i = 1; i < expected.size(); ++i)
        equalKeys =
            equalKeys || collation::compare(names[expected[i - 1]], names[expected[i]]) == 0;
    // This checks the test data itself: if the names held no ties, or the keys did, the flag
    // tested below would prove nothing.
    QCOMPARE(equalKeys, kind != "keys" && records > 0);

    // The table is loaded without a catalogue, so the sorts below work from the records alone and
    // cannot be answered from a saved order.
    TableData table("BANDS", fx.folder() + "/BANDS.dbf");
    table.load(*realFileSystem());
    const int field = table.layout().fieldIndex("BANDNAME");
    for (const unsigned threads : {1U, 2U, 3U, 4U}) {
        const indexsort::Sorted sorted = indexsort::sortRecords(table, field, threads);
        QVERIFY2(sorted.order == expected, qPrintable(QString::number(threads)));
        QCOMPARE(sorted.equalKeys, equalKeys);
    }
    // The program's own first opening, with as many threads as it takes.
    auto c = fx.open()->openTable("BANDS", OpenMode::ReadOnly);
    c->setIndex("BANDSNAM");
    QVERIFY(c->recordsInOrder() == expected);
    // The catalogue reports the opposite sense of the sort's flag: distinct is true just when no
    // two live keys are equal.
    QCOMPARE(c->indexKeysDistinct(), !equalKeys);
}

void TestIndexOrder::indexCacheCoversEveryRecordOfALargeTable_data()
{
    QTest::addColumn<int>("changed"); // the record another program renames
    // This comes to 196,613 records, so the three rows rename records 0, 98,306 and 196,612. The
    // test builds its names with the same count, and the two must be changed together.
    const int records = 3 * 65536 + 5;
    QTest::newRow("the first") << 0;
    QTest::newRow("one in the middle") << records / 2;
    QTest::newRow("the last") << records - 1;
}

// A large table's key hash is taken by threads in pieces: a cache is served again while nothing
// changed, and refused when another program renamed any one record.
void TestIndexOrder::indexCacheCoversEveryRecordOfALargeTable()
{
    QFETCH(int, changed);
    StoreFixture fx;
    const CodePage cp = CodePage::windows1252();
    std::vector<std::string> names = namesOfKind("names", false, 3 * 65536 + 5);
    writeBands(fx, cp, names, 0);
    // Each call opens the folder afresh and lets go of it on return, so one call's saved order is
    // there for the next.
    auto walk = [&fx] {
        auto c = fx.open()->openTable("BANDS", OpenMode::ReadOnly);
        c->setIndex("BANDSNAM");
        return c->recordsInOrder();
    }; // the catalogue saves what it sorted as it closes
    // The names are captured by reference, so a call made after the rename below gives the new
    // order.
    auto expected = [&names] {
        std::vector<std::uint32_t> order(names.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return collation::compare(names[a], names[b]) < 0;
        });
        return order;
    };
    // The inode number tells one saved file from the next. This relies on a save putting a new
    // file in place rather than writing into the old one; 0 stands for no file.
    auto cacheFile = [&fx] {
        struct stat st {
        };
        return ::stat(fx.path("BANDS.BANDSNAM.bix").toLocal8Bit().constData(), &st) == 0 ? st.st_ino
                                                                                         : ino_t(0);
    };
    QVERIFY(walk() == expected());
    const ino_t saved = cacheFile();
    QVERIFY(saved != 0);
    QVERIFY(walk() == expected());
    QCOMPARE(cacheFile(), saved); // served, so not sorted and saved again

    names[static_cast<std::size_t>(changed)] = "Zz changed by another program";
    // Only the table is written again. The cache file from before stays beside it and has to be
    // found out of date by its contents.
    writeBands(fx, cp, names, 0);
    QVERIFY(walk() == expected());
    QVERIFY(cacheFile() != saved);
}

void TestIndexOrder::indexCacheNeverServesOtherKeys_data()
{
    QTest::addColumn<int>("damage");
    QTest::addRow("a name changed in place by another program") << 0;
    QTest::addRow("cache file cut short") << 1;
    QTest::addRow("cache file overwritten") << 2;
    QTest::addRow("a record deleted by another program") << 3;
}

void TestIndexOrder::indexCacheNeverServesOtherKeys()
{
    QFETCH(int, damage);
    StoreFixture fx;
    {
        auto db = bandsOf(fx, {"Coral", "Bravo", "Alpha"});
        db->openTable("BANDS")->setIndex("BANDSNAM"); // sorted, and cached beside the table
    }
    const QString cache = "BANDS.BANDSNAM.bix";
    QVERIFY(QFile::exists(fx.path(cache)));
    QByteArray table = fx.readFile("BANDS.dbf");
    // In a dBASE file a 32-byte header, six 32-byte field descriptors and one end byte come before
    // the records, so record 0 starts at 225 with its deletion mark.
    const int first = 32 + 32 * 6 + 1;
    std::vector<std::string> expected{"Alpha", "Bravo", "Coral"};
    switch (damage) {
    case 0:
        // The mark and ten more bytes come before the name, so this is its first letter. Read by
        // the old order, records 2, 1, 0, the names would come out as Alpha, Bravo, Aoral, which
        // is out of order.
        table[first + 11] = 'A'; // "Coral" becomes "Aoral", same size
        fx.writeFile("BANDS.dbf", table);
        expected = {"Alpha", "Aoral", "Bravo"};
        break;
    case 1:
        // 30 bytes end inside the 44 that stand before the record numbers, so not even that part
        // can be read whole.
        fx.writeFile(cache, fx.readFile(cache).left(30));
        break;
    case 2:
        fx.writeFile(cache, QByteArray(200, '\x01'));
        break;
    case 3:
        // Records are 145 bytes long, so the third starts at 225 + 290 = 515, and an asterisk
        // there marks it deleted. No name changes, so the cache must take account of the marks
        // too.
        table[first + 145 * 2] = '*'; // Alpha
        fx.writeFile("BANDS.dbf", table);
        expected = {"Bravo", "Coral"};
        break;
    }
    auto c = fx.open()->openTable("BANDS");
    c->setIndex("BANDSNAM");
    QCOMPARE(column(*c, "BANDNAME"), expected);
    // A walk shows the order, while a seek also depends on searching by it, so both are tried.
    c->seek(SeekOp::Equal, expected.back());
    QVERIFY(!c->noMatch());
}

void TestIndexOrder::sealedCacheNamingWrongRecordsIsRefused_data()
{
    QTest::addColumn<int>("wrong");
    QTest::newRow("the first part's record named again by the last") << 0;
    QTest::newRow("a record past the end") << 1;
    QTest::newRow("a deleted record") << 2;
    QTest::newRow("one part's record named again by the next") << 3;
    QTest::newRow("every live record once: served") << 4;
    QTest::newRow("every live record once, the seal wrong") << 5;
}

// Even a cache sealed with this user's key (as an engine with a fault might save one) is served
// only when its numbers name each live record once: the threads that share the check find a
// wrong number in any part, and a record named by two parts; the seal, checked beside them, must
// be right too.
void TestIndexOrder::sealedCacheNamingWrongRecordsIsRefused()
{
    QFETCH(int, wrong);
    StoreFixture fx;
    // After every tenth record is deleted, about 1.8 times the threshold remain live, enough for
    // the work to be shared among threads.
    const int records = 2 * static_cast<int>(indexsort::ThreadsFrom) + 5;
    const std::vector<std::string> names = namesOfKind("names", false, records);
    writeBands(fx, CodePage::windows1252(), names, 10);
    auto walk = [&fx] {
        auto c = fx.open()->openTable("BANDS", OpenMode::ReadOnly);
        c->setIndex("BANDSNAM");
        return c->recordsInOrder();
    }; // the catalogue saves what it sorted as it closes
    const std::vector<std::uint32_t> expected = walk();
    // The division rounds up because record 0 is among the deleted: of 25 records 0, 10 and 20 go,
    // and (25 + 9) / 10 is 3.
    QVERIFY(expected.size() == static_cast<std::size_t>(records - (records + 9) / 10));

    const QString cache = "BANDS.BANDSNAM.bix";
    QByteArray b = fx.readFile(cache);
    // The file is 44 bytes of header, four bytes for each live record and an eight-byte seal. The
    // offsets used below rest on this layout.
    QCOMPARE(b.size(), qsizetype(44 + 4 * expected.size() + 8));
    std::vector<std::uint32_t> order = expected;
    const std::size_t n = order.size();
    switch (wrong) {
    case 0:
        // The copy stands at the far end from its original, and the record it replaces is no
        // longer named at all, so the count alone still looks right.
        order[n - 1] = order[0];
        break;
    case 1:
        // Record numbers end at records - 1, so this one names nothing in the table.
        order[n / 2] = static_cast<std::uint32_t>(records + 3);
        break;
    case 2:
        order[n / 3] = 10; // deleted, as every tenth is
        break;
    case 3:
        // The two equal entries lie on either side of n / 4: with 1000 entries they are 249 and
        // 251, so a split into four parts at 250 puts one in each.
        order[n / 4 + 1] = order[n / 4 - 1];
        break;
    }
    std::uint64_t keys = 0;
    std::uint32_t fields[4];
    // These values do not lie on their natural alignment in the file, so they are copied out
    // rather than read through a cast pointer.
    std::memcpy(&keys, b.constData() + 12, 8);
    std::memcpy(fields, b.constData() + 20, sizeof fields);
    std::memcpy(b.data() + 44, order.data(), 4 * n);
    // The seal is worked out anew over the altered numbers, so in the first four rows they are the
    // sole reason to refuse. In the last row one flipped bit spoils the seal while the numbers are
    // right.
    const std::uint64_t seal = indexcache::sealOf(keys, fields, order.data(), n) ^ (wrong == 5);
    std::memcpy(b.data() + b.size() - 8, &seal, 8);
    fx.writeFile(cache, b);
    const auto inode = [&fx, &cache] {
        struct stat st {
        };
        return ::stat(fx.path(cache).toLocal8Bit().constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    // The inode is taken after the altered file is written, since that write may itself have made
    // a new file.
    const ino_t crafted = inode();
    QVERIFY(walk() == expected);
    // Served as it stands, or sorted anew and saved over.
    QCOMPARE(inode() == crafted, wrong == 4);
    // Either way the file must end up holding the right order, so a refused cache is also replaced
    // and not just passed over.
    QCOMPARE(fx.readFile(cache).mid(44, qsizetype(4 * n)),
             QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(4 * n)));
}

void TestIndexOrder::sipHashReferenceVectors_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<quint64>("expected");
    // SipHash-2-4, key 00 01 .. 0f, message 00 01 .. (length - 1): the published vectors.
    QTest::addRow("empty") << 0 << quint64(0x726fdb47dd0e0e31ULL);
    QTest::addRow("8 bytes") << 8 << quint64(0x93f5f5799a932462ULL);
    QTest::addRow("16 bytes") << 16 << quint64(0x3f2acc7f57c29bdbULL);
}

void TestIndexOrder::sipHashReferenceVectors()
{
    QFETCH(int, length);
    QFETCH(quint64, expected);
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    SipHash::Key key;
    std::memcpy(key.data(), bytes, sizeof key);
    SipHash h(key);
    // The hash takes whole eight-byte words, so the lengths in the rows must be multiples of 8,
    // and length 0 adds none. On a little-endian machine bytes 00 to 07 load as
    // 0x0706050403020100, the order in which SipHash reads its message.
    for (int at = 0; at < length; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        h.add(word);
    }
    QCOMPARE(quint64(h.finish()), expected);
}

// The key that seals the caches: made on the first save, a file that only its user may read.
void TestIndexOrder::indexCacheKeyIsTheUsersAlone()
{
    StoreFixture fx;
    // The catalogue is a temporary that goes at the end of the statement, so the cache and its key
    // should be on disk by the next line.
    bandsOf(fx, {"Coral", "Bravo", "Alpha"})->openTable("BANDS")->setIndex("BANDSNAM");
    QVERIFY(QFile::exists(fx.path("BANDS.BANDSNAM.bix")));
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    // A relative or unset XDG_CACHE_HOME is passed over in favour of .cache in the home folder, as
    // the XDG rules have it.
    const QString folder = cache.startsWith('/') ? QString::fromLocal8Bit(cache) + "/brellon"
                                                 : QDir::homePath() + "/.cache/brellon";
    const QFileInfo key(folder + "/index-cache.key");
    // isFile() follows links, so a link to an ordinary file would pass it; the second test rules
    // that out.
    QVERIFY2(key.isFile() && !key.isSymLink(), qPrintable(key.filePath()));
    QCOMPARE(key.size(), qint64(16));
    // Qt reports the owner's rights and the current user's separately, so both pairs are masked
    // off. Whatever remains, such as a right for the group or for others, fails the test.
    QCOMPARE(key.permissions() &
                 ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFileDevice::Permissions());
}

QTEST_GUILESS_MAIN(TestIndexOrder)
#include "tst_indexorder.moc"
