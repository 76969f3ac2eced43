// Artist maintenance on a catalogue of 1,000,000 artists whose keys run without a gap from
// "0000000000": allocating a key, adding one artist, importing 10,000 names through ImportWrite,
// importing a file of 100,000 names as the artist list's Import does, loading the artist list and
// answering a keystroke in its search box. The catalogue is made once
// per run in a temporary folder (TMPDIR; it should be on a real disk, so that flushes cost what
// they cost).
//   brellon-bench-artists [--benchmark_filter=...]
#include "BenchFolder.h"
#include "BenchWindows.h"
#include "SampleNames.h"
#include "TypeCharacter.h"
#include "artists/BandImport.h"
#include "artists/BandKeyAllocator.h"
#include "artists/BandListModel.h"
#include "artists/frmBandEntry.h"
#include "artists/frmBandList.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest/QTest>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace sc = store::schema;
using artists::BandKeyAllocator;

namespace
{

constexpr int Artists = 1'000'000;
constexpr int CompilationRows = 200'000;
constexpr int ImportedPerRound = 10'000;

// 1,000,000 artists with the keys 0 to 999,999, and 200,000 compilation rows that name some of
// them (so that the allocation's look-up of a withheld key has a full index to search).
const BenchFolder& catalogue()
{
    static const BenchFolder folder = [] {
        BenchFolder f("brellon-bench-artists");
        auto db = store::Catalogue::open(f.path());
        std::mt19937 random(11);
        store::Transaction t(*db);
        auto bands = db->openTable(sc::Bands);
        for (int i = 0; i < Artists; ++i) {
            bands->addNew();
            bands->setField(sc::bands::BandKey,
                            BandKeyAllocator::keyText(static_cast<std::uint64_t>(i)));
            bands->setField(sc::bands::BandName,
                            benchnames::sampleNames(Artists)[static_cast<std::size_t>(i)]);
            bands->update();
        }
        auto rows = db->openTable(sc::CompTrks);
        for (int i = 0; i < CompilationRows; ++i) {
            rows->addNew();
            rows->setField(sc::comptrks::CompKey, "C" + std::to_string(i / 12));
            rows->setField(sc::comptrks::BandKey1, BandKeyAllocator::keyText(random() % Artists));
            if (i % 4 == 0)
                rows->setField(sc::comptrks::BandKey2,
                               BandKeyAllocator::keyText(random() % Artists));
            rows->setField(sc::comptrks::BandTracks, 1 + i % 3);
            rows->update();
        }
        t.commit();
        return f;
    }();
    return folder;
}

// The catalogue open in the shared values, with a BANDS cursor in BandsTable as the artist list
// holds it.
struct Opened {
    std::shared_ptr<store::Catalogue> db;
    ui::CursorRef bands;

