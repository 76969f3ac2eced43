// The tracks window on a catalogue of 1,000,000 artists: opening it (the three artist lists
// filled from one shared list), matching a typed name against that list, a key typed into an
// artist box (the completer's search), and saving a
// compilation of 100 rows. Each figure also as a ratio to one plain read() of BANDS.DBF measured
// in the same run (vs_read). The catalogue is made once per run in a temporary folder (TMPDIR; it
// should be on a real disk, so that flushes cost what they cost).
//   brellon-bench-tracks [--benchmark_filter=...]
#include "BenchFolder.h"
#include "BenchWindows.h"
#include "SampleNames.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "tracks/ArtistListModel.h"
#include "tracks/TrackGrid.h"
#include "tracks/frmCompTrks.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace sc = store::schema;

namespace
{

constexpr int Artists = 1'000'000;
constexpr int RowsOfTheCompilation = 100;
constexpr int OtherRows = 200'000;

std::string bandKey(int n)
{
    std::string digits = std::to_string(n);
    return std::string(10 - digits.size(), '0') + digits;
}

std::vector<std::string>& someNames()
{
    static std::vector<std::string> names;
    return names;
}

// 1,000,000 artists; compilation "K1" with 100 rows among 200,000 rows of other compilations.
const BenchFolder& catalogue()
{
    static const BenchFolder folder = [] {
        BenchFolder f("brellon-bench-tracks");
        auto db = store::Catalogue::open(f.path());
        std::mt19937 random(5);
        store::Transaction t(*db);
        auto bands = db->openTable(sc::Bands);
        for (int i = 0; i < Artists; ++i) {
            const std::string name = benchnames::firstChars(
                benchnames::sampleNames(Artists)[static_cast<std::size_t>(i)] + " " +
                    std::to_string(i),
                40);
            bands->addNew();
            bands->setField(sc::bands::BandKey, bandKey(i));
            bands->setField(sc::bands::BandName, name);
            bands->update();
            if (i % 997 == 0)
                someNames().push_back(name);
        }
        auto comps = db->openTable(sc::Comps);
        comps->addNew();
        comps->setField(sc::comps::CompKey, "K1");
        comps->setField(sc::comps::CompName, "The benchmark compilation");
        comps->update();
        auto rows = db->openTable(sc::CompTrks);
        for (int i = 0; i < OtherRows + RowsOfTheCompilation; ++i) {
            const bool ours = i % (OtherRows / RowsOfTheCompilation + 1) == 7;
            rows->addNew();
            rows->setField(sc::comptrks::CompKey, ours ? "K1" : "C" + std::to_string(i));
            rows->setField(sc::comptrks::BandKey1, bandKey(static_cast<int>(random() % Artists)));
            if (i % 3 == 0) {
                rows->setField(sc::comptrks::BandCol1, "&");
                rows->setField(sc::comptrks::BandKey2,
                               bandKey(static_cast<int>(random() % Artists)));
            }
            rows->setField(sc::comptrks::BandTracks, 1 + i % 5);
            rows->update();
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

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The catalogue open and the compilation list's cursors in the shared slots, as Edit Tracks
// leaves them.
struct Opened {
    std::shared_ptr<store::Catalogue> db;
    ui::CursorRef compTrks, bands;
    Opened()
    {
        ui::shared() = ui::SharedValues{};
        db = store::Catalogue::open(catalogue().path());
        ui::shared().CatalogueDb = db;
        compTrks = ui::openCursor(sc::CompTrks, sc::comptrks::KeyIndex);
        bands = ui::openCursor(sc::Bands, sc::bands::NameIndex);
        handOver();
    }
    void handOver() const
    {
        ui::SharedValues& s = ui::shared();
        s.CompTrksTable = compTrks;
        s.BandsTable = bands;
        s.CurrentCompKey = "K1";
        s.CurrentCompName = "The benchmark compilation";
        s.EntryMode = 1;
    }
    ~Opened()
    {
        ui::releaseCursor(compTrks);
        ui::releaseCursor(bands);
        ui::shared() = ui::SharedValues{};
    }
};

void closeWindow(frmCompTrks* w)
{
    if (w)
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Edit Tracks: the window made, loaded (three artist lists, 100 rows with their names) and shown.
void BM_OpenTracksWindow(benchmark::State& state)
{
    Opened o;
    ui::MessageService::setStandIn(true);
    double open = 0, read = 0;
    int artists = 0;
    for (auto _ : state) {
        state.PauseTiming();
        o.handOver();
        read += plainReadSeconds(bandsFile());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        frmCompTrks* w = frmCompTrks::load();
        if (!w) {
            state.SkipWithError("the window did not load");
            break;
        }
        w->show();
        QApplication::processEvents();
        open += seconds(start);
        state.PauseTiming();
        artists = w->artistList()->size();
        closeWindow(w);
        state.ResumeTiming();
    }
    ui::MessageService::setStandIn(false);
    state.counters["artists"] = artists;
    state.counters["vs_read"] = read > 0 ? open / read : 0;
}
BENCHMARK(BM_OpenTracksWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

// A typed name tested against the list, as Update and Tab do (arg 0), and looked up as the combo
// does when its editing ends (arg 1); half the names are on the list, half are not.
void BM_MatchTypedName(benchmark::State& state)
{
    Opened o;
    frmCompTrks* w = frmCompTrks::load();
    if (!w) {
        state.SkipWithError("the window did not load");
        return;
    }
    auto* combo = w->findChild<QComboBox*>(QStringLiteral("dcoBands_0"));
    std::vector<QString> typed;
    for (const std::string& n : someNames()) {
        typed.push_back(QString::fromStdString(n));
        typed.push_back(QString::fromStdString(n).toLower() + QStringLiteral("x"));
    }
    const bool asCombo = state.range(0) != 0;
    std::size_t i = 0, found = 0;
    double match = 0, read = 0;
    for (auto _ : state) {
        const QString& t = typed[i++ % typed.size()];
        const auto start = std::chrono::steady_clock::now();
        found += asCombo ? (combo->findText(t) >= 0) : w->artistList()->matches(t);
        match += seconds(start);
    }
    for (int k = 0; k < 3; ++k)
        read += plainReadSeconds(bandsFile()) / 3;
    state.counters["found"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
    state.counters["vs_read"] =
        read > 0 ? (match / static_cast<double>(state.iterations())) / read : 0;
    closeWindow(w);
}
BENCHMARK(BM_MatchTypedName)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A key typed into the first artist box: the character inserted and the completer's search of
// the names that begin with the text (the box filled with the first of them). Each iteration
// types the first four letters of a name after clearing the box; the time is per key.
void BM_TypeIntoArtistBox(benchmark::State& state)
{
    Opened o;
    frmCompTrks* w = frmCompTrks::load();
    if (!w) {
        state.SkipWithError("the window did not load");
        return;
    }
    w->show();
    QApplication::processEvents();
    auto* combo = w->findChild<QComboBox*>(QStringLiteral("dcoBands_0"));
    combo->setFocus();
    std::size_t i = 0, keys = 0, completed = 0;
    double typing = 0, read = 0;
    for (auto _ : state) {
        // The beginning of a name, in keys a keyboard event can carry here (ASCII).
        QString name;
        while (name.size() < 4) {
            name = QString::fromStdString(someNames()[i++ % someNames().size()]).left(4);
            for (const QChar c : name)
                if (c.unicode() >= 0x80 || !c.isPrint())
                    name.clear();
        }
        combo->setEditText(QString());
        const auto start = std::chrono::steady_clock::now();
        for (const QChar c : name) {
            QTest::keyClick(combo->lineEdit(), c.toLatin1());
            ++keys;
        }
        typing += seconds(start);
        completed += combo->lineEdit()->text().size() > 4;
    }
    for (int k = 0; k < 3; ++k)
        read += plainReadSeconds(bandsFile()) / 3;
    const double perKey = keys > 0 ? typing / static_cast<double>(keys) : 0;
    state.counters["key_us"] = perKey * 1e6;
    state.counters["completed"] =
        benchmark::Counter(static_cast<double>(completed), benchmark::Counter::kAvgIterations);
    state.counters["vs_read"] = read > 0 ? perKey / read : 0;
    closeWindow(w);
}
BENCHMARK(BM_TypeIntoArtistBox)->Unit(benchmark::kMillisecond)->Iterations(50);

// Save of the 100 loaded rows (the window's Save: Update, the checks, one transaction that
// deletes the old rows and writes the new ones, with the flushes a commit makes).
void BM_Save100Rows(benchmark::State& state)
{
    Opened o;
    ui::MessageService::setStandIn(true);
    double save = 0, read = 0;
    std::uint64_t flushes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        o.handOver();
        frmCompTrks* w = frmCompTrks::load();
        if (!w || w->grid()->Rows() - 1 != RowsOfTheCompilation) {
            state.SkipWithError("the window did not load its rows");
            closeWindow(w);
            break;
        }
        w->show();
        QApplication::processEvents();
        auto* saveButton = w->findChild<QPushButton*>(QStringLiteral("cmdSave"));
        read += plainReadSeconds(bandsFile());
        const std::uint64_t before = o.db->flushCount();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        saveButton->click();
        save += seconds(start);
        state.PauseTiming();
        flushes += o.db->flushCount() - before;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    if (!ui::MessageService::shownBoxes().empty())
        state.SkipWithError("the save showed a message");
    ui::MessageService::setStandIn(false);
    state.counters["flushes"] =
        benchmark::Counter(static_cast<double>(flushes), benchmark::Counter::kAvgIterations);
    state.counters["vs_read"] = read > 0 ? save / read : 0;
}
BENCHMARK(BM_Save100Rows)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv);
}
