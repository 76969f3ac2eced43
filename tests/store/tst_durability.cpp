#include "DurabilityFixture.h"
#include "store/Check.h"
#include "store/Journal.h"
#include "store/StoreError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <set>

using namespace store;
using namespace durability;
using faults::FaultyFileSystem;
using faults::Op;
using faults::Survival;

// A failing write, flush or disk, and a power cut at every point of a write: the files are
// always as before or as after, and a reported failure leaves memory and files as before.
class TestDurability : public QObject
{
    Q_OBJECT

private slots:
    void fileLayerFault_data();
    void fileLayerFault();
    void powerCut_data();
    void powerCut();
    void interruptedRecovery_data();
    void interruptedRecovery();
    void tornJournal_data();
    void tornJournal();
    void foreignJournal_data();
    void foreignJournal();
};

namespace
{

constexpr int DiskFull = -1;
constexpr int OutOfMemory = 100; // plus the op: its nth raises std::bad_alloc

struct Run {
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString() + "/catalogue";
    std::shared_ptr<FaultyFileSystem> fs;
    std::shared_ptr<Catalogue> db;

    explicit Run(const Scenario& s)
    {
        makeBase(folder, s);
        fs = std::make_shared<FaultyFileSystem>(folder);
        Catalogue::Options options;
        options.fileSystem = fs;
        db = Catalogue::open(folder, options);
    }
};

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

void TestDurability::fileLayerFault_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("op"); // DiskFull: n is the byte budget
    QTest::addColumn<qulonglong>("n");
    for (const auto& name : scenarioNames()) {
        const Changes& c = changesOf(scenario(name));
        for (int op = 0; op < faults::OpKinds; ++op)
            for (int n = 1; n <= c.count(Op(op)); ++n)
                QTest::addRow("%s: %s %d fails", name.c_str(), faults::opName(Op(op)), n)
                    << QString::fromStdString(name) << op << qulonglong(n);
        // Not the engine's error: the commit undoes the same way and lets the lock go.
        for (int op = 0; op < faults::OpKinds; ++op)
            for (const int n : std::set<int>{1, c.count(Op(op))})
                if (n >= 1 && n <= c.count(Op(op)))
                    QTest::addRow("%s: %s %d raises bad_alloc", name.c_str(),
                                  faults::opName(Op(op)), n)
                        << QString::fromStdString(name) << OutOfMemory + op << qulonglong(n);
        // The disk fills up before, within and at the end of each write that grows a file.
        std::set<std::uint64_t> budgets{0};
        std::uint64_t before = 0;
        for (const std::uint64_t g : c.growths) {
            budgets.insert({before, before + g / 2, before + g - 1});
            before += g;
        }
        for (const std::uint64_t b : budgets)
            QTest::addRow("%s: disk full after %llu bytes", name.c_str(),
                          static_cast<unsigned long long>(b))
                << QString::fromStdString(name) << DiskFull << qulonglong(b);
    }
}

void TestDurability::fileLayerFault()
{
    QFETCH(QString, scenario);
    QFETCH(int, op);
    QFETCH(qulonglong, n);
    const Scenario& s = durability::scenario(scenario.toStdString());
    const Expected& e = expected(s);
    Run run(s);
    auto cursors = openAll(*run.db);
    QCOMPARE(viewThrough(cursors), e.beforeView);

    if (op == DiskFull) {
        run.fs->setDiskBudget(n);
    } else if (op >= OutOfMemory) {
        run.fs->failWithBadAlloc(true);
        run.fs->failAt(Op(op - OutOfMemory), int(n));
    } else {
        run.fs->failAt(Op(op), int(n));
    }
    run.fs->arm();
    QString error;
    try {
        s.run(*run.db);
    } catch (const StoreError& x) {
        error = QString::fromUtf8(x.what());
    } catch (const std::bad_alloc&) {
        // Before a transaction begins nothing needs undoing: it may reach the caller as it is.
        error = QStringLiteral("std::bad_alloc");
    }
    run.fs->disarm();

    QVERIFY2(!error.isEmpty(), "the operation reported success although the file layer failed");
    if (error != "std::bad_alloc")
        QVERIFY2(error.contains(QString::fromStdString(run.folder)), qPrintable(error));
    QVERIFY(!run.db->inTransaction());
    if (op >= OutOfMemory && error != "std::bad_alloc")
        QVERIFY2(error.contains("not enough memory"), qPrintable(error));
    // The folder's lock was let go: another program can write at once.
    {
        Catalogue::Options quick;
        quick.lockTimeoutMs = 0;
        auto other = Catalogue::open(run.folder, quick);
        other->begin();
        other->rollback();
    }
    // Memory as before, through the cursors that were open and through new ones.
    QCOMPARE(viewThrough(cursors), e.beforeView);
    QCOMPARE(viewOf(*run.db), e.beforeView);
    // The failure was undone on disk before it was reported.
    std::string detail;
    QVERIFY2(classify(tableBytes(run.folder), e, &detail) == State::Before, detail.c_str());
    QVERIFY(journalBytes(run.folder).empty());
    QCOMPARE(QString::fromStdString(verifyRecovered(run.folder, e, true, false)), QString());

    // Once the disk is well again, the same catalogue does the write.
    s.run(*run.db);
    QCOMPARE(viewThrough(cursors), e.afterView);
    run.db.reset();
    cursors.clear();
    QCOMPARE(QString::fromStdString(verifyRecovered(run.folder, e, false, true)), QString());
}

