// Compilation maintenance: filling the compilation list, and deleting a compilation with its
// artist rows from a large COMPTRKS. Catalogues are made once per run in a temporary folder
// (TMPDIR; it should be on a real disk, so that flushes cost what they cost).
//   brellon-bench-compilations [--benchmark_filter=...]
#include "BenchFolder.h"
#include "BenchWindows.h"
#include "compilations/CompilationListModel.h"
#include "compilations/CompilationRecords.h"
#include "compilations/frmCompList.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace sc = store::schema;

namespace
{

constexpr int ListedCompilations = 100'000;
constexpr int RowsInTable = 1'000'000;
constexpr int RowsOfOne = 50;

std::string compKey(int n)
{
    return "C" + std::to_string(n);
}

// 100,000 compilations whose names come in no particular order.
const BenchFolder& listedCatalogue()
{
    static const BenchFolder folder = [] {
        BenchFolder f("brellon-bench-comps");
        auto db = store::Catalogue::open(f.path());
        std::mt19937 random(7);
        store::Transaction t(*db);
        auto comps = db->openTable(sc::Comps);
        for (int i = 0; i < ListedCompilations; ++i) {
            comps->addNew();
            comps->setField(sc::comps::CompKey, compKey(i));
            comps->setField(sc::comps::CompName, "Compilation " +
                                                     std::to_string(random() % 1'000'000) +
                                                     " vol. " + std::to_string(i % 7));
            comps->setField(sc::comps::CompYear, 1960 + i % 60);
            comps->update();
        }
        t.commit();
        return f;
    }();
    return folder;
}

void openShared(const std::string& folder, bool flush = true)
{
    store::Catalogue::Options options;
    options.flush = flush;
    ui::shared() = ui::SharedValues{};
    ui::shared().CrLf = QStringLiteral("\r\n");
    ui::shared().CatalogueDb = store::Catalogue::open(folder, options);
}

// The Refresh button: FillCompilationList over 100,000 compilations, with the list laid out.
void BM_FillCompilationList(benchmark::State& state)
{
    openShared(listedCatalogue().path());
    std::unique_ptr<frmCompList> window(frmCompList::load());
    if (!window) {
        state.SkipWithError("the list window did not load");
        return;
    }
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    QApplication::processEvents();
    auto* refresh = window->findChild<QPushButton*>(QStringLiteral("cmdRefresh"));
    const std::string compsFile = tableFile(listedCatalogue().path(), sc::Comps);
    double filling = 0, read = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        refresh->click();
        QApplication::processEvents(); // the view lays out and paints its rows
        filling += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        read += plainReadSeconds(compsFile);
        state.ResumeTiming();
    }
    if (window->listModel()->rowCount() != ListedCompilations)
        state.SkipWithError("the list is not full");
    state.counters["rows"] = window->listModel()->rowCount();
    state.counters["vs_read"] = read > 0 ? filling / read : 0;
    window->close();
    window.reset();
    ui::shared() = ui::SharedValues{};
}
BENCHMARK(BM_FillCompilationList)->Unit(benchmark::kMillisecond);

// Opening the window on a catalogue just opened: the tables are read, the name index built and
// the list filled.
void BM_LoadCompilationList(benchmark::State& state)
{
    const std::string compsFile = tableFile(listedCatalogue().path(), sc::Comps);
    double loading = 0, read = 0, fresh = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        openShared(listedCatalogue().path());
        std::unique_ptr<frmCompList> window(frmCompList::load());
        benchmark::DoNotOptimize(window.get());
        loading += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        if (!window || window->listModel()->rowCount() != ListedCompilations)
            state.SkipWithError("the list did not fill");
        window.reset();
        ui::shared() = ui::SharedValues{};
        read += plainReadSeconds(compsFile);
        fresh += freshReadSeconds(compsFile);
        state.ResumeTiming();
    }
    state.counters["vs_read"] = read > 0 ? loading / read : 0;
    state.counters["vs_fresh"] = fresh > 0 ? loading / fresh : 0;
}
BENCHMARK(BM_LoadCompilationList)->Unit(benchmark::kMillisecond);

