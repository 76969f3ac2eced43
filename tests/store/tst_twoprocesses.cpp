/*
 * Two writers on one catalogue folder are tested here, first as real forked processes and then as
 * two Catalogue handles in one process. In the forked tests startTogether releases both children
 * at once, each runs appendAndDelete, and writtenIn reads back what is on disk. That is compared
 * with stepsOf, which replays the same work in memory, so the two functions must keep the same
 * order of writes. The handle tests interleave reads and writes by hand, to fix exactly when one
 * side sees, waits for or is refused by the other.
 */
#include "DurabilityFixture.h"
#include "store/Check.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using namespace store;
using namespace durability;

// Two programs on one folder: neither loses nor overwrites what the other wrote.
class TestTwoProcesses : public QObject
{
    Q_OBJECT

private slots:
    void appendAndDeleteAtOnce();
    void oneDiesWhileTheOtherWrites_data();
    void oneDiesWhileTheOtherWrites();
    void readAfterOthersCommitSeesIt();
    void writeWaitsForOthersTransaction();
    void writeOverStaleMemory_data();
    void writeOverStaleMemory();
};

namespace
{

// The writer and the model in stepsOf both count with these two constants. Lowering them also
// reduces the file changes a program makes, and the largest kill point, 1501, must still fall
// within its work.
constexpr int Batches = 30;
constexpr int BatchSize = 10; // 300 appends per program
const std::string BandKey(schema::bands::BandKey);
const std::string BandName(schema::bands::BandName);
const std::string BandDtls(schema::bands::BandDtls);

// The program digit sits at index 1, where writtenIn picks it out, so program must be a single
// digit. Zero padding keeps every key the same length: tagged(1, 37) gives "P1-00037". A number of
// more than five digits would make the padding length wrap around.
std::string tagged(int program, int n)
{
    std::string digits = std::to_string(n);
    return "P" + std::to_string(program) + "-" + std::string(5 - digits.size(), '0') + digits;
}

// Derived from the key alone, so a reader can work out the expected name of a record without
// knowing who wrote it or when.
std::string nameOf(const std::string& key)
{
    return "Name of " + key;
}

// The whole width, so that a record torn or mixed with another shows.
std::string detailsOf(const std::string& key)
{
    // A tagged key is 8 characters and its dot makes 9, so the loop stops after 8 copies, at 72
    // characters, because a ninth would need 81.
    std::string d;
    while (d.size() + key.size() + 1 <= 80)
        d += key + ".";
    return d;
}

// Each batch's records numbered 3 and 7 are deleted again by their program.
bool deletedAgain(int n)
{
    // The number runs over the whole program, not the batch: 13 and 17 go in batch 1, 293 and 297
    // in the last. Two in ten are deleted, which leaves 240 of a program's 300 records.
    return n % BatchSize == 3 || n % BatchSize == 7;
}

// The index must be chosen before the seek, since the key is looked up in the current index.
// Callers learn from noMatch() whether the band was found.
void seekBand(Cursor& c, const std::string& key)
{
    c.setIndex(schema::bands::KeyIndex);
    c.seek(SeekOp::Equal, key);
}

// One program's work: batches of appends, every other batch in one transaction with a COMPS
// record, each followed by deletes of its own records; its own writes it must always see.
int appendAndDelete(const std::string& folder, int program, const Catalogue::Options& options = {})
{
    auto db = Catalogue::open(folder, options);
    auto bands = db->openTable(schema::Bands);
    auto comps = db->openTable(schema::Comps);
    int live = 0;
    for (int b = 0; b < Batches; ++b) {
        // Odd batches are the transactions. In even batches each update stands alone, so a kill
        // can leave part of such a batch behind, while an odd batch's eleven records must appear
        // together or not at all.
        const bool together = b % 2 == 1;
        if (together)
            db->begin();
        for (int i = 0; i < BatchSize; ++i) {
            const std::string key = tagged(program, b * BatchSize + i);
            bands->addNew();
            bands->setField(BandKey, key);
            bands->setField(BandName, nameOf(key));
            bands->setField(BandDtls, detailsOf(key));
            bands->update();
        }
        // The COMPS record comes after the batch's ten bands and before the deletes. stepsOf
        // relies on this position when it models an even batch.
        comps->addNew();
        comps->setField(schema::comps::CompKey, tagged(program, b));
        comps->setField(schema::comps::CompName, "Batch " + tagged(program, b));
        comps->update();
        if (together)
            db->commit();
        for (int i = 0; i < BatchSize; ++i) {
            const std::string key = tagged(program, b * BatchSize + i);
            // Looked up again through the index rather than remembered from the append, so this
            // also checks that the index entries survived the other program's writes in between.
            // The deletes fall outside the transaction, each as its own step.
            seekBand(*bands, key);
            if (bands->noMatch())
                return 10; // its own write is gone
            if (deletedAgain(b * BatchSize + i))
                bands->deleteRecord();
            else
                ++live;
        }
        // The count covers both programs' bands, so only a lower bound can be checked: the other
        // program may have added any number, but this one's live records must all be counted.
        if (bands->recordCount() < live)
            return 11;
        ::usleep(3000); // a waiting writer polls for the lock: leave it room to get in
    }
    return 0;
}

// What one program has written after each of its steps (a transaction is one step).
struct Written {
    // Keys only. The contents of a band are checked against its key in writtenIn, so two states
    // are equal when the same records exist.
    std::set<std::string> bands, comps;
    bool operator==(const Written&) const = default;
};
std::vector<Written> stepsOf(int program)
{
    // Starts with one empty state, for a program killed before anything of it was kept. An even
    // batch then adds 10 + 1 + 2 = 13 states and an odd one 1 + 2 = 3, which over 30 batches makes
    // 241 in all.
    std::vector<Written> states{{}};
    // Copies the latest state, applies one change and appends the result, so the list holds each
    // moment at which a kill may leave the folder, in order.
    auto step = [&](auto change) {
        Written w = states.back();
        change(w);
        states.push_back(w);
    };
    for (int b = 0; b < Batches; ++b) {
        const bool together = b % 2 == 1;
        if (together) {
            step([&](Written& w) {
                for (int i = 0; i < BatchSize; ++i)
                    w.bands.insert(tagged(program, b * BatchSize + i));
                w.comps.insert(tagged(program, b));
            });
        } else {
            for (int i = 0; i < BatchSize; ++i)
                step([&](Written& w) { w.bands.insert(tagged(program, b * BatchSize + i)); });
            step([&](Written& w) { w.comps.insert(tagged(program, b)); });
        }
        for (int i = 0; i < BatchSize; ++i)
            if (deletedAgain(b * BatchSize + i))
                step([&](Written& w) { w.bands.erase(tagged(program, b * BatchSize + i)); });
    }
    return states;
}

// Starts the programs together; each child's work answers its exit code.
std::vector<pid_t> startTogether(const std::vector<std::function<int()>>& programs)
{
    // The pipe serves as a starting gate: children block reading it until all have been forked, so
    // the first does not get a head start while the second is being created.
    int start[2];
    if (::pipe(start) != 0)
        return {};
    std::vector<pid_t> children;
    for (const auto& work : programs) {
        // Buffered output would be copied into the child and could be printed twice, so it is
        // flushed before each fork.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        // The alarm ends a child that hangs, for instance on a lock, so the parent's wait cannot
        // last forever. The child closes its own write end because a read only reports end of file
        // once no write end is open. It leaves by _exit, so the parent's cleanup, such as removing
        // the temporary folder, never runs in the child.
        if (pid == 0) {
            ::alarm(60);
            ::close(start[1]);
            char go[2];
            // Each child takes its own two bytes. End of file without them means the parent could
            // not give the start, and the child answers 12 without touching the folder.
            int code = ::read(start[0], go, 2) > 0 ? 0 : 12;
            try {
                if (code == 0)
                    code = work();
            } catch (const StoreError& e) {
                // The exit code only tells that the store failed, so the message itself goes to
                // stderr.
                std::fprintf(stderr, "%s\n", e.what());
                code = 3;
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    // One "go" for each child. If a write fails, closing the pipe afterwards still releases those
    // left waiting.
    for (std::size_t i = 0; i < programs.size(); ++i)
        if (::write(start[1], "go", 2) != 2)
            break;
    ::close(start[1]);
    return children;
}

// Blocks until the child has ended and returns the raw wait status, because callers must tell an
// exit code from death by a signal.
int statusOf(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Every record of the folder's BANDS and COMPS by program, each checked whole.
std::map<int, Written> writtenIn(const std::string& folder)
{
    // A program gets an entry only when a record of it is found, so one that left nothing is
    // absent from the map rather than present and empty.
    std::map<int, Written> out;
    auto db = Catalogue::open(folder);
    auto bands = db->openTable(schema::Bands, OpenMode::ReadOnly);
    for (; !bands->eof(); bands->moveNext()) {
        const std::string key = bands->text(BandKey);
        if (bands->text(BandName) != nameOf(key) || bands->text(BandDtls) != detailsOf(key))
            throw std::logic_error("torn record " + key);
        // The set refuses a key it already holds, which is how a record that appears twice in the
        // table is noticed.
        if (!out[key[1] - '0'].bands.insert(key).second)
            throw std::logic_error("record twice " + key);
    }
    auto comps = db->openTable(schema::Comps, OpenMode::ReadOnly);
    for (; !comps->eof(); comps->moveNext()) {
        const std::string key = comps->text(schema::comps::CompKey);
        if (!out[key[1] - '0'].comps.insert(key).second)
            throw std::logic_error("record twice " + key);
    }
    return out;
}

} // namespace

void TestTwoProcesses::appendAndDeleteAtOnce()
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    createCatalogue(folder); // never written: both programs race to make the lock file too
    const auto children = startTogether(
        {[&] { return appendAndDelete(folder, 1); }, [&] { return appendAndDelete(folder, 2); }});
    // An empty list means the pipe could not be made; nothing was started then.
    QCOMPARE(int(children.size()), 2);
    for (const pid_t pid : children) {
        const int status = statusOf(pid);
        QVERIFY2(WIFEXITED(status), "a program was killed by a signal");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    const auto written = writtenIn(folder); // none torn, none twice
    QCOMPARE(int(written.size()), 2);
    std::int64_t live = 0;
    for (int program = 1; program <= 2; ++program) {
        // Compares with the final state only, since both programs ran to their end. Each should
        // have 240 bands and 30 COMPS records, which makes live 480 after the loop.
        QVERIFY(written.at(program) == stepsOf(program).back()); // none lost, none undeleted
        live += std::int64_t(written.at(program).bands.size());
    }
    QCOMPARE(Catalogue::open(folder)->openTable(schema::Bands)->recordCount(), live);

    QCOMPARE(QString::fromStdString(headerAgreement(folder)), QString());
    const CheckReport report = checkCatalogue(folder);
    QVERIFY(report.sound());
    QCOMPARE(report.journalState, std::string("none"));
    for (const auto& f : report.findings)
        if (f.file == "BANDS.dbf")
            QCOMPARE(f.records, live);
}

void TestTwoProcesses::oneDiesWhileTheOtherWrites_data()
{
    QTest::addColumn<int>("killAt");
    // Each number must be reached before the first program finishes. Otherwise it would exit
    // normally and the test would fail for want of a SIGKILL.
    for (const int n : {150, 777, 1501})
        QTest::addRow("killed before its change %d", n) << n;
}

// One program is killed in the middle of its writes while the other goes on writing: the other
// loses nothing, and the dead one's writes are exactly those it had got through.
void TestTwoProcesses::oneDiesWhileTheOtherWrites()
{
    QFETCH(int, killAt);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    createCatalogue(folder);
    // The faulty file system is built inside the child's work, after the fork, so it is set up in
    // the dying program alone. The second program opens the folder with default options.
    const auto children = startTogether({[&] {
                                             auto fs =
                                                 std::make_shared<faults::FaultyFileSystem>(folder);
                                             fs->killAt(killAt, true);
                                             fs->arm();
                                             Catalogue::Options options;
                                             options.fileSystem = fs;
                                             return appendAndDelete(folder, 1, options);
                                         },
                                         [&] { return appendAndDelete(folder, 2); }});
    QCOMPARE(int(children.size()), 2);
    const int dying = statusOf(children[0]);
    QVERIFY2(WIFSIGNALED(dying) && WTERMSIG(dying) == SIGKILL, "the first program was not killed");
    const int other = statusOf(children[1]);
    QVERIFY2(WIFEXITED(other), "the second program was killed by a signal");
    QCOMPARE(WEXITSTATUS(other), 0);

    const auto written = writtenIn(folder);
    QVERIFY(written.at(2) == stepsOf(2).back());
    const auto steps = stepsOf(1);
    // A program killed before its first record was kept has no entry in the map, so the empty
    // first state stands for it.
    const Written& dead = written.count(1) ? written.at(1) : steps.front();
    // Any state in the list will do, because where the kill falls among the steps is not fixed. A
    // half-written transaction or a delete out of order matches none of them.
    QVERIFY2(std::find(steps.begin(), steps.end(), dead) != steps.end(),
             "the killed program's writes are not the ones of a whole number of its steps");
    QCOMPARE(QString::fromStdString(headerAgreement(folder)), QString());
    QVERIFY(checkCatalogue(folder).sound());
}

void TestTwoProcesses::readAfterOthersCommitSeesIt()
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, scenario("append"));
    // Two handles in one process play the two programs, which makes the order of reads and writes
    // certain.
    auto mine = Catalogue::open(folder);
    auto other = Catalogue::open(folder);
    auto reader = mine->openTable(schema::Bands, OpenMode::ReadOnly);
    const std::int64_t before = reader->recordCount();

    auto writer = other->openTable(schema::Bands);
    writer->addNew();
    writer->setField(BandKey, "NEW0000001");
    writer->setField(BandName, "Written by the other program");
    writer->update();
    // The reader was opened before this write and is not reopened or told of it; it has to notice
    // the change by itself.
    QCOMPARE(reader->recordCount(), before + 1);
    seekBand(*reader, "NEW0000001");
    QVERIFY(!reader->noMatch());
    QCOMPARE(reader->text(BandName), std::string("Written by the other program"));

    seekBand(*writer, "B000000002");
    writer->deleteRecord();
    seekBand(*reader, "B000000002");
    QVERIFY(reader->noMatch());
    QCOMPARE(reader->recordCount(), before);

    // And the other way round, through a transaction over two tables.
    {
        // The rename in BANDS and the new COMPS record are committed together, and the other
        // handle is then asked for both.
        Transaction t(*mine);
        auto bands = mine->openTable(schema::Bands);
        seekBand(*bands, "B000000001");
        bands->edit();
        bands->setField(BandName, "Renamed here");
        bands->update();
        auto comps = mine->openTable(schema::Comps);
        comps->addNew();
        comps->setField(schema::comps::CompKey, "NEWC000001");
        comps->update();
        t.commit();
    }
    auto otherComps = other->openTable(schema::Comps, OpenMode::ReadOnly);
    QCOMPARE(otherComps->recordCount(), 4);
    // This cursor was open before the rename, so the seek must fetch the committed record rather
    // than one it remembers.
    seekBand(*writer, "B000000001");
    QCOMPARE(writer->text(BandName), std::string("Renamed here"));
}

void TestTwoProcesses::writeWaitsForOthersTransaction()
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, scenario("append"));
    auto mine = Catalogue::open(folder);
    Catalogue::Options impatient;
    // Both handles run on one thread, so the transaction cannot end while the other waits. A short
    // limit makes the blocked update give up after about a tenth of a second.
    impatient.lockTimeoutMs = 100;
    auto other = Catalogue::open(folder, impatient);
    auto otherBands = other->openTable(schema::Bands);
    const std::int64_t before = otherBands->recordCount();

