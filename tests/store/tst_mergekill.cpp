// A merge of artists killed (SIGKILL) at every change it makes to the disk, and halfway through
// every write: the next program to open the folder finds the catalogue as it was or merged.
#include "DurabilityFixture.h"
#include "MergeFixture.h"

#include "store/ArtistMerge.h"
#include "store/StoreError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace store;
using namespace durability;

namespace
{

void merge(Catalogue& db)
{
    mergeArtists(db, "K1", {"K2", "K3"});
}

// The catalogue before the merge, made once and copied for every run.
const std::string& baseFolder()
{
    static QTemporaryDir dir;
    static const std::string folder = [] {
        std::string f = dir.path().toStdString() + "/base";
        createCatalogue(f);
        auto db = Catalogue::open(f);
        mergefixture::build(*db);
        return f;
    }();
    return folder;
}

const Expected& expectedMerge()
{
    static const Expected e = [] {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/cat";
        copyFolder(baseFolder(), folder);
        Expected x;
        x.beforeBytes = tableBytes(folder);
        {
            auto db = Catalogue::open(folder);
            x.beforeView = viewOf(*db);
            merge(*db);
            x.afterView = viewOf(*db);
        }
        x.afterBytes = tableBytes(folder);
        return x;
    }();
    return e;
}

// The changes an undisturbed merge makes.
const std::vector<faults::Op>& changes()
{
    static const std::vector<faults::Op> ops = [] {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/cat";
        copyFolder(baseFolder(), folder);
        auto fs = std::make_shared<faults::FaultyFileSystem>(folder);
        Catalogue::Options options;
        options.fileSystem = fs;
        auto db = Catalogue::open(folder, options);
        fs->arm();
        merge(*db);
        fs->disarm();
        return fs->sequence();
    }();
    return ops;
}

// Runs the merge in a child process killed before its nth change; answers whether it was.
bool killedAt(const std::string& folder, int n, bool tornWrite)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        int code = 0;
        try {
            auto fs = std::make_shared<faults::FaultyFileSystem>(folder);
            fs->killAt(n, tornWrite);
            Catalogue::Options options;
            options.fileSystem = fs;
            auto db = Catalogue::open(folder, options);
            fs->arm();
            merge(*db);
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

class TestMergeKill : public QObject
{
    Q_OBJECT

private slots:
    void killedMerge_data();
    void killedMerge();
};

void TestMergeKill::killedMerge_data()
{
    QTest::addColumn<int>("killAt");
    QTest::addColumn<bool>("tornWrite");
    const auto& ops = changes();
    QVERIFY(!ops.empty());
    for (int n = 1; n <= int(ops.size()); ++n) {
        const faults::Op op = ops[std::size_t(n - 1)];
        QTest::addRow("killed before change %d (%s)", n, faults::opName(op)) << n << false;
        if (op == faults::Op::Write)
            QTest::addRow("killed halfway through change %d (write)", n) << n << true;
    }
}

void TestMergeKill::killedMerge()
{
    QFETCH(int, killAt);
    QFETCH(bool, tornWrite);
    const Expected& e = expectedMerge();
    QVERIFY(e.beforeView != e.afterView);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/cat";
    copyFolder(baseFolder(), folder);
    QVERIFY2(killedAt(folder, killAt, tornWrite), "the merge was not killed");
    State found = State::Torn;
    QCOMPARE(QString::fromStdString(verifyRecovered(folder, e, true, true, &found)), QString());
    // A merge is never half done: either every dropped artist is still there, or none is.
    auto db = Catalogue::open(folder);
    const auto bands = mergefixture::records(*db, "BANDS");
    QCOMPARE(bands.size(), found == State::Before ? std::size_t(4) : std::size_t(2));
}

QTEST_GUILESS_MAIN(TestMergeKill)
#include "tst_mergekill.moc"