    explicit Opened(bool flush = true)
    {
        store::Catalogue::Options options;
        options.flush = flush;
        ui::shared() = ui::SharedValues{};
        db = store::Catalogue::open(catalogue().path(), options);
        ui::shared().CatalogueDb = db;
        bands = ui::openCursor(sc::Bands, sc::bands::NameIndex);
        ui::shared().BandsTable = bands;
    }
    ~Opened()
    {
        ui::releaseCursor(bands);
        ui::shared() = ui::SharedValues{};
    }
};

int g_imported = 0;
QString newName()
{
    return QStringLiteral("Imported artist %1").arg(++g_imported);
}

// The first allocation after the catalogue is opened: one walk of the key index to its first gap.
void BM_NextBandKeyFirstCall(benchmark::State& state)
{
    Opened o;
    BandKeyAllocator& allocator = BandKeyAllocator::of(o.db);
    for (auto _ : state) {
        allocator.forget();
        benchmark::DoNotOptimize(allocator.NextBandKey(*o.db, *o.bands));
    }
}
BENCHMARK(BM_NextBandKeyFirstCall)->Unit(benchmark::kMillisecond)->Iterations(5);

// The allocation alone, in steady use: each key handed out is written (the write is not timed),
// so that the next call has to find the next one.
void BM_NextBandKey(benchmark::State& state)
{
    Opened o(false);
    BandKeyAllocator& allocator = BandKeyAllocator::of(o.db);
    allocator.NextBandKey(*o.db, *o.bands);
    store::Transaction t(*o.db); // the untimed writes stay in memory until the end
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string key = allocator.NextBandKey(*o.db, *o.bands);
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        o.bands->addNew();
        o.bands->setField(sc::bands::BandKey, key);
        o.bands->setField(sc::bands::BandName, "Allocated " + std::to_string(++n));
        o.bands->update();
    }
    t.commit();
}
BENCHMARK(BM_NextBandKey)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The key the probe of every key would find, found that way (for comparison only).
void BM_ProbeEveryKey(benchmark::State& state)
{
    Opened o;
    auto bands = o.db->openTable(sc::Bands, store::OpenMode::ReadOnly);
    bands->setIndex(sc::bands::KeyIndex);
    for (auto _ : state) {
        std::string candidate = "0000000000";
        for (;;) {
            bands->seek(store::SeekOp::Equal, candidate);
            if (bands->noMatch() || !BandKeyAllocator::IncrementBandKey(candidate))
                break;
        }
        benchmark::DoNotOptimize(candidate);
    }
}
BENCHMARK(BM_ProbeEveryKey)->Unit(benchmark::kMillisecond)->Iterations(1);

// Adding one artist as the entry window's OK does in add mode: the duplicate check, a new key,
// the record written as its own transaction. Arg: 1 flushes to the disk at each write.
void BM_AddOneArtist(benchmark::State& state)
{
    Opened o(state.range(0) != 0);
    frmBandEntry entry;
    entry.ImportWrite(newName()); // the first call of the session walks the keys once
    for (auto _ : state) {
        if (!entry.ImportWrite(newName())) {
            state.SkipWithError("the artist was not written");
            break;
        }
    }
    state.counters["artists"] = static_cast<double>(o.bands->recordCount());
}
BENCHMARK(BM_AddOneArtist)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// An import of 10,000 new names through ImportWrite, grouped in one transaction as the import
// groups its writes, flushed at the end.
void BM_Import10000(benchmark::State& state)
{
    Opened o;
    frmBandEntry entry;
    entry.ImportWrite(newName());
    for (auto _ : state) {
        store::Transaction t(*o.db);
        for (int i = 0; i < ImportedPerRound; ++i) {
            if (!entry.ImportWrite(newName())) {
                state.SkipWithError("a name was not written");
                return;
            }
        }
        t.commit();
    }
    state.SetItemsProcessed(state.iterations() * ImportedPerRound);
    state.counters["artists"] = static_cast<double>(o.bands->recordCount());
}
BENCHMARK(BM_Import10000)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string bandsFile(const std::string& folder)
{
    return tableFile(folder, sc::Bands);
}

// Answers Yes to everything; a file of plain new names asks nothing.
struct AnswerYes : artists::ImportQuestions {
    int asked = 0;
    bool continueWithNonPrintable(std::int64_t, const QString&) override { return ++asked > 0; }
    void tellTooLong(const QString&, std::int64_t) override { ++asked; }
    bool continueAfterUnstorable(std::int64_t, const QString&) override { return ++asked > 0; }
};

// A sample name as a file typed on a plain keyboard holds it: its accents dropped, as each
// accented letter would raise the import's non-printable question.
std::string printable(const std::string& name)
{
    const QString decomposed =
        QString::fromStdString(name).normalized(QString::NormalizationForm_KD);
    std::string plain;
    for (const QChar c : decomposed) {
        if (c.unicode() >= 32 && c.unicode() <= 126)
            plain += static_cast<char>(c.unicode());
        else if (c == QChar(0x00DF))
            plain += "ss";
    }
    return plain;
}

