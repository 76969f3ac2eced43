/*
 * Checks that keys are handed out as the lowest ten-place value, in digits and capital letters,
 * that no BANDS record holds and no COMPTRKS row names. The tests write to a temporary catalogue
 * through their own cursors and then ask the allocator, which therefore has to notice adds,
 * deletes and rollbacks that it was not told about. Small cases have their answers written out;
 * the random ones compare with a plain probe of the keys from the first upward. That probe uses
 * nothing of the allocator but the step from one key to the next.
 */
#include "artists/BandKeyAllocator.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>
#include <set>
#include <string>

using artists::BandKeyAllocator;
namespace sc = store::schema;

namespace
{

const std::string BandKey(sc::bands::BandKey);
const std::string BandName(sc::bands::BandName);

// A catalogue in a temporary folder, written without flushing (nothing here tests durability).
struct Folder {
    // Members are destroyed in reverse order, so the cursors go before the catalogue and the
    // catalogue before its folder. Keep this order when adding one.
    QTemporaryDir dir;
    std::shared_ptr<store::Catalogue> db;
    std::unique_ptr<store::Cursor> bands;
    std::unique_ptr<store::Cursor> rows;

    Folder()
    {
        // The tables have to exist before the catalogue can be opened and its cursors made.
        store::createCatalogue(dir.path().toStdString());
        store::Catalogue::Options options;
        options.flush = false;
        db = store::Catalogue::open(dir.path().toStdString(), options);
        bands = db->openTable(sc::Bands);
        rows = db->openTable(sc::CompTrks);
    }

    // Writes the key as given, with no check of its form and none for a record that has it
    // already. The cases with malformed, small-letter and repeated keys depend on that.
    void addBand(const std::string& key)
    {
        bands->addNew();
        bands->setField(BandKey, key);
        bands->setField(BandName, "Artist " + key);
        bands->update();
    }
    // Both ends are included. The whole range is one transaction, which would be rolled back
    // without the commit at the end.
    void addBands(int from, int to) // keys from..to, as values
    {
        store::Transaction t(*db);
        for (int v = from; v <= to; ++v)
            addBand(BandKeyAllocator::keyText(static_cast<std::uint64_t>(v)));
        t.commit();
    }
    // Removes one record, so a key that is on file twice is still taken afterwards. It leaves the
    // cursor on the key index. False means that there was no such key.
    bool deleteBand(const std::string& key)
    {
        bands->setIndex(sc::bands::KeyIndex);
        bands->seek(store::SeekOp::Equal, key);
        if (bands->noMatch())
            return false;
        bands->deleteRecord();
        return true;
    }
    // One COMPTRKS row naming the key in the given artist place (1 to 3).
    void addRow(const std::string& key, int place)
    {
        // The place counts from 1 and the array from 0. Anything but 1 to 3 would read outside the
        // array.
        const std::string field[] = {std::string(sc::comptrks::BandKey1),
                                     std::string(sc::comptrks::BandKey2),
                                     std::string(sc::comptrks::BandKey3)};
        rows->addNew();
        rows->setField(sc::comptrks::CompKey, "C1");
        rows->setField(field[place - 1], key);
        rows->update();
    }
    bool deleteRow(const std::string& key, int place)
    {
        // Each artist place has its own index, named by the prefix and the place's digit, so a row
        // is found just by the place it names the key in. One row is removed per call.
        rows->setIndex(std::string(sc::comptrks::BandIndexPrefix) + std::to_string(place));
        rows->seek(store::SeekOp::Equal, key);
        if (rows->noMatch())
            return false;
        rows->deleteRecord();
        return true;
    }

    // The probe of every key from the first, one seek each, skipping keys that rows name.
    std::string referenceKey(const std::string& lastKey = "ZZZZZZZZZZ")
    {
        auto b = db->openTable(sc::Bands, store::OpenMode::ReadOnly);
        b->setIndex(sc::bands::KeyIndex);
        std::unique_ptr<store::Cursor> r[3];
        for (int place = 0; place < 3; ++place) {
            r[place] = db->openTable(sc::CompTrks, store::OpenMode::ReadOnly);
            r[place]->setIndex(std::string(sc::comptrks::BandIndexPrefix) +
                               std::to_string(place + 1));
        }
        std::string candidate = "0000000000";
        for (;;) {
            b->seek(store::SeekOp::Equal, candidate);
            bool used = !b->noMatch();
            // The three places are looked at only if no record has the key, and the search ends at
            // the first row found.
            for (int place = 0; place < 3 && !used; ++place) {
                r[place]->seek(store::SeekOp::Equal, candidate);
                used = !r[place]->noMatch();
            }
            if (!used)
                return candidate;
            // lastKey is compared after it has been tried itself, so it can still be handed out.
            // The increment fails only at the very last key, where there is nothing left to try.
            if (candidate == lastKey || !BandKeyAllocator::IncrementBandKey(candidate))
                return {};
        }
    }
};

} // namespace

