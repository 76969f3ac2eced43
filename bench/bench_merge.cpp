// Merging two artists in a large catalogue: COMPTRKS of 1,000,000 rows, of which 10,000 name the
// artist merged away and 10,000 the one kept. Made once per run in a temporary folder (TMPDIR;
// it should be on a real disk, so that flushes cost what they cost).
//   brellon-bench-merge [--benchmark_filter=...]
#include "BenchFolder.h"

#include "store/ArtistMerge.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace sc = store::schema;

namespace
{

constexpr int RowsInTable = 1'000'000;
constexpr int Artists = 100'000;
constexpr int Compilations = 20'000;
constexpr int RowsOfEach = 10'000;
constexpr int Pairs = 5; // one merge per round

std::string field(std::string_view name)
{
    return std::string(name);
}

std::string artistKey(int n)
{
    std::string digits = std::to_string(n);
    return std::string(10 - digits.size(), '0') + digits;
}

std::string keptKey(int pair)
{
    return "K00000000" + std::to_string(pair);
}

std::string droppedKey(int pair)
{
    return "D00000000" + std::to_string(pair);
}

const BenchFolder& catalogue()
{
    static const BenchFolder folder = [] {
        BenchFolder f("brellon-bench-merge");
        auto db = store::Catalogue::open(f.path());
        std::mt19937 random(29);
        store::Transaction t(*db);
        auto bands = db->openTable(field(sc::Bands));
        const auto band = [&](const std::string& key, const std::string& name) {
            bands->addNew();
            bands->setField(field(sc::bands::BandKey), key);
            bands->setField(field(sc::bands::BandName), name);
            bands->update();
        };
        for (int i = 0; i < Artists; ++i)
            band(artistKey(i), "Artist " + std::to_string(i)); // the merge finds artists by key
        for (int p = 0; p < Pairs; ++p) {
            band(keptKey(p), "The Merged " + std::to_string(p));
            band(droppedKey(p), "Merged " + std::to_string(p) + ", The");
        }
        auto comps = db->openTable(field(sc::Comps));
        for (int c = 0; c < Compilations; ++c) {
            comps->addNew();
            comps->setField(field(sc::comps::CompKey), "C" + std::to_string(c));
            comps->setField(field(sc::comps::CompName), "Compilation " + std::to_string(c));
            comps->update();
        }
        // Every pair's artists stand on rows spread through the table, in places 1 to 3.
        const int named = 2 * Pairs * RowsOfEach;
        const int spacing = RowsInTable / named;
        auto rows = db->openTable(field(sc::CompTrks));
        for (int i = 0; i < RowsInTable; ++i) {
            std::string keys[3] = {artistKey(static_cast<int>(random() % Artists)), "", ""};
            if (i % spacing == 0 && i / spacing < named) {
                const int k = i / spacing;
                const int pair = k % Pairs;
                const std::string key = (k / Pairs) % 2 ? keptKey(pair) : droppedKey(pair);
                keys[(k / (2 * Pairs)) % 3] = key;
                if (keys[0].empty())
                    keys[0] = artistKey(static_cast<int>(random() % Artists));
            }
            rows->addNew();
            rows->setField(field(sc::comptrks::CompKey),
                           "C" + std::to_string(random() % Compilations));
            rows->setField(field(sc::comptrks::BandKey1), keys[0]);
            if (!keys[1].empty()) {
                rows->setField(field(sc::comptrks::BandCol1), std::string("&"));
                rows->setField(field(sc::comptrks::BandKey2), keys[1]);
            }
            if (!keys[2].empty()) {
                if (keys[1].empty()) {
                    rows->setField(field(sc::comptrks::BandCol1), std::string("&"));
                    rows->setField(field(sc::comptrks::BandKey2), artistKey(1));
                }
                rows->setField(field(sc::comptrks::BandCol2), std::string("W"));
                rows->setField(field(sc::comptrks::BandKey3), keys[2]);
            }
            rows->setField(field(sc::comptrks::BandTracks), 1 + i % 9);
            rows->update();
        }
        t.commit();
        return f;
    }();
    return folder;
}

// One merge per round, the pair's artists that 20,000 rows name (10,000 of them change), on a
// catalogue opened once whose indexes are in use (as in the program). Arg: 1 flushes to the
// disk at commit, 0 measures without flushing. vs_read: one merge over one plain read() of
// COMPTRKS, measured between the rounds.
void BM_MergeTwoArtists(benchmark::State& state)
{
    store::Catalogue::Options options;
    options.flush = state.range(0) != 0;
    const BenchFolder copy = BenchFolder::copyOf(catalogue(), "brellon-bench-merge-run");
    auto db = store::Catalogue::open(copy.path(), options);
    {
        auto rows = db->openTable(field(sc::CompTrks), store::OpenMode::ReadOnly);
        for (const char* index : {"COMPTBA1", "COMPTBA2", "COMPTBA3", "COMPTKEY"})
            rows->setIndex(index);
        auto bands = db->openTable(field(sc::Bands), store::OpenMode::ReadOnly);
        bands->setIndex(field(sc::bands::KeyIndex));
        auto comps = db->openTable(field(sc::Comps), store::OpenMode::ReadOnly);
        comps->setIndex(field(sc::comps::KeyIndex));
    }
    const std::string rowsFile = tableFile(copy.path(), sc::CompTrks);
    double merging = 0, read = 0;
    int pair = 0;
    std::int64_t changed = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const store::ArtistMerge m = store::mergeArtists(*db, keptKey(pair), {droppedKey(pair)});
        merging += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        read += plainReadSeconds(rowsFile);
        if (m.rows != RowsOfEach || m.kept.rows != RowsOfEach || m.recordsDeleted != 1)
            state.SkipWithError("the merge changed other rows than those of the pair");
        changed += m.rows;
        ++pair;
        state.ResumeTiming();
    }
    state.counters["rows_changed"] = static_cast<double>(changed);
    state.counters["vs_read"] = read > 0 ? merging / read : 0;
}
BENCHMARK(BM_MergeTwoArtists)->Arg(0)->Arg(1)->Iterations(Pairs)->Unit(benchmark::kMillisecond);

// The same merge by a program that has just opened the catalogue (the tool): the indexes it
// walks are read or made first. One round per fresh open.
void BM_MergeAfterOpen(benchmark::State& state)
{
    const BenchFolder copy = BenchFolder::copyOf(catalogue(), "brellon-bench-merge-open");
    const std::string rowsFile = tableFile(copy.path(), sc::CompTrks);
    double merging = 0, read = 0;
    int pair = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto db = store::Catalogue::open(copy.path());
        const store::ArtistMerge m = store::mergeArtists(*db, keptKey(pair), {droppedKey(pair)});
        merging += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        db.reset();
        read += plainReadSeconds(rowsFile);
        if (m.rows != RowsOfEach)
            state.SkipWithError("the merge changed other rows than those of the pair");
        ++pair;
        state.ResumeTiming();
    }
    state.counters["vs_read"] = read > 0 ? merging / read : 0;
}
BENCHMARK(BM_MergeAfterOpen)->Iterations(Pairs)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