// The Import command of the artist list on a file of 100,000 names none of which is on file, in
// random order, lines ending in LF: reading, decoding, the duplicate check, the key allocation
// and the writes, flushed at the end. vs_read: the time over that of one plain read() of the
// BANDS table file, measured between the iterations; flushes: per import.
void BM_ImportFile100000(benchmark::State& state)
{
    constexpr int Names = 100'000;
    Opened o;
    const std::string table = bandsFile(catalogue().path());
    const std::string file = catalogue().path() + "/import.txt";
    frmBandEntry entry;
    entry.ImportWrite(newName()); // the first call of the session walks the keys once
    std::mt19937 random(17);
    double imported = 0, read = 0;
    std::uint64_t flushes = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::vector<std::string> lines;
            lines.reserve(Names);
            ++round;
            for (int i = 0; i < Names; ++i)
                lines.push_back(
                    printable(benchnames::firstChars(benchnames::sampleName(random), 28)) + " " +
                    std::to_string(round) + "-" + std::to_string(i));
            std::shuffle(lines.begin(), lines.end(), random);
            std::string text;
            for (const auto& l : lines)
                text += l + "\n";
            std::FILE* f = std::fopen(file.c_str(), "wb");
            if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size())
                throw std::runtime_error("cannot write " + file);
            std::fclose(f);
        }
        read += plainReadSeconds(table);
        const std::uint64_t flushesBefore = o.db->flushCount();
        AnswerYes questions;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        artists::BandImport import(
            *o.db, *o.bands,
            [&entry](const std::vector<QString>& names, std::vector<bool>& written) {
                entry.ImportWriteBatch(names, written);
            });
        const auto result = import.run(QString::fromStdString(file), questions);
        imported += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        flushes += o.db->flushCount() - flushesBefore;
        if (result.counts.written != Names || questions.asked != 0) {
            state.SkipWithError(("written " + std::to_string(result.counts.written) + ", asked " +
                                 std::to_string(questions.asked))
                                    .c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Names);
    state.counters["artists"] = static_cast<double>(o.bands->recordCount());
    state.counters["vs_read"] = read > 0 ? imported / read : 0;
    state.counters["flushes"] =
        benchmark::Counter(static_cast<double>(flushes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportFile100000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The artist list window on the large catalogue, shown.
struct ListOnScreen {
    Opened o;
    std::unique_ptr<frmBandList> window;

    ListOnScreen() : window(frmBandList::load())
    {
        if (!window)
            return;
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        QApplication::processEvents();
    }
    ~ListOnScreen()
    {
        if (window)
            window->close();
    }
};

// Refresh: LoadBandList over every artist, with the list laid out and painted.
void BM_LoadBandList(benchmark::State& state)
{
    ListOnScreen l;
    if (!l.window) {
        state.SkipWithError("the list window did not load");
        return;
    }
    auto* refresh = l.window->findChild<QPushButton*>(QStringLiteral("cmdRefresh"));
    for (auto _ : state) {
        refresh->click();
        QApplication::processEvents();
    }
    state.counters["rows"] = l.window->model()->rowCount();
}
BENCHMARK(BM_LoadBandList)->Unit(benchmark::kMillisecond)->Iterations(5);

// One keystroke in the search box: the row found, selected, scrolled to and painted. Each round
// types one more letter of a name, starting afresh every four letters.
void BM_SearchKeystroke(benchmark::State& state)
{
    ListOnScreen l;
    if (!l.window) {
        state.SkipWithError("the list window did not load");
        return;
    }
    auto* search = l.window->findChild<QLineEdit*>(QStringLiteral("txtSearch"));
    auto* list = l.window->findChild<QListView*>(QStringLiteral("lstBands"));
    search->setFocus();
    std::mt19937 random(3);
    QString word;
    for (auto _ : state) {
        const auto typed = search->text().size();
        if (typed == 4 || typed >= word.size()) {
            state.PauseTiming();
            search->clear();
            word = QString::fromStdString(benchnames::sampleName(random));
            QApplication::processEvents();
            state.ResumeTiming();
        }
        typeCharacter(search, word[search->text().size()]);
        QApplication::processEvents();
        benchmark::DoNotOptimize(list->currentIndex());
    }
    state.counters["rows"] = l.window->model()->rowCount();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv);
}
