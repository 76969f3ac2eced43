#include "DurabilityFixture.h"
#include "store/Check.h"
#include "store/Journal.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace store;
using namespace durability;
using faults::FaultyFileSystem;
using faults::Op;

// A writer process killed (SIGKILL) at every change it makes to the disk: the next program to
// open the folder finds each operation whole or not at all, across all its tables.
class TestKill : public QObject
{
    Q_OBJECT

private slots:
    void killedWriter_data();
    void killedWriter();
    void killedDuringRecovery_data();
    void killedDuringRecovery();
    void tablesFirstReadAfterWriterDied_data();
    void tablesFirstReadAfterWriterDied();
    void writeAfterOtherDiedKeepsItsWrite_data();
    void writeAfterOtherDiedKeepsItsWrite();
    void writeThatRecoversStillRereadsOthersCommits_data();
    void writeThatRecoversStillRereadsOthersCommits();
};

namespace
{

struct Ending {
    bool killed = false;
    int exitCode = -1; // 0 done, 3 StoreError, 4 anything else
    QString text() const
    {
        return killed ? QStringLiteral("killed") : QStringLiteral("exit code %1").arg(exitCode);
    }
};

// Runs the body in a child process that opens the folder through a file layer killing it before
// its nth change (or halfway through it when it is a write and tornWrite is set).
template <typename Body>
Ending inChild(const std::string& folder, int killAt, bool tornWrite, bool armBeforeOpen, Body body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30); // a child that hangs ends with SIGALRM, which the parent reports
        int code = 0;
        try {
            auto fs = std::make_shared<FaultyFileSystem>(folder);
            fs->killAt(killAt, tornWrite);
            Catalogue::Options options;
            options.fileSystem = fs;
            if (armBeforeOpen)
                fs->arm();
            auto db = Catalogue::open(folder, options);
            fs->arm();
            body(*db);
        } catch (const StoreError&) {
            code = 3;
        } catch (...) {
            code = 4;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Ending e;
    if (WIFSIGNALED(status)) {
        e.killed = WTERMSIG(status) == SIGKILL;
        e.exitCode = 128 + WTERMSIG(status);
    } else {
        e.exitCode = WEXITSTATUS(status);
    }
    return e;
}

std::string hotJournalState(const std::string& folder)
{
    if (!std::filesystem::exists(std::filesystem::path(folder) / JournalFileName))
        return "none";
    Journal journal;
    return Journal::parse(journalBytes(folder), journal) ? "hot" : "torn";
}

std::string key(char prefix, int n)
{
    std::string digits = std::to_string(n);
    return prefix + std::string(9 - digits.size(), '0') + digits;
}

void seekBand(Cursor& c, const std::string& k)
{
    c.setIndex(schema::bands::KeyIndex);
    c.seek(SeekOp::Equal, k);
}

// Another program's writes to one band, for the tests where this program writes after it died.
const Scenario& otherProgram(const QString& what)
{
    static const Scenario edit{"another program edits a band", false, [](Catalogue& db) {
                                   auto c = db.openTable(schema::Bands);
                                   seekBand(*c, key('B', 3));
                                   c->edit();
                                   c->setField(schema::bands::BandDtls,
                                               "Written by the other program");
                                   c->update();
                               }};
    static const Scenario remove{"another program deletes a band", false, [](Catalogue& db) {
                                     auto c = db.openTable(schema::Bands);
                                     seekBand(*c, key('B', 3));
                                     c->deleteRecord();
                                 }};
    return what == "edit" ? edit : remove;
}

} // namespace

void TestKill::killedWriter_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("killAt"); // past the last change: not killed
    QTest::addColumn<bool>("tornWrite");
    for (const auto& name : scenarioNames()) {
        const Changes& c = changesOf(scenario(name));
        for (int n = 1; n <= c.total + 1; ++n) {
            if (n > c.total) {
                QTest::addRow("%s: not killed", name.c_str())
                    << QString::fromStdString(name) << n << false;
                continue;
            }
            const Op op = c.sequence[std::size_t(n - 1)];
            QTest::addRow("%s: killed before change %d (%s)", name.c_str(), n, faults::opName(op))
                << QString::fromStdString(name) << n << false;
            if (op == Op::Write)
                QTest::addRow("%s: killed halfway through change %d (write)", name.c_str(), n)
                    << QString::fromStdString(name) << n << true;
        }
    }
}

