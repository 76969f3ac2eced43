// The database search window on a catalogue of 1,000,000 artists and 1,000,000 artist rows (the
// sample generator's; BRELLON_BENCH_ARTISTS sets both), plus one artist on 100 rows: Locate Band of
// a two-letter pattern (by base letters, and by capitals alone as it compared before), Search for
// Band of that artist, the artist combo filled as the window loads, and a keystroke in it. Each
// figure is also given as vs_read, its time over one plain read() of BANDS.DBF measured between the
// iterations. The catalogue is made once per run in a temporary folder (TMPDIR).
//   brellon-bench-search [--benchmark_filter=...]
#include "BenchFolder.h"
#include "BenchWindows.h"
#include "artists/BandNames.h"
#include "sample/SampleWriter.h"
#include "search/CompSearch.h"
#include "search/TextRowsModel.h"
#include "search/frmCompSearch.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "tracks/ArtistListModel.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace sc = store::schema;

namespace
{

// BRELLON_BENCH_ARTISTS artists (a million unless set) and as many rows.
const std::int64_t Artists = benchArtists();
const std::int64_t Rows = Artists;
constexpr int ArtistRows = 100;
const char* const Pattern = "an";
const char* const BenchArtist = "Benchmark Searched Artist";
const char* const BenchKey = "ZZZZZZZZZZ";

struct Catalogue {
    BenchFolder folder{"brellon-bench-search"};
    std::string bandsFile;
};

// The sample catalogue, and one more artist who stands on 100 rows of existing compilations,
// in each of the three places in turn.
const Catalogue& catalogue()
{
    static const Catalogue c = [] {
        Catalogue made;
        const auto start = std::chrono::steady_clock::now();
        auto db = store::Catalogue::open(made.folder.path());
        sample::SampleSize size;
        size.artists = Artists;
        size.compilations = Artists / 10;
        size.rows = Rows;
        sample::writeSample(*db, size);
        {
            store::Transaction t(*db);
            auto comps = db->openTable(sc::Comps, store::OpenMode::ReadOnly);
            std::vector<std::string> keys;
            for (; !comps->eof() && keys.size() < ArtistRows; comps->moveNext())
                keys.push_back(comps->text(sc::comps::CompKey));
            auto bands = db->openTable(sc::Bands);
            bands->addNew();
            bands->setField(sc::bands::BandKey, std::string(BenchKey));
            bands->setField(sc::bands::BandName, std::string(BenchArtist));
            bands->update();
            auto rows = db->openTable(sc::CompTrks);
            const std::string other = "0000000001";
            for (int i = 0; i < ArtistRows; ++i) {
                const int place = i % 3;
                rows->addNew();
                rows->setField(sc::comptrks::CompKey,
                               keys[static_cast<std::size_t>(i) % keys.size()]);
                rows->setField(sc::comptrks::BandKey1, place == 0 ? BenchKey : other);
                rows->setField(sc::comptrks::BandCol1, std::string("1"));
                rows->setField(sc::comptrks::BandKey2, place == 1 ? BenchKey : other);
                rows->setField(sc::comptrks::BandCol2, std::string("1"));
                rows->setField(sc::comptrks::BandKey3, place == 2 ? BenchKey : other);
                rows->setField(sc::comptrks::BandTracks, 1.0);
                rows->update();
            }
            t.commit();
        }
        for (const auto& entry : fs::directory_iterator(made.folder.path()))
            if (store::sameName(entry.path().filename().string(), "BANDS.DBF"))
                made.bandsFile = entry.path().string();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cerr << "Catalogue of " << Artists << " artists and " << Rows << " rows made in "
                  << took.count() << " s\n";
        return made;
    }();
    return c;
}

// Times each iteration by hand and a plain read between them, for vs_read; the first iteration
// (which makes what the later ones keep, the names' letter keys for instance) also on its own,
// first_vs_read, and the later ones as later_vs_read.
class Ratio
{
public:
    explicit Ratio(benchmark::State& state) : m_state(state) {}
    template <class F> void run(F&& f)
    {
        int round = 0;
        for (auto _ : m_state) {
            m_state.PauseTiming();
            const double read = plainReadSeconds(catalogue().bandsFile);
            m_read += read;
            m_state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            f();
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            m_took += took;
            if (round++ == 0) {
                m_firstRead = read;
                m_firstTook = took;
            }
        }
        m_state.counters["vs_read"] = m_read > 0 ? m_took / m_read : 0;
        m_state.counters["first_vs_read"] = m_firstRead > 0 ? m_firstTook / m_firstRead : 0;
        if (round > 1 && m_read > m_firstRead)
            m_state.counters["later_vs_read"] = (m_took - m_firstTook) / (m_read - m_firstRead);
    }

private:
    benchmark::State& m_state;
    double m_read = 0;
    double m_took = 0;
    double m_firstRead = 0;
    double m_firstTook = 0;
};

// The catalogue open in the shared values.
struct Opened {
    Opened()
    {
        ui::shared() = ui::SharedValues{};
        ui::shared().CatalogueDb = store::Catalogue::open(catalogue().folder.path());
    }
    ~Opened() { ui::shared() = ui::SharedValues{}; }
};

// The search window loaded and shown.
struct Window {
    Opened o;
    frmCompSearch* window = frmCompSearch::load();
    Window()
    {
        if (!window)
            return;
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        QApplication::processEvents();
    }
    ~Window() { delete window; }
    QPushButton* search() const { return window->findChild<QPushButton*>("cmdSearch"); }
};

void BM_PlainReadBands(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plainReadSeconds(catalogue().bandsFile));
    state.counters["bytes"] = static_cast<double>(fs::file_size(catalogue().bandsFile));
}
BENCHMARK(BM_PlainReadBands)->Unit(benchmark::kMillisecond);