    mine->begin();
    auto bands = mine->openTable(schema::Bands);
    bands->addNew();
    bands->setField(BandKey, "MINE000001");
    bands->update();

    otherBands->addNew();
    otherBands->setField(BandKey, "OTHER00001");
    try {
        otherBands->update();
        QFAIL("a write went ahead while another program was in a transaction");
    } catch (const StoreError& e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.contains("busy") && text.contains(QString::fromStdString(folder)), e.what());
    }
    QCOMPARE(otherBands->recordCount(), before); // nor did the other's uncommitted record show
    mine->commit();

    // No second addNew or setField: the refused update must have kept the pending record. The
    // count then rises by two, one for each program.
    otherBands->update(); // the same record, once the folder is free
    QCOMPARE(otherBands->recordCount(), before + 2);
    auto check = Catalogue::open(folder)->openTable(schema::Bands);
    for (const char* key : {"MINE000001", "OTHER00001"}) {
        seekBand(*check, key);
        QVERIFY2(!check->noMatch(), key);
    }
}

void TestTwoProcesses::writeOverStaleMemory_data()
{
    QTest::addColumn<QString>("others");
    QTest::addColumn<QString>("mine");
    // With fresh false the cursor still holds what it read before the other's write, which is the
    // stale case. The name and details columns describe band B000000003, which the "both append"
    // row leaves untouched.
    QTest::addColumn<bool>("fresh"); // this program seeks the band again after the other's write
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("name");    // of the band afterwards; empty: deleted
    QTest::addColumn<QString>("details"); // of the band afterwards
    QTest::addRow("both append") << "append"
                                 << "append" << false << false << "Band 97"
                                 << "Details of Band 97";
    // A record the other changed since this program read it is not written over: the write is
    // refused and the other's change stays.
    QTest::addRow("edits of different fields")
        << "edit name"
        << "edit details" << false << true << "Named by the other"
        << "Details of Band 97";
    QTest::addRow("edit after the other edited the same field")
        << "edit details"
        << "edit details" << false << true << "Band 97"
        << "Others";
    QTest::addRow("edit of a band the other deleted") << "delete"
                                                      << "edit details" << false << true << ""
                                                      << "";
    QTest::addRow("delete of a band the other deleted") << "delete"
                                                        << "delete" << false << true << ""
                                                        << "";
    QTest::addRow("delete of a band the other edited")
        << "edit name"
        << "delete" << false << true << "Named by the other"
        << "Details of Band 97";
    // Read again after the other's write, the band is written as usual, over the other's change.
    QTest::addRow("edits of different fields, read again")
        << "edit name"
        << "edit details" << true << false << "Named by the other"
        << "Mine";
    QTest::addRow("edit of the same field, read again")
        << "edit details"
        << "edit details" << true << false << "Band 97"
        << "Mine";
    QTest::addRow("delete of a band the other edited, read again")
        << "edit name"
        << "delete" << true << false << ""
        << "";
}