class tst_BandKeyAllocator : public QObject
{
    Q_OBJECT

private slots:
    void increment_data();
    void increment();
    void lastKeyHasNoSuccessor();
    void keyTextAndValue();
    void nextKey_data();
    void nextKey();
    void sequenceOfAllocations();
    void deletedKeyWithheldWhileRowsNameIt();
    void usedUpSequence();
    void rolledBackAdds();
    void sharedPerCatalogue();
    void agreesWithProbingEveryKey();
    void manyKeysAtOnceAgreeWithOneAtATime();
};

void tst_BandKeyAllocator::increment_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("successor");
    QTest::newRow("first") << "0000000000"
                           << "0000000001";
    QTest::newRow("to nine") << "0000000008"
                             << "0000000009";
    QTest::newRow("nine to A") << "0000000009"
                               << "000000000A";
    QTest::newRow("Y to Z") << "000000000Y"
                            << "000000000Z";
    QTest::newRow("carry") << "000000000Z"
                           << "0000000010";
    QTest::newRow("double carry") << "00000000ZZ"
                                  << "0000000100";
    // Z becomes 0 and carries into the 9, which becomes A; the A in front is not touched.
    QTest::newRow("carry into a letter") << "0000000A9Z"
                                         << "0000000AA0";
    QTest::newRow("carry to the top place") << "0ZZZZZZZZZ"
                                            << "1000000000";
}

void tst_BandKeyAllocator::increment()
{
    QFETCH(QString, key);
    QFETCH(QString, successor);
    std::string k = key.toStdString();
    QVERIFY(BandKeyAllocator::IncrementBandKey(k));
    QCOMPARE(QString::fromStdString(k), successor);
}

void tst_BandKeyAllocator::lastKeyHasNoSuccessor()
{
    // The failed step has already turned the lower nine places to 0 and leaves the top one at Z.
    // The text then looks like a proper key, so a caller must go by the returned value.
    std::string k = "ZZZZZZZZZZ";
    QVERIFY(!BandKeyAllocator::IncrementBandKey(k));
    QCOMPARE(k, std::string("Z000000000"));
}

void tst_BandKeyAllocator::keyTextAndValue()
{
    QCOMPARE(BandKeyAllocator::keyText(0), std::string("0000000000"));
    QCOMPARE(BandKeyAllocator::keyText(36), std::string("0000000010"));
    QCOMPARE(BandKeyAllocator::keyText(BandKeyAllocator::LastValue), std::string("ZZZZZZZZZZ"));
    // Worked out by place: A is 10, 9 is 9 and Z is 35, so 10 * 1296 + 9 * 36 + 35 = 13319.
    QCOMPARE(BandKeyAllocator::keyValue("0000000A9Z"),
             std::optional<std::uint64_t>(10 * 36 * 36 + 9 * 36 + 35));
    // Small letters have the value of capitals, so this is the same key as "000000000A".
    QCOMPARE(BandKeyAllocator::keyValue("000000000a"), std::optional<std::uint64_t>(10));
    // Nine places, a sign among the digits and an empty text are all refused; a general number
    // parser might have let the first two pass.
    QVERIFY(!BandKeyAllocator::keyValue("000000001"));
    QVERIFY(!BandKeyAllocator::keyValue("00000000-1"));
    QVERIFY(!BandKeyAllocator::keyValue(""));
}

