// Engine speed on a large sample catalogue: appends, saves, other programs' writes and the
// memory peak of a whole sample.
#include "BenchStore.h"

#include "store/Table.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace benchstore
{

// Appends to the large BANDS, flushing as the program does. range(0): records per transaction
// (1: each append is its own transaction); range(1): 1 when BANDSNAM is in use, so that every
// append also has to keep that index current.
void BM_AppendBands(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    auto db = store::Catalogue::open(cat.writableCopy());
    auto bands = db->openTable(sc::Bands);
    if (state.range(1))
        bands->setIndex(sc::bands::NameIndex);
    const auto perTransaction = state.range(0);
    std::uint64_t next = 50'000'000;
    const auto flushesBefore = db->flushCount();
    for (auto _ : state) {
        store::Transaction t(*db);
        for (std::int64_t i = 0; i < perTransaction; ++i) {
            const std::string key = sample::bandKeyFor(next++);
            bands->addNew();
            bands->setField(sc::bands::BandKey, store::Value(key));
            bands->setField(sc::bands::BandName, store::Value("Bench Artist " + key));
            bands->setField(sc::bands::BandDtls, store::Value(""));
            bands->setField(sc::bands::Link1Key, store::Value(""));
            bands->setField(sc::bands::Link1Dtls, store::Value(""));
            bands->update();
        }
        t.commit();
    }
    state.SetItemsProcessed(state.iterations() * perTransaction);
    state.counters["flushes_per_op"] = benchmark::Counter(
        static_cast<double>(db->flushCount() - flushesBefore), benchmark::Counter::kAvgIterations);
}

static void appendBenchArtist(store::Cursor& bands, std::uint64_t number)
{
    const std::string key = sample::bandKeyFor(number);
    bands.addNew();
    bands.setField(sc::bands::BandKey, store::Value(key));
    bands.setField(sc::bands::BandName, store::Value("Bench Artist " + key));
    bands.update();
}

// The first append after BANDS is loaded, and the one after it, in one transaction with BANDSNAM
// in use (rolled back, so that the flushes of a commit do not hide what the append costs).
// first_us and second_us: each append; first_vs_read: the first in plain reads of the file
// measured in the same run; grew_MiB: what the process holds more after the first append.
void BM_FirstAppendAfterOpen(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    const std::string& folder = cat.writableCopy();
    std::vector<char> buffer;
    double first = 0, second = 0, read = 0, grew = 0, faults = 0;
    std::uint64_t next = 60'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        auto r0 = std::chrono::steady_clock::now();
        plainRead(cat.bandsFile(), buffer);
        read += seconds(std::chrono::steady_clock::now() - r0);
        std::vector<char>().swap(buffer);
        auto db = store::Catalogue::open(folder);
        auto bands = db->openTable(sc::Bands);
        bands->setIndex(sc::bands::NameIndex);
        store::Transaction t(*db);
        const std::size_t before = residentBytes();
        state.ResumeTiming();

        rusage u0{}, u1{};
        ::getrusage(RUSAGE_SELF, &u0);
        const auto a0 = std::chrono::steady_clock::now();
        appendBenchArtist(*bands, next++);
        const auto a1 = std::chrono::steady_clock::now();
        ::getrusage(RUSAGE_SELF, &u1);
        faults += static_cast<double>(u1.ru_minflt - u0.ru_minflt);
        appendBenchArtist(*bands, next++);
        const auto a2 = std::chrono::steady_clock::now();

        state.PauseTiming();
        grew = std::max(grew, static_cast<double>(residentBytes()) - static_cast<double>(before));
        first += seconds(a1 - a0);
        second += seconds(a2 - a1);
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_us"] = first / n * 1e6;
    state.counters["second_us"] = second / n * 1e6;
    state.counters["first_vs_read"] = read > 0 ? first / read : 0;
    state.counters["grew_MiB"] = grew / (1 << 20);
    state.counters["first_faults"] = faults / n;
}

// Two programs on one folder: the writer saves one artist's new name (its own transaction, not
// timed) and the reader, whose BANDSNAM is built, seeks that name: the time of its catching up
// with the commit. vs_read: that time over one plain read() of BANDS in the same run.
void BM_CatchUpWithOtherCatalogue(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    const std::string& folder = cat.writableCopy();
    auto writerDb = store::Catalogue::open(folder);
    auto writer = writerDb->openTable(sc::Bands);
    writer->setIndex(sc::bands::KeyIndex);
    auto readerDb = store::Catalogue::open(folder);
    auto reader = readerDb->openTable(sc::Bands, store::OpenMode::ReadOnly);
    reader->setIndex(sc::bands::NameIndex);
    const auto& keys = cat.keys();
    std::vector<char> buffer;
    double read = 0, caughtUp = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto r0 = std::chrono::steady_clock::now();
        plainRead(cat.bandsFile(), buffer);
        read += seconds(std::chrono::steady_clock::now() - r0);
        const std::string name = "Caught Up " + std::to_string(i);
        writer->seek(store::SeekOp::Equal, keys[i++ % keys.size()]);
        writer->edit();
        writer->setField(sc::bands::BandName, store::Value(name));
        writer->update();
        state.ResumeTiming();

        const auto c0 = std::chrono::steady_clock::now();
        reader->seek(store::SeekOp::Equal, name);
        caughtUp += seconds(std::chrono::steady_clock::now() - c0);
        if (reader->noMatch())
            state.SkipWithError("the reader did not see the writer's commit");
    }
    state.counters["vs_read"] = read > 0 ? caughtUp / read : 0;
}

