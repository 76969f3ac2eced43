// The tool's create and sample killed at every change they make to the disk: the folder holds no
// table at all, or (once opened) the whole catalogue, with the whole sample in it.
#include "DurabilityFixture.h"
#include "sample/SampleWriter.h"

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

namespace
{

sample::SampleSize smallSample()
{
    sample::SampleSize size;
    size.artists = 40;
    size.compilations = 6;
    size.rows = 30;
    return size;
}

// Creates the catalogue (filled with the sample when asked) through the file layer.
void create(const std::string& folder, bool sample, const std::shared_ptr<FileSystem>& fs)
{
    if (sample)
        createCatalogue(
            folder, [](Catalogue& db) { sample::writeSample(db, smallSample()); }, fs);
    else
        createCatalogue(folder, {}, fs);
}

// Changes made to the disk by a creation that runs to its end.
int changesOfCreation(bool sample)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    std::filesystem::create_directory(folder);
    auto fs = std::make_shared<faults::FaultyFileSystem>(folder);
    fs->arm();
    create(folder, sample, fs);
    return fs->changes();
}

// Killed before its nth change; answers whether it was killed.
bool killedAt(const std::string& folder, bool sample, int n)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        int code = 0;
        try {
            auto fs = std::make_shared<faults::FaultyFileSystem>(folder);
            fs->killAt(n, true);
            fs->arm();
            create(folder, sample, fs);
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int tableFilesIn(const std::string& folder)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        n += entry.is_regular_file() && name.size() > 4 &&
             sameName(std::string_view(name).substr(name.size() - 4), ".dbf");
    }
    return n;
}

} // namespace

class TestCreationKill : public QObject
{
    Q_OBJECT

private slots:
    void killedAnywhere_data();
    void killedAnywhere();
};

void TestCreationKill::killedAnywhere_data()
{
    QTest::addColumn<bool>("sample");
    QTest::addColumn<int>("killAt");
    for (const bool sample : {false, true}) {
        const int total = changesOfCreation(sample);
        for (int n = 1; n <= total; ++n)
            QTest::addRow("%s killed before change %d of %d", sample ? "sample" : "create", n,
                          total)
                << sample << n;
    }
}

void TestCreationKill::killedAnywhere()
{
    QFETCH(bool, sample);
    QFETCH(int, killAt);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    std::filesystem::create_directory(folder);
    QVERIFY2(killedAt(folder, sample, killAt), "the creation was not killed");

    // What the undisturbed run makes, for comparison.
    const std::string whole = dir.path().toStdString() + "/whole";
    create(whole, sample, nullptr);
    const auto expected = [&] {
        auto db = Catalogue::open(whole);
        return durability::viewOf(*db);
    }();

    const int tables = tableFilesIn(folder);
    const bool ready = std::filesystem::exists(std::filesystem::path(folder) / CreationReadyFolder);
    if (tables == 0 && !ready) {
        // No catalogue: check says so, and a new creation goes ahead.
        QVERIFY(!checkCatalogue(folder).sound());
        create(folder, sample, nullptr);
    } else {
        // Tables in the folder only once all of them were whole: check does not call a partial
        // folder sound, and the next open finishes the move.
        if (tables < 4)
            QVERIFY(!checkCatalogue(folder).sound());
        auto db = Catalogue::open(folder);
        QCOMPARE(tableFilesIn(folder), 4);
    }
    QVERIFY(!std::filesystem::exists(std::filesystem::path(folder) / CreationReadyFolder));
    QVERIFY(!std::filesystem::exists(std::filesystem::path(folder) / CreationStageFolder));
    QVERIFY(checkCatalogue(folder).sound());
    auto db = Catalogue::open(folder);
    const auto view = durability::viewOf(*db);
    QVERIFY2(view == expected, durability::describe(view).c_str());
}

QTEST_GUILESS_MAIN(TestCreationKill)
#include "tst_creationkill.moc"