void tst_BandKeyAllocator::nextKey_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QStringList>("named"); // keys that a row names, in place 1, 2 or 3 in turn
    QTest::addColumn<QString>("next");
    QTest::newRow("empty table") << QStringList{} << QStringList{} << "0000000000";
    QStringList tenKeys;
    for (int v = 0; v < 10; ++v)
        tenKeys << QString::fromStdString(BandKeyAllocator::keyText(static_cast<std::uint64_t>(v)));
    // The step from the digits to the letters: after 9 comes A, not 10.
    QTest::newRow("0 to 9 taken") << tenKeys << QStringList{} << "000000000A";
    QTest::newRow("gap at 2") << QStringList{"0000000000", "0000000001", "0000000003"}
                              << QStringList{} << "0000000002";
    // The records were written as 3, 1, 0, so a search that took the records in their written
    // order for the order of keys would miss that 2 is the gap.
    QTest::newRow("keys out of record order")
        << QStringList{"0000000003", "0000000001", "0000000000"} << QStringList{} << "0000000002";
    QTest::newRow("deleted key reused")
        << QStringList{"0000000000", "0000000002", "0000000003", "0000000004", "0000000005"}
        << QStringList{} << "0000000001";
    // No record has key 1, but a row still names it. Handing it out would give that row's track to
    // the new artist, so the answer is 3.
    QTest::newRow("deleted key named in place 1")
        << QStringList{"0000000000", "0000000002"} << QStringList{"0000000001"} << "0000000003";
    // nextKey() spreads the three keys over the three places, so all of them must be looked at:
    // skipping any one would give its key instead of 5.
    QTest::newRow("deleted keys named in places 1 to 3")
        << QStringList{"0000000000", "0000000004"}
        << QStringList{"0000000001", "0000000002", "0000000003"} << "0000000005";
    // Being named withholds a key, but does not take a free one: 1 has neither record nor row.
    QTest::newRow("rows naming artists on file change nothing")
        << QStringList{"0000000000", "0000000002"} << QStringList{"0000000000", "0000000002"}
        << "0000000001";
    QTest::newRow("a key in small letters is taken")
        << QStringList{"0000000000", "000000000a", "0000000009"} << QStringList{} << "0000000001";
    // A key of the wrong length or with a character outside the sequence has no value and fills no
    // gap. The proper keys are 0 and 1, so 2 is next.
    QTest::newRow("a key that is no key takes nothing")
        << QStringList{"000000000", "0000000000", "00000 0001", "0000000001", "0000000:"}
        << QStringList{} << "0000000002";
    // Counting records instead of different keys would give 3 here.
    QTest::newRow("a key twice") << QStringList{"0000000000", "0000000000", "0000000001"}
                                 << QStringList{} << "0000000002";
}

void tst_BandKeyAllocator::nextKey()
{
    QFETCH(QStringList, taken);
    QFETCH(QStringList, named);
    QFETCH(QString, next);
    Folder f;
    for (const QString& k : taken)
        f.addBand(k.toStdString());
    int place = 0;
    // The places go 1, 2, 3 and round again, by the position of the key in the list.
    for (const QString& k : named)
        f.addRow(k.toStdString(), place++ % 3 + 1);

    BandKeyAllocator allocator;
    QCOMPARE(QString::fromStdString(allocator.NextBandKey(*f.db, *f.bands)), next);
    QCOMPARE(QString::fromStdString(f.referenceKey()), next);
    // The allocator works on the caller's cursor and must hand it back on the key index, with no
    // record added.
    QVERIFY(store::sameName(f.bands->index(), sc::bands::KeyIndex));
    QCOMPARE(f.bands->recordCount(), taken.size());
    // Asked again without writing, it answers the same.
    QCOMPARE(QString::fromStdString(allocator.NextBandKey(*f.db, *f.bands)), next);
}

void tst_BandKeyAllocator::sequenceOfAllocations()
{
    Folder f;
    f.addBand("0000000000");
    f.addBand("0000000001");
    f.addBand("0000000003");
    BandKeyAllocator allocator;
    // 2 is the gap. Once it is written the search has to pass over 3, which was there from the
    // start, and give 4.
    const std::string first = allocator.NextBandKey(*f.db, *f.bands);
    QCOMPARE(first, std::string("0000000002"));
    f.addBand(first);
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string("0000000004"));
    f.addBand("0000000004");
    // Key 5 is written without asking, so the allocator cannot rely on what it handed out itself.
    f.addBand("0000000005");
    // Deleting an artist that no row names frees its key for the next one.
    QVERIFY(f.deleteBand("0000000001"));
    // A delete below the last answer has to bring the search back down to 1; after that key is
    // used again, it goes on at 6.
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string("0000000001"));
    f.addBand("0000000001");
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string("0000000006"));
}