// Another dBASE tool changes the names of five artists in the file (pwrite, not timed), and the
// catalogue's next seek reads BANDS again, finds the five and moves them within BANDSNAM.
void BM_ReloadAfterOtherToolsEdit(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    const std::string& folder = cat.writableCopy();
    const std::string file = tableFile(folder, sc::Bands);
    auto db = store::Catalogue::open(folder);
    auto bands = db->openTable(sc::Bands, store::OpenMode::ReadOnly);
    bands->setIndex(sc::bands::NameIndex);
    const int fd = ::open(file.c_str(), O_RDWR);
    unsigned char head[12] = {};
    if (fd < 0 || ::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
        state.SkipWithError("cannot open BANDS");
        return;
    }
    const std::uint64_t headerLength = head[8] | head[9] << 8;
    const std::uint64_t recordLength = head[10] | head[11] << 8;
    const std::uint64_t nameAt = 1 + sc::bands::KeyWidth;
    std::vector<char> buffer;
    double read = 0, reload = 0;
    std::uint64_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto r0 = std::chrono::steady_clock::now();
        plainRead(file, buffer);
        read += seconds(std::chrono::steady_clock::now() - r0);
        std::string name;
        for (std::uint64_t k = 0; k < 5; ++k) {
            name = "Elsewhere " + std::to_string(round) + "-" + std::to_string(k);
            name.resize(sc::bands::NameWidth, ' ');
            const std::uint64_t r =
                (round * 7919 + k * 104729) % static_cast<std::uint64_t>(cat.artists());
            if (::pwrite(fd, name.data(), name.size(),
                         static_cast<off_t>(headerLength + r * recordLength + nameAt)) !=
                static_cast<ssize_t>(name.size()))
                state.SkipWithError("cannot write BANDS");
        }
        ++round;
        state.ResumeTiming();

        const auto l0 = std::chrono::steady_clock::now();
        bands->seek(store::SeekOp::Equal, name);
        reload += seconds(std::chrono::steady_clock::now() - l0);
        if (bands->noMatch())
            state.SkipWithError("the catalogue did not see the other tool's edit");
    }
    ::close(fd);
    state.counters["vs_read"] = read > 0 ? reload / read : 0;
}