void TestDurability::powerCut_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("cutAt"); // past the last change: the power fails after the operation
    QTest::addColumn<int>("survival");
    QTest::addColumn<uint>("seed");
    for (const auto& name : scenarioNames()) {
        const Changes& c = changesOf(scenario(name));
        for (int n = 1; n <= c.total + 1; ++n) {
            const char* at = n <= c.total ? faults::opName(c.sequence[std::size_t(n - 1)]) : "end";
            for (const Survival sv : {Survival::NoneKept, Survival::AllKept, Survival::SomeKept,
                                      Survival::SomeAndTorn}) {
                const int seeds = sv == Survival::SomeKept || sv == Survival::SomeAndTorn ? 3 : 1;
                for (int seed = 1; seed <= seeds; ++seed)
                    QTest::addRow("%s: power cut at change %d (%s), %s, seed %d", name.c_str(), n,
                                  at, faults::survivalName(sv), seed)
                        << QString::fromStdString(name) << n << int(sv) << uint(seed * 7919 + n);
            }
        }
    }
}

void TestDurability::powerCut()
{
    QFETCH(QString, scenario);
    QFETCH(int, cutAt);
    QFETCH(int, survival);
    QFETCH(uint, seed);
    const Scenario& s = durability::scenario(scenario.toStdString());
    const Expected& e = expected(s);
    bool raised = false;
    Run run(s);
    run.fs->cutPowerAt(cutAt);
    run.fs->arm();
    try {
        s.run(*run.db);
    } catch (const StoreError&) {
        raised = true;
    }
    run.db.reset();
    run.fs->applyPowerLoss(Survival(survival), seed);
    // A write that reported success has to survive the power cut.
    QCOMPARE(QString::fromStdString(verifyRecovered(run.folder, e, raised, true)), QString());
}

void TestDurability::interruptedRecovery_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("writerCut");
    QTest::addColumn<int>("recoveryChange");
    QTest::addColumn<int>("survival"); // -1: the change fails, no power cut
    for (const char* name : {"delete a compilation with its rows", "import of 200 names"}) {
        const Scenario& s = scenario(name);
        std::vector<int> hot;
        for (int n = firstHotPoint(s); n <= changesOf(s).total; ++n) {
            QTemporaryDir dir;
            const std::string folder = dir.path().toStdString() + "/catalogue";
            makeBase(folder, s);
            interrupt(folder, s, n);
            Journal journal;
            if (Journal::parse(journalBytes(folder), journal))
                hot.push_back(n);
        }
        for (const int n : {hot.front(), hot.back()}) {
            QTemporaryDir dir;
            const std::string folder = dir.path().toStdString() + "/catalogue";
            makeBase(folder, s);
            interrupt(folder, s, n);
            auto fs = std::make_shared<FaultyFileSystem>(folder);
            fs->arm();
            Catalogue::Options options;
            options.fileSystem = fs;
            Catalogue::open(folder, options); // how many changes the recovery makes
            for (int k = 1; k <= fs->changes(); ++k) {
                const char* op = faults::opName(fs->sequence()[std::size_t(k - 1)]);
                QTest::addRow("%s: writer stopped at %d, recovery's change %d (%s) fails", name, n,
                              k, op)
                    << name << n << k << -1;
                for (const Survival sv :
                     {Survival::NoneKept, Survival::AllKept, Survival::SomeAndTorn})
                    QTest::addRow(
                        "%s: writer stopped at %d, power cut at recovery's change %d (%s), %s",
                        name, n, k, op, faults::survivalName(sv))
                        << name << n << k << int(sv);
            }
        }
    }
}

// The program that opens a folder after a crash plays the journal back; a failure or a power cut
// during that play-back still leaves the write undone at the next open.
void TestDurability::interruptedRecovery()
{
    QFETCH(QString, scenario);
    QFETCH(int, writerCut);
    QFETCH(int, recoveryChange);
    QFETCH(int, survival);
    const Scenario& s = durability::scenario(scenario.toStdString());
    const Expected& e = expected(s);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, s);
    interrupt(folder, s, writerCut);

    auto fs = std::make_shared<FaultyFileSystem>(folder);
    if (survival < 0)
        fs->failChange(recoveryChange);
    else
        fs->cutPowerAt(recoveryChange);
    fs->arm();
    Catalogue::Options options;
    options.fileSystem = fs;
    bool raised = false;
    try {
        Catalogue::open(folder, options);
    } catch (const StoreError&) {
        raised = true;
    }
    QVERIFY2(raised, "opening reported success although the play-back failed");
    if (survival >= 0)
        fs->applyPowerLoss(Survival(survival), uint(writerCut * 131 + recoveryChange));
    QCOMPARE(QString::fromStdString(verifyRecovered(folder, e, true, false)), QString());
}