void tst_BandKeyAllocator::deletedKeyWithheldWhileRowsNameIt()
{
    Folder f;
    f.addBands(0, 5);
    f.addRow("0000000001", 2);
    f.addRow("0000000001", 3);
    BandKeyAllocator allocator;
    // The rows name an artist who is still on file, so they change nothing yet and the answer
    // simply follows 5.
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string("0000000006"));

    QVERIFY(f.deleteBand("0000000001"));
    const std::string next = allocator.NextBandKey(*f.db, *f.bands);
    // With its record gone, key 1 is held back by the two rows alone.
    QCOMPARE(next, std::string("0000000006"));
    f.addBand(next);
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string("0000000007"));

    // One row still names it: still withheld.
    QVERIFY(f.deleteRow("0000000001", 2));
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string("0000000007"));
    // No row names it any more: it is the lowest free key again.
    QVERIFY(f.deleteRow("0000000001", 3));
    // The delete was in COMPTRKS and not in BANDS, so the allocator has to follow changes in both
    // tables.
    const std::string again = allocator.NextBandKey(*f.db, *f.bands);
    QCOMPARE(again, std::string("0000000001"));
    f.addBand(again);
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string("0000000007"));
}

void tst_BandKeyAllocator::usedUpSequence()
{
    Folder f;
    BandKeyAllocator allocator;
    // Shortens the sequence to the four keys 0 to 3, so that its end can be reached with a few
    // records.
    allocator.setLastKey("0000000003");
    for (int i = 0; i < 4; ++i) {
        const std::string key = allocator.NextBandKey(*f.db, *f.bands);
        QCOMPARE(key, BandKeyAllocator::keyText(static_cast<std::uint64_t>(i)));
        f.addBand(key);
    }
    // An empty key says that nothing is free. It is asked twice, because the answer has to stay
    // the same when nothing has changed.
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string());
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string());
    QCOMPARE(f.referenceKey("0000000003"), std::string());
    QVERIFY(f.deleteBand("0000000002"));
    // Being used up is not final: a deleted record makes its key available again.
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string("0000000002"));

    // A row naming the only free key uses the sequence up as well.
    f.addRow("0000000002", 1);
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string());
}

void tst_BandKeyAllocator::rolledBackAdds()
{
    Folder f;
    f.addBands(0, 9);
    BandKeyAllocator allocator;
    {
        // The block ends the transaction: its destructor rolls back, as no commit was made. Inside
        // it the allocator must count the uncommitted records, giving A, B and C in turn;
        // afterwards it must forget them and give A again.
        store::Transaction t(*f.db);
        for (int i = 10; i < 13; ++i) {
            const std::string key = allocator.NextBandKey(*f.db, *f.bands);
            QCOMPARE(key, BandKeyAllocator::keyText(static_cast<std::uint64_t>(i)));
            f.addBand(key);
        }
        // Left without commit: rolled back.
    }
    QCOMPARE(f.bands->recordCount(), 10);
    QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), std::string("000000000A"));
}

void tst_BandKeyAllocator::sharedPerCatalogue()
{
    Folder a;
    Folder b;
    // One allocator serves all users of a catalogue, and two open catalogues do not share theirs,
    // as their keys have nothing to do with each other.
    QCOMPARE(&BandKeyAllocator::of(a.db), &BandKeyAllocator::of(a.db));
    QVERIFY(&BandKeyAllocator::of(a.db) != &BandKeyAllocator::of(b.db));
}