// Locate Band of a two-letter pattern through the window: Search pressed, every artist name
// tested, the result list filled and painted.
void BM_LocateBand(benchmark::State& state)
{
    Window w;
    if (!w.window) {
        state.SkipWithError("the window did not load");
        return;
    }
    w.window->findChild<QLineEdit*>("txtBand")->setText(QString::fromLatin1(Pattern));
    Ratio(state).run([&] {
        w.search()->click();
        QApplication::processEvents();
    });
    state.counters["rows"] = w.window->resultModel()->rowCount();
}
BENCHMARK(BM_LocateBand)->Unit(benchmark::kMillisecond)->Iterations(10);

// The search alone, without the window.
void BM_LocateBandLogic(benchmark::State& state)
{
    Opened o;
    const ui::CursorRef bands =
        ui::openCursor(sc::Bands, sc::bands::NameIndex, store::OpenMode::ReadOnly);
    std::size_t found = 0;
    Ratio(state).run([&] {
        search::TextRows rows;
        search::locateBand(*bands, QString::fromLatin1(Pattern), rows);
        found = rows.size();
    });
    state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_LocateBandLogic)->Unit(benchmark::kMillisecond)->Iterations(10);

// Locate Band as it compared before base letters: the capitals of each name hold the pattern's.
// The figure the base-letter comparison of BM_LocateBandLogic is weighed against.
void BM_LocateBandCapitalsOnly(benchmark::State& state)
{
    Opened o;
    const ui::CursorRef bands =
        ui::openCursor(sc::Bands, sc::bands::NameIndex, store::OpenMode::ReadOnly);
    std::size_t found = 0;
    Ratio(state).run([&] {
        search::TextRows rows;
        const search::NamePattern pattern(QString::fromLatin1(Pattern));
        artists::forEachBandName(*bands, [&](std::string_view name) {
            if (!name.empty() && pattern.matches(name))
                rows.append(name);
        });
        found = rows.size();
    });
    state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_LocateBandCapitalsOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

// What any walk of the names costs: BANDSNAM from first to last, each BANDNAME read (the floor
// under Locate Band, which adds the test of each name and the rows found).
void BM_ReadEveryName(benchmark::State& state)
{
    Opened o;
    const ui::CursorRef bands =
        ui::openCursor(sc::Bands, sc::bands::NameIndex, store::OpenMode::ReadOnly);
    const std::string nameField(sc::bands::BandName);
    std::size_t bytes = 0;
    Ratio(state).run([&] {
        bytes = 0;
        bands->setIndex(sc::bands::NameIndex);
        for (; !bands->eof(); bands->moveNext())
            bytes += bands->text(nameField).size();
    });
    state.counters["name_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReadEveryName)->Unit(benchmark::kMillisecond)->Iterations(10);

// Search for Band of the artist on 100 rows, through the window.
void BM_SearchForBand(benchmark::State& state)
{
    Window w;
    if (!w.window) {
        state.SkipWithError("the window did not load");
        return;
    }
    w.window->findChild<QRadioButton*>("optSearchType_1")->setChecked(true);
    w.window->findChild<QComboBox*>("dcoBand")->setEditText(QString::fromLatin1(BenchArtist));
    Ratio(state).run([&] {
        w.search()->click();
        QApplication::processEvents();
    });
    state.counters["rows"] = w.window->resultModel()->rowCount();
    if (w.window->resultModel()->rowCount() != ArtistRows)
        state.SkipWithError("the artist's rows were not all found");
}
BENCHMARK(BM_SearchForBand)->Unit(benchmark::kMillisecond);

// The artist combo filled: the names read in name order into its model.
void BM_FillArtistCombo(benchmark::State& state)
{
    Opened o;
    tracks::ArtistListModel model(nullptr, tracks::ArtistListModel::EmptyNames::Kept);
    QComboBox combo;
    combo.setModel(&model);
    Ratio(state).run([&] {
        const ui::CursorRef query =
            ui::openCursor(sc::Bands, sc::bands::NameIndex, store::OpenMode::ReadOnly);
        model.fill(query);
    });
    state.counters["names"] = combo.count();
}
BENCHMARK(BM_FillArtistCombo)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole window loaded and shown: its cursors opened, the combo filled, laid out and painted.
void BM_OpenSearchWindow(benchmark::State& state)
{
    Opened o;
    Ratio(state).run([&] {
        std::unique_ptr<frmCompSearch> w(frmCompSearch::load());
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        QApplication::processEvents();
        w->close();
    });
}
BENCHMARK(BM_OpenSearchWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

// The combo's list dropped down and closed again over a million names.
void BM_DropDownArtistCombo(benchmark::State& state)
{
    Window w;
    if (!w.window) {
        state.SkipWithError("the window did not load");
        return;
    }
    auto* combo = w.window->findChild<QComboBox*>("dcoBand");
    Ratio(state).run([&] {
        combo->showPopup();
        QApplication::processEvents();
        combo->hidePopup();
        QApplication::processEvents();
    });
}
BENCHMARK(BM_DropDownArtistCombo)->Unit(benchmark::kMillisecond)->Iterations(5);

// One keystroke in the artist combo over a million names, its completer looking the text up.
void BM_SearchComboKeystroke(benchmark::State& state)
{
    Window w;
    if (!w.window) {
        state.SkipWithError("the window did not load");
        return;
    }
    auto* combo = w.window->findChild<QComboBox*>("dcoBand");
    QLineEdit* edit = combo->lineEdit();
    combo->setFocus();
    edit->setText(QStringLiteral("Benchmark Searched Arti"));
    int step = 0;
    const auto press = [edit](int key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &up);
    };
    int completed = 0;
    // "s" completes the name, Backspace takes the completed "t" back, and then the "s".
    Ratio(state).run([&] {
        const bool letter = step % 3 == 0;
        if (letter)
            press(Qt::Key_S, QStringLiteral("s"));
        else
            press(Qt::Key_Backspace, QString());
        QApplication::processEvents();
        if (letter && combo->completer()->currentCompletion() == QLatin1String(BenchArtist) &&
            edit->text() == QLatin1String(BenchArtist))
            ++completed;
        ++step;
    });
    state.counters["completed"] = completed; // of the letters typed, a third of the keystrokes
}
BENCHMARK(BM_SearchComboKeystroke)->Unit(benchmark::kMillisecond)->Iterations(45);

} // namespace

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv, [] {
        ui::MessageService::setStandIn(true); // a message box here would be a failure
        catalogue();                          // made before any timing starts
    });
}