void TestDurability::tornJournal_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("damage"); // >= 0: cut to that many bytes; -1..-3: a byte changed
    for (const char* name : {"update", "delete a compilation with its rows"}) {
        QTest::addRow("%s: empty", name) << name << 0;
        QTest::addRow("%s: magic only", name) << name << 8;
        QTest::addRow("%s: half", name) << name << -10;
        QTest::addRow("%s: last byte missing", name) << name << -11;
        QTest::addRow("%s: a byte changed in a saved range", name) << name << -1;
        QTest::addRow("%s: a byte changed in the checksum", name) << name << -2;
        QTest::addRow("%s: a byte changed in the catalogue id", name) << name << -3;
    }
}

void TestDurability::tornJournal()
{
    QFETCH(QString, scenario);
    QFETCH(int, damage);
    const Scenario& s = durability::scenario(scenario.toStdString());
    const Expected& e = expected(s);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, s);
    // Stopped just before the first table write: the journal is whole, the tables untouched.
    interrupt(folder, s, firstHotPoint(s) - 1);
    std::string journal = journalBytes(folder);
    QVERIFY(!journal.empty());
    QCOMPARE(tableBytes(folder), e.beforeBytes);
    if (damage >= 0)
        journal.resize(std::size_t(damage));
    else if (damage == -10)
        journal.resize(journal.size() / 2);
    else if (damage == -11)
        journal.pop_back();
    else
        journal[damage == -1 ? journal.size() - 9 : damage == -2 ? journal.size() - 1 : 14] ^= 0x40;
    writeFile(folder + "/" + JournalFileName, journal);

    const auto files = allFiles(folder);
    const CheckReport report = checkCatalogue(folder);
    QVERIFY2(report.journalState.rfind("torn", 0) == 0, report.journalState.c_str());
    QCOMPARE(allFiles(folder), files);

    QCOMPARE(QString::fromStdString(verifyRecovered(folder, e, true, false)), QString());
}

void TestDurability::foreignJournal_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("lockFile"); // false: the folder has none, as after copying its tables
    for (const char* name : {"append", "delete a compilation with its rows"}) {
        QTest::addRow("%s: another catalogue id", name) << name << true;
        QTest::addRow("%s: no lock file", name) << name << false;
    }
}

void TestDurability::foreignJournal()
{
    QFETCH(QString, scenario);
    QFETCH(bool, lockFile);
    const Scenario& s = durability::scenario(scenario.toStdString());
    const Expected& e = expected(s);
    QTemporaryDir dir;
    // A write interrupted in one catalogue leaves a hot journal...
    const std::string crashed = dir.path().toStdString() + "/crashed";
    makeBase(crashed, s);
    interrupt(crashed, s, firstHotPoint(s));
    const std::string journal = journalBytes(crashed);
    QVERIFY(!journal.empty());
    // ...that is copied into another catalogue with the same table names.
    const std::string folder = dir.path().toStdString() + "/other";
    makeBase(folder, s);
    const std::string lockPath = folder + "/" + LockFileName;
    if (lockFile) {
        std::fstream lock(lockPath, std::ios::in | std::ios::out | std::ios::binary);
        lock.seekp(lockfile::IdOffset);
        lock.write("ANOTHER!", 8);
    } else {
        std::filesystem::remove(lockPath);
    }
    writeFile(folder + "/" + JournalFileName, journal);

    const auto files = allFiles(folder);
    const CheckReport report = checkCatalogue(folder);
    QVERIFY2(report.journalState.rfind("foreign", 0) == 0, report.journalState.c_str());
    QCOMPARE(allFiles(folder), files);

    auto db = Catalogue::open(folder);
    QCOMPARE(viewOf(*db), e.beforeView);
    bool warned = false;
    for (const auto& w : db->warnings())
        warned = warned || w.find(ForeignJournalFileName) != std::string::npos;
    QVERIFY(warned);
    db.reset();
    QCOMPARE(tableBytes(folder), e.beforeBytes);
    QCOMPARE(allFiles(folder).at(ForeignJournalFileName), journal);
    QCOMPARE(QString::fromStdString(verifyRecovered(folder, e, true, false)), QString());

    // The catalogue it came from still rolls its own journal back.
    QCOMPARE(QString::fromStdString(verifyRecovered(crashed, e, true, false)), QString());
}

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
