// A save of a compilation's rows killed (SIGKILL) at every change it makes to the disk: the
// next program to open the folder finds the old rows or the new ones, never a mixture, and the
// other compilations' rows untouched. The child runs the very replacement the window's Save
// makes.
#include "DurabilityFixture.h"
#include "FaultyFileSystem.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "tracks/TrackStore.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace sc = store::schema;

namespace
{

std::string key(int n)
{
    std::string digits = std::to_string(n);
    return std::string(10 - digits.size(), '0') + digits;
}

void addRow(store::Cursor& c, const std::string& comp, int band, int tracks)
{
    c.addNew();
    c.setField(sc::comptrks::CompKey, comp);
    c.setField(sc::comptrks::BandKey1, key(band));
    c.setField(sc::comptrks::BandTracks, tracks);
    c.update();
}

// K1 with 30 rows among rows of K0 and K2; COMPS holds the three.
void makeBase(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    store::createCatalogue(folder);
    auto db = store::Catalogue::open(folder);
    store::Transaction t(*db);
    auto rows = db->openTable(sc::CompTrks);
    for (int i = 0; i < 30; ++i) {
        addRow(*rows, "K0", 100 + i, 1);
        addRow(*rows, "K1", i, 2);
        addRow(*rows, "K2", 200 + i, 3);
    }
    t.commit();
}

std::vector<tracks::TrackRecord> newRows()
{
    std::vector<tracks::TrackRecord> out;
    out.reserve(40);
    for (int i = 0; i < 40; ++i)
        out.push_back({"K1",
                       {QString::fromStdString(key(500 + i)), "", ""},
                       {"", ""},
                       store::Value(double(4 + i % 3))});
    return out;
}

void save(store::Catalogue& db)
{
    auto rows = db.openTable(sc::CompTrks);
    tracks::replaceCompilationRows(db, *rows, "K1", newRows());
}

// "BANDKEY1/TRACKS" of every row of a compilation, in COMPTKEY order.
QStringList rowsOf(store::Catalogue& db, const std::string& comp)
{
    auto c = db.openTable(sc::CompTrks, store::OpenMode::ReadOnly);
    c->setIndex(sc::comptrks::KeyIndex);
    QStringList out;
    for (; !c->eof(); c->moveNext())
        if (c->text(sc::comptrks::CompKey) == comp)
            out << QString::fromStdString(c->text(sc::comptrks::BandKey1) + "/" +
                                          c->field(sc::comptrks::BandTracks).toText());
    return out;
}

// Runs the save in a child process whose file layer kills it before its nth change (halfway
// through it for a torn write); 0 never kills. Answers whether the child was killed.
bool saveInChild(const std::string& folder, int killAt, bool torn, int* changes = nullptr)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::alarm(30);
        int code = 0;
        try {
            auto fs = std::make_shared<faults::FaultyFileSystem>(folder);
            if (killAt > 0)
                fs->killAt(killAt, torn);
            store::Catalogue::Options options;
            options.fileSystem = fs;
            auto db = store::Catalogue::open(folder, options);
            fs->arm();
            save(*db);
            const int n = fs->changes();
            (void)!::write(pipeFds[1], &n, sizeof n);
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    int n = 0;
    if (::read(pipeFds[0], &n, sizeof n) == sizeof n && changes)
        *changes = n;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

class tst_SaveKill : public QObject
{
    Q_OBJECT

private slots:
    void killedSave_data();
    void killedSave();
};

void tst_SaveKill::killedSave_data()
{
    QTest::addColumn<int>("killAt");
    QTest::addColumn<bool>("torn");
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder);
    int total = 0;
    QVERIFY(!saveInChild(folder, 0, false, &total));
    QVERIFY(total > 0);
    for (int n = 1; n <= total; ++n) {
        QTest::addRow("killed before change %d", n) << n << false;
        QTest::addRow("killed halfway through change %d", n) << n << true;
    }
    QTest::addRow("not killed") << 0 << false;
}

void tst_SaveKill::killedSave()
{
    QFETCH(int, killAt);
    QFETCH(bool, torn);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder);
    QStringList before, after, others0, others2;
    {
        auto db = store::Catalogue::open(folder);
        before = rowsOf(*db, "K1");
        others0 = rowsOf(*db, "K0");
        others2 = rowsOf(*db, "K2");
    }
    for (const auto& r : newRows())
        after << r.bandKeys[0] + "/" + QString::fromStdString(r.tracks.toText());
    QCOMPARE(before.size(), 30);

    const bool killed = saveInChild(folder, killAt, torn);
    QCOMPARE(killed, killAt > 0);

    auto db = store::Catalogue::open(folder); // plays back what a killed writer left
    const QStringList rows = rowsOf(*db, "K1");
    QVERIFY2(rows == before || rows == after, qPrintable(rows.join(' ')));
    if (killAt == 0)
        QCOMPARE(rows, after);
    QCOMPARE(rowsOf(*db, "K0"), others0);
    QCOMPARE(rowsOf(*db, "K2"), others2);
}

QTEST_GUILESS_MAIN(tst_SaveKill)
#include "tst_savekill.moc"