// Runs argv (stdout to /dev/null) and answers its exit status and peak resident memory. A process
// started from this one takes this one's peak with it through exec (Linux keeps the larger), so
// the program is started by a fresh copy of this benchmark (--peak-of), whose own peak is small.
int runMeasured(char* const argv[], long& peakKiB)
{
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &quiet, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `brellon-catalogue sample` of BRELLON_BENCH_ARTISTS artists, a tenth as many compilations and
// as many rows, run as a process of its own: one transaction of every append. peak_vs_files: its
// peak resident memory (getrusage) over the size of the files it made; vs_read: its time over
// one plain read() of those files, measured in the same run.
void BM_SampleMemoryPeak(benchmark::State& state)
{
    const std::int64_t artists = benchArtists();
    std::string root = (fs::temp_directory_path() / "brellon-bench-peak-XXXXXX").string();
    if (!::mkdtemp(root.data()))
        throw std::runtime_error("cannot make a temporary folder");
    const std::string report = root + "/peak.txt";
    double peak = 0, files = 0, made = 0, read = 0;
    int run = 0;
    for (auto _ : state) {
        const std::string folder = root + "/sample" + std::to_string(run++);
        std::vector<std::string> args{"/proc/self/exe", "--peak-of",
                                      report,           BRELLON_CATALOGUE_TOOL,
                                      "sample",         folder,
                                      "--artists",      std::to_string(artists),
                                      "--compilations", std::to_string(artists / 10),
                                      "--rows",         std::to_string(artists)};
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto t0 = std::chrono::steady_clock::now();
        long ignored = 0;
        const int status = runMeasured(argv.data(), ignored);
        made += seconds(std::chrono::steady_clock::now() - t0);
        long peakKiB = 0;
        if (std::ifstream in(report); !(in >> peakKiB) || status != 0) {
            state.SkipWithError("the sample failed");
            break;
        }
        state.PauseTiming();
        double bytes = 0;
        std::vector<char> buffer;
        for (const auto& entry : fs::directory_iterator(folder)) {
            bytes += static_cast<double>(entry.file_size());
            const auto r0 = std::chrono::steady_clock::now();
            plainRead(entry.path().string(), buffer);
            read += seconds(std::chrono::steady_clock::now() - r0);
        }
        files = bytes;
        peak = std::max(peak, static_cast<double>(peakKiB) * 1024);
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    fs::remove_all(root);
    state.counters["files_MiB"] = files / (1 << 20);
    state.counters["peak_MiB"] = peak / (1 << 20);
    state.counters["peak_vs_files"] = files > 0 ? peak / files : 0;
    state.counters["vs_read"] = read > 0 ? made / read : 0;
}

// Closing the catalogue after one artist was added with BANDSNAM in use: the index files of
// the changed table are saved for the next open. vs_read: over one plain read() of BANDS.
void BM_CloseAfterOneAppend(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    const std::string& folder = cat.writableCopy();
    std::vector<char> buffer;
    double read = 0, closing = 0;
    std::uint64_t next = 70'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        const auto r0 = std::chrono::steady_clock::now();
        plainRead(cat.bandsFile(), buffer);
        read += seconds(std::chrono::steady_clock::now() - r0);
        auto db = store::Catalogue::open(folder);
        auto bands = db->openTable(sc::Bands);
        bands->setIndex(sc::bands::NameIndex);
        appendBenchArtist(*bands, next++);
        state.ResumeTiming();

        const auto c0 = std::chrono::steady_clock::now();
        bands.reset();
        db.reset();
        closing += seconds(std::chrono::steady_clock::now() - c0);
    }
    state.counters["vs_read"] = read > 0 ? closing / read : 0;
}

// One artist's details changed and saved: a lone write, its own transaction.
void BM_UpdateOneRecord(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    auto db = store::Catalogue::open(cat.writableCopy());
    auto bands = db->openTable(sc::Bands);
    bands->setIndex(sc::bands::KeyIndex);
    const auto& keys = cat.keys();
    std::size_t i = 0;
    const auto flushesBefore = db->flushCount();
    for (auto _ : state) {
        bands->seek(store::SeekOp::Equal, keys[i % keys.size()]);
        bands->edit();
        bands->setField(sc::bands::BandDtls, store::Value("Edited " + std::to_string(i++)));
        bands->update();
    }
    state.counters["flushes_per_op"] = benchmark::Counter(
        static_cast<double>(db->flushCount() - flushesBefore), benchmark::Counter::kAvgIterations);
}

// A compilation saved with 1,000 rows, as the tracks window saves: its stored rows deleted and
// all written again, in one transaction.
void BM_SaveThousandRows(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    auto db = store::Catalogue::open(cat.writableCopy());
    auto rows = db->openTable(sc::CompTrks);
    const std::string compKey = "BENCHSAVE";
    const std::string keyField(sc::comptrks::CompKey);
    const auto flushesBefore = db->flushCount();
    std::int64_t deleted = 0;
    for (auto _ : state) {
        store::Transaction t(*db);
        rows->setIndex(sc::comptrks::NameIndex);
        rows->seek(store::SeekOp::GreaterOrEqual, compKey + std::string(10 - compKey.size(), ' '));
        for (; !rows->noMatch() && !rows->eof() && rows->text(keyField) == compKey;
             rows->moveNext()) {
            rows->deleteRecord();
            ++deleted;
        }
        for (int r = 0; r < 1000; ++r) {
            rows->addNew();
            rows->setField(keyField, store::Value(compKey));
            rows->setField(sc::comptrks::BandKey1, store::Value(sample::bandKeyFor(r)));
            rows->setField(sc::comptrks::BandCol1, store::Value("&"));
            rows->setField(sc::comptrks::BandKey2, store::Value(sample::bandKeyFor(r + 1)));
            rows->setField(sc::comptrks::BandTracks, store::Value(1 + r % 3));
            rows->update();
        }
        t.commit();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["deleted_per_op"] =
        benchmark::Counter(static_cast<double>(deleted), benchmark::Counter::kAvgIterations);
    state.counters["flushes_per_op"] = benchmark::Counter(
        static_cast<double>(db->flushCount() - flushesBefore), benchmark::Counter::kAvgIterations);
}

} // namespace benchstore
