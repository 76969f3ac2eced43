// What looking out for other dBASE programs costs: the commit's last look at a table and its
// POSIX lock, a single-record commit at BRELLON_BENCH_ARTISTS artists, and the remap of every
// record after another tool packed the table. Each figure is also given as vs_read, its time
// over one plain read() of BANDS measured in the same run.
#include "BenchFolder.h"
#include "BenchMain.h"
#include "sample/SampleData.h"
#include "sample/SampleWriter.h"
#include "store/Cursor.h"
#include "store/FileSystem.h"
#include "store/RecordMatch.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace sc = store::schema;

namespace
{

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One plain read() of the file, the least of a few.
double readSeconds(const std::string& path)
{
    double least = 1e9;
    for (int i = 0; i < 3; ++i)
        least = std::min(least, plainReadSeconds(path));
    return least;
}

// A catalogue of that many artists (few compilations), made once per run.
const BenchFolder& catalogue()
{
    static BenchFolder folder = [] {
        BenchFolder f("brellon-bench-foreign");
        sample::SampleSize size;
        size.artists = benchArtists();
        size.compilations = 10;
        size.rows = 10;
        auto db = store::Catalogue::open(f.path());
        sample::writeSample(*db, size);
        std::cerr << "Sample catalogue of " << size.artists << " artists in " << f.path() << '\n';
        return f;
    }();
    return folder;
}

// The records of a table file, and its layout.
struct Records {
    std::vector<char> bytes;
    std::size_t count = 0;
    std::size_t length = 0;
};

Records readRecords(const std::string& path)
{
    std::vector<char> file;
    plainRead(path, file);
    Records r;
    const auto u16 = [&](std::size_t at) {
        return std::size_t(static_cast<unsigned char>(file[at])) |
               std::size_t(static_cast<unsigned char>(file[at + 1])) << 8;
    };
    const std::size_t header = u16(8);
    r.length = u16(10);
    r.count = (file.size() - header) / r.length;
    r.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(header),
                   file.begin() + static_cast<std::ptrdiff_t>(header + r.count * r.length));
    return r;
}

// What the commit adds for each table it writes: the table's lock taken and let go, its stamp
// looked at through both handles, and its size and count read before the header is written.
void BM_CommitLookAndLock(benchmark::State& state)
{
    const std::string path = tableFile(catalogue().path(), sc::Bands);
    auto file = store::realFileSystem()->open(path, store::FileSystem::Access::ReadWrite);
    double look = 0;
    char count[4];
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!file->tryLockRecords())
            state.SkipWithError("the table is locked");
        benchmark::DoNotOptimize(file->stamp());
        benchmark::DoNotOptimize(store::realFileSystem()->stamp(path));
        benchmark::DoNotOptimize(file->size());
        benchmark::DoNotOptimize(file->size());
        file->readAt(4, count, sizeof count);
        file->unlockRecords();
        look += seconds(std::chrono::steady_clock::now() - t0);
    }
    state.counters["vs_read"] = look / double(state.iterations()) / readSeconds(path);
}

// One artist's details changed and saved, its own transaction, as the entry window's OK does.
// Arg 0: without the flushes, whose time on a shared disk varies far more than the rest.
void BM_CommitOneRecord(benchmark::State& state)
{
    const BenchFolder copy = BenchFolder::copyOf(catalogue(), "brellon-bench-foreign-copy");
    const std::string path = tableFile(copy.path(), sc::Bands);
    store::Catalogue::Options options;
    options.flush = state.range(0) != 0;
    auto db = store::Catalogue::open(copy.path(), options);
    auto bands = db->openTable(sc::Bands);
    bands->setIndex(sc::bands::KeyIndex);
    double commit = 0;
    std::int64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bands->setAbsolutePosition((i * 7919) % benchArtists());
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        bands->edit();
        bands->setField(sc::bands::BandDtls, "Edited " + std::to_string(i++));
        bands->update();
        commit += seconds(std::chrono::steady_clock::now() - t0);
    }
    state.counters["vs_read"] = commit / double(state.iterations()) / readSeconds(path);
}

// Another tool packed BANDS: every record of the table read before is found again by its bytes.
// Arg: one record in that many was deleted and packed away, and a run of 50 neighbours too.
void BM_RemapAfterPack(benchmark::State& state)
{
    const std::string path = tableFile(catalogue().path(), sc::Bands);
    const Records before = readRecords(path);
    const std::size_t every = static_cast<std::size_t>(state.range(0));
    std::vector<char> after;
    after.reserve(before.bytes.size());
    for (std::size_t r = 0; r < before.count; ++r) {
        const bool packed =
            r % every == every / 2 || (r >= before.count / 2 && r < before.count / 2 + 50);
        if (!packed)
            after.insert(
                after.end(), before.bytes.begin() + static_cast<std::ptrdiff_t>(r * before.length),
                before.bytes.begin() + static_cast<std::ptrdiff_t>((r + 1) * before.length));
    }
    const std::size_t afterCount = after.size() / before.length;
    double remap = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto map = store::matchRecords(before.bytes.data(), before.count, after.data(),
                                             afterCount, before.length);
        remap += seconds(std::chrono::steady_clock::now() - t0);
        std::size_t found = 0;
        for (const auto m : map)
            found += m != store::RecordGone;
        if (found != afterCount)
            state.SkipWithError("a record that only moved was not found");
    }
    state.counters["vs_read"] = remap / double(state.iterations()) / readSeconds(path);
}

} // namespace

BENCHMARK(BM_CommitLookAndLock)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitOneRecord)
    ->ArgName("flush")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemapAfterPack)->Arg(100)->Arg(10)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