// This program read a band before the other program changed it; its write must take the
// other's change into account rather than write over it from memory.
void TestTwoProcesses::writeOverStaleMemory()
{
    QFETCH(QString, others);
    QFETCH(QString, mine);
    QFETCH(bool, fresh);
    QFETCH(bool, refused);
    QFETCH(QString, name);
    QFETCH(QString, details);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, scenario("append"));
    auto mineDb = Catalogue::open(folder);
    auto band = mineDb->openTable(schema::Bands);
    // Puts the band in this cursor's memory before the other program writes; the tests of refusal
    // depend on this order.
    seekBand(*band, "B000000003");
    const std::int64_t before = band->recordCount();

    // Carries out one action named by the data rows on the cursor's current band. A delete returns
    // early, as it has no field to set and no update to make; an append ignores the current band
    // and uses newKey.
    auto write = [](Cursor& c, const QString& what, const std::string& newKey,
                    const std::string& text) {
        if (what == "append") {
            c.addNew();
            c.setField(BandKey, newKey);
        } else if (what == "delete") {
            c.deleteRecord();
            return;
        } else {
            c.edit();
        }
        c.setField(what == "edit name" ? BandName : BandDtls, text);
        c.update();
    };
    {
        auto otherDb = Catalogue::open(folder);
        auto c = otherDb->openTable(schema::Bands);
        seekBand(*c, "B000000003");
        write(*c, others, "OTHER00001", others == "edit name" ? "Named by the other" : "Others");
    }
    // Only now, after the other handle's block has closed, may the band be read again; an earlier
    // seek would still see the old record.
    if (fresh)
        seekBand(*band, "B000000003");
    bool wasRefused = false;
    // Covers the whole action, so a refusal counts whether it comes from edit, update or
    // deleteRecord. Comparing the flag afterwards also catches a write that was refused when it
    // should have gone through.
    try {
        write(*band, mine, "MINE000001", "Mine");
    } catch (const StoreError& e) {
        wasRefused = true;
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.contains("another program") && text.contains("Refresh"), e.what());
    }
    QCOMPARE(wasRefused, refused);
    // Both are let go before the folder is opened again, so the check below reads through a new
    // handle.
    mineDb.reset();
    band.reset();

    auto check = Catalogue::open(folder)->openTable(schema::Bands);
    seekBand(*check, "B000000003");
    QCOMPARE(check->noMatch(), name.isEmpty());
    if (!name.isEmpty()) {
        QCOMPARE(QString::fromStdString(check->text(BandName)), name);
        QCOMPARE(QString::fromStdString(check->text(BandDtls)), details);
    }
    if (others == "append" && mine == "append") {
        QCOMPARE(check->recordCount(), before + 2);
        for (const char* key : {"MINE000001", "OTHER00001"}) {
            seekBand(*check, key);
            QVERIFY2(!check->noMatch(), key);
        }
    }
    QCOMPARE(QString::fromStdString(headerAgreement(folder)), QString());
}

QTEST_GUILESS_MAIN(TestTwoProcesses)
#include "tst_twoprocesses.moc"