// COMPTRKS of 1,000,000 records. Each of the compilations D0 to D39 has its 50 rows spread
// through the table, and beside each row stands one of d0 to d39: other compilations, by letter
// case, whose rows must stay.
constexpr int Deletable = 40;
constexpr int RoundsPerRun = Deletable / 2;

std::string deletableKey(int k, bool lower = false)
{
    return (lower ? "d" : "D") + std::to_string(k);
}

const BenchFolder& rowsCatalogue()
{
    static const BenchFolder folder = [] {
        BenchFolder f("brellon-bench-comptrks");
        auto db = store::Catalogue::open(f.path());
        store::Transaction t(*db);
        auto rows = db->openTable(sc::CompTrks);
        const int spacing = RowsInTable / RowsOfOne;
        for (int i = 0; i < RowsInTable; ++i) {
            const int offset = i % spacing;
            std::string key = compKey(i % 20'000);
            if (offset < Deletable)
                key = deletableKey(offset);
            else if (offset < 2 * Deletable)
                key = deletableKey(offset - Deletable, true);
            rows->addNew();
            rows->setField(sc::comptrks::CompKey, key);
            rows->setField(sc::comptrks::BandKey1, std::string("0000000001"));
            rows->setField(sc::comptrks::BandTracks, 1 + i % 9);
            rows->update();
        }
        auto comps = db->openTable(sc::Comps);
        for (int k = 0; k < Deletable; ++k)
            for (const bool lower : {false, true}) {
                comps->addNew();
                comps->setField(sc::comps::CompKey, deletableKey(k, lower));
                comps->setField(sc::comps::CompName, std::string("Same name"));
                comps->update();
            }
        t.commit();
        return f;
    }();
    return folder;
}

std::int64_t countKey(store::Cursor& rows, const std::string& key)
{
    std::int64_t n = 0;
    for (rows.setIndex(""); !rows.eof(); rows.moveNext())
        n += rows.text(sc::comptrks::CompKey) == key;
    return n;
}

// The list's Delete after its question: the COMPS record and its 50 rows in one transaction,
// one compilation per round. Arg: 1 flushes to the disk at commit, 0 measures without flushing.
// Each run works on its own copy of the catalogue, so that every repetition
// (--benchmark_repetitions) deletes compilations that are there. vs_read: one delete over one
// plain read() of COMPTRKS, measured between the rounds.
void BM_DeleteCompilationWithRows(benchmark::State& state)
{
    const bool flush = state.range(0) != 0;
    store::Catalogue::Options options;
    options.flush = flush;
    const BenchFolder copy = BenchFolder::copyOf(rowsCatalogue(), "brellon-bench-delete");
    auto db = store::Catalogue::open(copy.path(), options);
    auto comps = db->openTable(sc::Comps);
    comps->setIndex(sc::comps::NameIndex);
    auto rows = db->openTable(sc::CompTrks);
    rows->setIndex(sc::comptrks::KeyIndex);
    std::int64_t total = rows->recordCount();
    const std::string rowsFile = tableFile(copy.path(), sc::CompTrks);
    double deleting = 0, read = 0;
    int round = 0;
    for (auto _ : state) {
        const auto d0 = std::chrono::steady_clock::now();
        const std::string key = deletableKey(round);
        if (compilations::deleteCompilation(*db, *comps, *rows, key) !=
            compilations::DeleteOutcome::Deleted) {
            state.SkipWithError("the compilation was not found");
            break;
        }
        deleting += std::chrono::duration<double>(std::chrono::steady_clock::now() - d0).count();
        state.PauseTiming();
        read += plainReadSeconds(rowsFile);
        // The scan's answer: no row of the key is left, and every other row is, by letter case
        // too.
        total -= RowsOfOne;
        if (rows->recordCount() != total || countKey(*rows, key) != 0 ||
            countKey(*rows, deletableKey(round, true)) != RowsOfOne)
            state.SkipWithError("the delete removed other rows than the scan would");
        rows->setIndex(sc::comptrks::KeyIndex);
        ++round;
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(total);
    state.counters["vs_read"] = read > 0 ? deleting / read : 0;
}
BENCHMARK(BM_DeleteCompilationWithRows)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(RoundsPerRun)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv, [] { ui::MessageService::setStandIn(false); });
}