// Random adds, deletes, rows and rollbacks over a small stretch of keys; after each step the
// allocator must answer what probing every key answers.
void tst_BandKeyAllocator::agreesWithProbingEveryKey()
{
    for (const bool shortSequence : {false, true}) {
        Folder f;
        BandKeyAllocator allocator;
        // The short sequence ends at 36 + 35 = 71, while the random keys go up to 79. So it can
        // run out, and some records and rows have keys beyond its end.
        const std::string last = shortSequence ? "000000001Z" : "ZZZZZZZZZZ";
        if (shortSequence)
            allocator.setLastKey(last);
        // Fixed seeds repeat the same steps on every run.
        QRandomGenerator random(shortSequence ? 7 : 42);
        // A multiset, because a key can be on file more than once and a delete removes one record
        // at a time.
        std::multiset<std::string> keys; // what BANDS holds
        auto anyKey = [&] { return BandKeyAllocator::keyText(random.bounded(80)); };
        for (int step = 0; step < 600; ++step) {
            const std::string answer = allocator.NextBandKey(*f.db, *f.bands);
            QCOMPARE(answer, f.referenceKey(last));
            // Of 100 steps about 45 add the answer, 15 delete, 10 add a row, 10 remove one, 5 roll
            // back and 5 write unasked. A branch whose condition fails falls through to the next:
            // with the sequence used up, a number below 45 deletes a record, which frees keys
            // again.
            const int what = random.bounded(100);
            if (what < 45 && !answer.empty()) {
                f.addBand(answer);
                keys.insert(answer);
            } else if (what < 60 && !keys.empty()) {
                auto it = keys.begin();
                std::advance(it, random.bounded(static_cast<int>(keys.size())));
                QVERIFY(f.deleteBand(*it));
                keys.erase(it);
            } else if (what < 70) {
                // The upper bound is not included, so the place is 1, 2 or 3.
                f.addRow(anyKey(), random.bounded(1, 4));
            } else if (what < 80) {
                // The result is not checked, as there may be no such row; then the step changes
                // nothing.
                f.deleteRow(anyKey(), random.bounded(1, 4));
            } else if (what < 85 && !answer.empty()) {
                // Never committed, so the record goes when the branch ends and keys is left as it
                // is. The comparison at the top of the next step shows whether the allocator
                // noticed the rollback.
                store::Transaction t(*f.db);
                f.addBand(answer);
                QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), f.referenceKey(last));
            } else if (what < 90) {
                // A record written without asking (as another program might): a new key above
                // everything, or a copy of one on file.
                const std::string key =
                    keys.empty() || random.bounded(2) ? anyKey() : *keys.begin();
                // The key is any of the 80, possibly on file already, or else a copy of the lowest
                // one on file.
                f.addBand(key);
                keys.insert(key);
            }
            // else: the key is asked for and not used.
        }
    }
}

// Keys handed out many at once are those that one call each would give, with each key written
// before the next call; after them, and after a batch rolled back, the next call answers as
// probing every key does.
void tst_BandKeyAllocator::manyKeysAtOnceAgreeWithOneAtATime()
{
    for (const bool shortSequence : {false, true}) {
        Folder f;
        BandKeyAllocator allocator;
        // This sequence ends at 2 * 36 + 35 = 107, so that it can run out while the batches are
        // added.
        const std::string last = shortSequence ? "000000002Z" : "ZZZZZZZZZZ";
        if (shortSequence)
            allocator.setLastKey(last);
        QRandomGenerator random(shortSequence ? 5 : 9);
        for (int step = 0; step < 40; ++step) {
            // Gaps, keys that rows still name, and keys rows named once.
            for (int i = 0; i < 3; ++i) {
                const std::string key = BandKeyAllocator::keyText(random.bounded(60));
                // Results are ignored on purpose: a delete may find nothing, and then it makes no
                // gap.
                if (random.bounded(2))
                    f.deleteBand(key);
                else if (random.bounded(2))
                    f.addRow(key, random.bounded(1, 4));
                else
                    f.deleteRow(key, random.bounded(1, 4));
            }
            // From 1 to 11 keys, as the upper bound is not included.
            const auto count = static_cast<std::size_t>(random.bounded(1, 12));
            std::vector<std::string> expected;
            {
                store::Transaction probe(*f.db); // found by probing, then rolled back
                for (std::size_t i = 0; i < count; ++i) {
                    const std::string key = f.referenceKey(last);
                    // With fewer free keys than asked for, the list ends early, and NextBandKeys()
                    // has to return the same shorter list.
                    if (key.empty())
                        break;
                    expected.push_back(key);
                    // The record makes the next probe move on to the following key, as it would
                    // for a caller who asks for one at a time.
                    f.addBand(key);
                }
            }
            const bool rolledBack = random.bounded(4) == 0;
            store::Transaction t(*f.db);
            // All keys are handed out before the first is written, so the allocator has to keep
            // them apart itself without seeing any new record.
            const std::vector<std::string> keys = allocator.NextBandKeys(*f.db, *f.bands, count);
            QCOMPARE(keys, expected);
            for (const std::string& key : keys)
                f.addBand(key);
            // About one batch in four is left without a commit. Its keys become free again, and
            // the next step has to find them.
            if (!rolledBack)
                t.commit();
        }
        // The last batch has no later step to check it, so its effect, committed or rolled back,
        // is checked here.
        QCOMPARE(allocator.NextBandKey(*f.db, *f.bands), f.referenceKey(last));
    }
}

// Nothing here has a window, so the test runs with a plain QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(tst_BandKeyAllocator)
#include "tst_bandkeyallocator.moc"