void TestKill::killedWriter()
{
    QFETCH(QString, scenario);
    QFETCH(int, killAt);
    QFETCH(bool, tornWrite);
    const Scenario& s = durability::scenario(scenario.toStdString());
    const Expected& e = expected(s);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, s);

    const Ending ending = inChild(folder, killAt, tornWrite, false, s.run);
    const bool mustDie = killAt <= changesOf(s).total;
    QVERIFY2(mustDie ? ending.killed : ending.exitCode == 0, qPrintable(ending.text()));

    // Whatever the kill left, check says so without changing a byte.
    std::string detail;
    const State raw = classify(tableBytes(folder), e, &detail);
    const std::string journal = hotJournalState(folder);
    if (raw != State::Before && raw != State::After)
        QVERIFY2(journal == "hot", ("tables " + detail + "with journal " + journal).c_str());
    if (journal == "torn")
        QVERIFY2(raw == State::Before,
                 detail.c_str()); // a journal is whole before any table is touched
    const auto files = allFiles(folder);
    const CheckReport report = checkCatalogue(folder);
    QCOMPARE(allFiles(folder), files);
    QVERIFY2(report.journalState.rfind(journal, 0) == 0, report.journalState.c_str());
    QCOMPARE(report.sound(), journal != "hot");

    QCOMPARE(QString::fromStdString(verifyRecovered(folder, e, mustDie, true)), QString());
}

void TestKill::killedDuringRecovery_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("writerKilledAt");
    QTest::addColumn<int>("recoveryKilledAt"); // past the last change: recovery completes
    for (const auto& name : scenarioNames(true)) {
        const Scenario& s = scenario(name);
        for (int n = firstHotPoint(s); n <= changesOf(s).total; ++n) {
            QTemporaryDir dir;
            const std::string folder = dir.path().toStdString() + "/catalogue";
            makeBase(folder, s);
            interrupt(folder, s, n);
            if (hotJournalState(folder) != "hot")
                continue;
            // How many changes the recovery makes.
            auto fs = std::make_shared<FaultyFileSystem>(folder);
            fs->arm();
            Catalogue::Options options;
            options.fileSystem = fs;
            Catalogue::open(folder, options);
            for (int m = 1; m <= fs->changes() + 1; ++m)
                QTest::addRow("%s: writer killed before change %d, recovery before change %d",
                              name.c_str(), n, m)
                    << QString::fromStdString(name) << n << m;
        }
    }
}

void TestKill::killedDuringRecovery()
{
    QFETCH(QString, scenario);
    QFETCH(int, writerKilledAt);
    QFETCH(int, recoveryKilledAt);
    const Scenario& s = durability::scenario(scenario.toStdString());
    const Expected& e = expected(s);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, s);
    QVERIFY(inChild(folder, writerKilledAt, false, false, s.run).killed);
    QCOMPARE(QString::fromStdString(hotJournalState(folder)), QString("hot"));

    // The program that opens the folder next dies while it plays the journal back.
    const Ending recovery = inChild(folder, recoveryKilledAt, false, true, [](Catalogue&) {});
    QVERIFY2(recovery.killed || recovery.exitCode == 0, qPrintable(recovery.text()));

    QCOMPARE(QString::fromStdString(verifyRecovered(folder, e, true, false)), QString());
}

void TestKill::tablesFirstReadAfterWriterDied_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("killAt");
    for (const auto& name : scenarioNames(true))
        for (int n = 1; n <= changesOf(scenario(name)).total; ++n)
            QTest::addRow("%s: killed before change %d", name.c_str(), n)
                << QString::fromStdString(name) << n;
}

// This program had the folder open, and had read another table but not these yet, when the
// other program died.
void TestKill::tablesFirstReadAfterWriterDied()
{
    QFETCH(QString, scenario);
    QFETCH(int, killAt);
    const Scenario& s = durability::scenario(scenario.toStdString());
    const Expected& e = expected(s);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, s);
    auto db = Catalogue::open(folder);
    QCOMPARE(db->openTable(schema::Countrys)->recordCount(), 2);

    QVERIFY(inChild(folder, killAt, false, false, s.run).killed);

    const CatalogueView view = viewOf(*db);
    QVERIFY2(view == e.beforeView || view == e.afterView, describe(view).c_str());
    db.reset();
    State recovered = State::Torn;
    QCOMPARE(QString::fromStdString(verifyRecovered(folder, e, true, true, &recovered)), QString());
    QCOMPARE(view, recovered == State::Before ? e.beforeView : e.afterView);
}

