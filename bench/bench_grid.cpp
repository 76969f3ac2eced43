// The artist grid on a catalogue of 1,000,000 artists (BRELLON_BENCH_ARTISTS sets it): the window
// opening (query run, grid laid out and painted), one keystroke of the filter in either mode
// (through the window, and the query source's filter alone), Facts, and the query source alone.
// Each figure is also given as a ratio to one plain read() of BANDS.DBF measured in the same run
// (counter vs_read), and the size of the table read (MB).
//   brellon-bench-grid [--benchmark_filter=...]
#include "BenchFolder.h"
#include "BenchWindows.h"
#include "SampleNames.h"
#include "TypeCharacter.h"
#include "artists/BandGridModel.h"
#include "artists/BandKeyAllocator.h"
#include "artists/frmBandList2.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/QuerySource.h"
#include "store/Schema.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest/QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace sc = store::schema;

namespace
{

const auto Artists = static_cast<int>(benchArtists()); // a million unless set

const BenchFolder& catalogue()
{
    static const BenchFolder folder = [] {
        BenchFolder f("brellon-bench-grid");
        auto db = store::Catalogue::open(f.path());
        std::mt19937 random(11);
        store::Transaction t(*db);
        auto bands = db->openTable(sc::Bands);
        for (int i = 0; i < Artists; ++i) {
            bands->addNew();
            bands->setField(sc::bands::BandKey,
                            artists::BandKeyAllocator::keyText(static_cast<std::uint64_t>(i)));
            bands->setField(sc::bands::BandName,
                            benchnames::sampleNames(Artists)[static_cast<std::size_t>(i)]);
            bands->setField(sc::bands::BandCntry, i % 7 == 0 ? "SE" : "GB");
            bands->update();
        }
        t.commit();
        return f;
    }();
    return folder;
}

std::string bandsFile()
{
    return tableFile(catalogue().path(), sc::Bands);
}

// Times each round by hand, and a plain read between the rounds, for the ratio.
struct Ratio {
    double timed = 0, read = 0; // totals
    int rounds = 0, reads = 0;
    // Per letter of a word typed (the first letters find the most rows): total seconds, count.
    std::vector<std::pair<double, int>> byLetter;
    void addRead() { read += plainReadSeconds(bandsFile()), ++reads; }
    void addKey(qsizetype letter, double seconds)
    {
        timed += seconds;
        ++rounds;
        const auto at = static_cast<std::size_t>(letter);
        if (byLetter.size() <= at)
            byLetter.resize(at + 1);
        byLetter[at].first += seconds;
        ++byLetter[at].second;
    }
    void report(benchmark::State& state) const
    {
        const double each = timed / static_cast<double>(std::max(rounds, 1));
        const double oneRead = read / static_cast<double>(std::max(reads, 1));
        state.counters["vs_read"] = oneRead > 0 ? each / oneRead : 0;
        state.counters["MB"] = static_cast<double>(fs::file_size(bandsFile())) / 1e6;
        for (std::size_t i = 0; i < byLetter.size(); ++i)
            if (byLetter[i].second > 0)
                state.counters["key" + std::to_string(i + 1) + "_ms"] =
                    1e3 * byLetter[i].first / byLetter[i].second;
    }
};

struct Opened {
    std::shared_ptr<store::Catalogue> db;
    Opened()
    {
        ui::shared() = ui::SharedValues{};
        db = store::Catalogue::open(catalogue().path());
        ui::shared().CatalogueDb = db;
        ui::shared().DatabasePath = QString::fromStdString(catalogue().path());
        ui::MessageService::setStandIn(true);
    }
    ~Opened()
    {
        ui::MessageService::setStandIn(false);
        ui::shared() = ui::SharedValues{};
    }
};

std::string connection()
{
    return frmBandList2::connectionString(QString::fromStdString(catalogue().path())).toStdString();
}

// The query alone: the rows of BANDS in name order, as the grid opens them.
void BM_QueryRun(benchmark::State& state)
{
    Opened o;
    Ratio r;
    for (auto _ : state) {
        state.PauseTiming();
        r.addRead();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        store::QuerySource q(connection(), frmBandList2::RecordSource, o.db);
        benchmark::DoNotOptimize(q.rowCount());
        r.timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++r.rounds;
    }
    r.report(state);
}
BENCHMARK(BM_QueryRun)->Unit(benchmark::kMillisecond)->Iterations(5);

// The grid window made, loaded, shown and painted on an open catalogue.
void BM_GridOpens(benchmark::State& state)
{
    Opened o;
    Ratio r;
    for (auto _ : state) {
        state.PauseTiming();
        r.addRead();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<frmBandList2> w(frmBandList2::load());
        if (!w) {
            state.SkipWithError("the grid did not load");
            return;
        }
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        QApplication::processEvents();
        r.timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++r.rounds;
        state.counters["rows"] = static_cast<double>(w->source().rowCount());
        state.PauseTiming();
        w->close();
        w.reset();
        state.ResumeTiming();
    }
    r.report(state);
}
BENCHMARK(BM_GridOpens)->Unit(benchmark::kMillisecond)->Iterations(5);

// One keystroke in the search box, filter applied and the grid painted. Each round types one
// more letter of a name, starting afresh every four letters (keyN_ms: the Nth letter's mean, the
// first finding the most rows). Arg: 0 Starts, 1 Contains.
void BM_FilterKeystroke(benchmark::State& state)
{
    Opened o;
    std::unique_ptr<frmBandList2> w(frmBandList2::load());
    if (!w) {
        state.SkipWithError("the grid did not load");
        return;
    }
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    QApplication::processEvents();
    w->findChild<QRadioButton*>(state.range(0) ? "optSearch_1" : "optSearch_0")->click();
    auto* search = w->findChild<QLineEdit*>("txtSearch");
    search->setFocus();
    std::mt19937 random(3);
    QString word;
    Ratio r;
    std::int64_t shown = 0;
    for (auto _ : state) {
        const auto typed = search->text().size();
        if (typed == 4 || typed >= word.size()) {
            state.PauseTiming();
            search->clear();
            word = QString::fromStdString(benchnames::sampleName(random));
            if (state.range(0))
                word = word.mid(2); // the middle of a name
            QApplication::processEvents();
            r.addRead();
            state.ResumeTiming();
        }
        const qsizetype letter = search->text().size();
        const auto start = std::chrono::steady_clock::now();
        typeCharacter(search, word[letter]);
        QApplication::processEvents();
        r.addKey(letter,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        shown += w->source().rowCount();
    }
    state.counters["rows_shown_avg"] =
        static_cast<double>(shown) / static_cast<double>(state.iterations());
    r.report(state);
    w->close();
}
BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(80);

// The filter alone, typed as BM_FilterKeystroke types it, without the window (the part of a
// keystroke the query source costs). Arg: 0 Starts, 1 Contains.
void BM_FilterAlone(benchmark::State& state)
{
    Opened o;
    store::QuerySource q(connection(), frmBandList2::RecordSource, o.db);
    const auto match = state.range(0) ? store::QuerySource::Match::Contains
                                      : store::QuerySource::Match::StartsWith;
    const std::string field(sc::bands::BandName);
    std::mt19937 random(3);
    QString word;
    qsizetype typed = 0;
    Ratio r;
    std::int64_t shown = 0;
    for (auto _ : state) {
        if (typed == 4 || typed >= word.size()) {
            state.PauseTiming();
            q.clearFilter();
            word = QString::fromStdString(benchnames::sampleName(random));
            if (state.range(0))
                word = word.mid(2);
            typed = 0;
            r.addRead();
            state.ResumeTiming();
        }
        ++typed;
        const auto start = std::chrono::steady_clock::now();
        q.setFilter(field, word.left(typed).toStdString(), match);
        r.addKey(typed - 1,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        shown += q.rowCount();
    }
    state.counters["rows_shown_avg"] =
        static_cast<double>(shown) / static_cast<double>(state.iterations());
    r.report(state);
}
BENCHMARK(BM_FilterAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(80);

// Facts under a filter: the count and its message box (the stand-in answers it).
void BM_Facts(benchmark::State& state)
{
    Opened o;
    std::unique_ptr<frmBandList2> w(frmBandList2::load());
    if (!w) {
        state.SkipWithError("the grid did not load");
        return;
    }
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    QApplication::processEvents();
    QTest::keyClicks(w->findChild<QLineEdit*>("txtSearch"), "ka");
    auto* facts = w->findChild<QPushButton*>("cmdFacts");
    Ratio r;
    r.addRead();
    for (auto _ : state) {
        ui::MessageService::setNextAnswer(QMessageBox::Ok);
        const auto start = std::chrono::steady_clock::now();
        facts->click();
        r.timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++r.rounds;
    }
    state.counters["rows"] = static_cast<double>(w->source().rowCount());
    r.report(state);
    ui::MessageService::clearRecord();
    w->close();
}
BENCHMARK(BM_Facts)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv);
}