void TestKill::writeAfterOtherDiedKeepsItsWrite_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("killAt"); // past the last change: not killed
    for (const QString& what : {QStringLiteral("edit"), QStringLiteral("delete")}) {
        const int total = changesOf(otherProgram(what)).total;
        for (int n = 1; n <= total + 1; ++n)
            QTest::addRow("other program's %s killed before change %d", qPrintable(what), n)
                << what << n;
    }
}

// This program holds a band in memory while another program changes it and dies; this program's
// later write to that band must not undo what the other committed: it is refused when the other's
// change reached the disk, and goes ahead when the other died before it did.
void TestKill::writeAfterOtherDiedKeepsItsWrite()
{
    QFETCH(QString, what);
    QFETCH(int, killAt);
    const Scenario& other = otherProgram(what);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, other);
    auto db = Catalogue::open(folder);
    auto band = db->openTable(schema::Bands);
    seekBand(*band, key('B', 3));
    QVERIFY(!band->noMatch());

    const Ending ending = inChild(folder, killAt, false, false, other.run);
    QVERIFY2(ending.killed || (killAt > changesOf(other).total && ending.exitCode == 0),
             qPrintable(ending.text()));

    // What the other program's write came to: a copy of the folder, recovered.
    const std::string copy = dir.path().toStdString() + "/copy";
    copyFolder(folder, copy);
    bool deleted = false;
    std::string details;
    {
        auto c = Catalogue::open(copy)->openTable(schema::Bands);
        seekBand(*c, key('B', 3));
        deleted = c->noMatch();
        if (!deleted)
            details = c->text(schema::bands::BandDtls);
    }

    // A band the other program changed since this one read it is not written over.
    const bool changed = deleted || details == "Written by the other program";
    std::string nameBefore;
    {
        auto c = Catalogue::open(copy)->openTable(schema::Bands);
        seekBand(*c, key('B', 3));
        if (!c->noMatch())
            nameBefore = c->text(schema::bands::BandName);
    }
    band->edit();
    band->setField(schema::bands::BandName, "Named by this program");
    bool refused = false;
    try {
        band->update();
    } catch (const StoreError&) {
        refused = true;
    }
    QCOMPARE(refused, changed);
    db.reset();
    band.reset();

    auto c = Catalogue::open(folder)->openTable(schema::Bands);
    seekBand(*c, key('B', 3));
    QCOMPARE(c->noMatch(), deleted);
    if (!deleted) {
        QCOMPARE(c->text(schema::bands::BandName),
                 changed ? nameBefore : std::string("Named by this program"));
        QCOMPARE(c->text(schema::bands::BandDtls), details);
    }
}

void TestKill::writeThatRecoversStillRereadsOthersCommits_data()
{
    QTest::addColumn<int>("killAt");
    const int total = changesOf(scenario("update")).total;
    for (int n = 1; n <= total; ++n)
        QTest::addRow("third program killed before change %d", n) << n;
}

// Another program deletes a band this program holds; then a third dies mid-write. This program's
// write plays the third one's journal back and must still see the deletion.
void TestKill::writeThatRecoversStillRereadsOthersCommits()
{
    QFETCH(int, killAt);
    const Scenario& third = scenario("update");
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, third);
    auto db = Catalogue::open(folder);
    auto band = db->openTable(schema::Bands);
    seekBand(*band, key('B', 5));
    QVERIFY(!band->noMatch());
    {
        auto other = Catalogue::open(folder)->openTable(schema::Bands);
        seekBand(*other, key('B', 5));
        other->deleteRecord();
    }
    QVERIFY(inChild(folder, killAt, false, false, third.run).killed);

    band->edit();
    band->setField(schema::bands::BandName, "Named by this program");
    QVERIFY_THROWS_EXCEPTION(StoreError, band->update());
    db.reset();
    band.reset();

    auto c = Catalogue::open(folder)->openTable(schema::Bands);
    seekBand(*c, key('B', 5));
    QVERIFY2(c->noMatch(), "the other program's deletion was undone");
    // The third program's write is whole or absent.
    seekBand(*c, key('B', 3));
    const std::string name = c->text(schema::bands::BandName);
    const std::string details = c->text(schema::bands::BandDtls);
    QVERIFY2((name == "A renamed band" && details == "Changed details") ||
                 (name == "Band 97" && details == "Details of Band 97"),
             (name + " / " + details).c_str());
}

QTEST_GUILESS_MAIN(TestKill)
#include "tst_kill.moc"
