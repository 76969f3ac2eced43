// Engine speed on a large sample catalogue: the reads, and every benchmark's registration.
#include "ToolCommands.h"

#include "BenchFolder.h"
#include "BenchMain.h"
#include "BenchStore.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/Table.h"

#include <benchmark/benchmark.h>

#ifdef BRELLON_WITH_SHAPELIB
#include <shapefil.h>
#endif

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <vector>

namespace benchstore
{

void BM_PlainReadBands(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    std::vector<char> buffer;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = plainRead(cat.bandsFile(), buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The index files the engine keeps beside a table, so that a walk starts from the table alone.
static void removeIndexFiles(const std::string& folder)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && store::sameName(name.substr(name.size() - 4), ".bix"))
            fs::remove(entry.path());
    }
}

// What the artist list does: open the catalogue and BANDS, set BANDSNAM and walk it to its end.
// range(0): 1 when each record's name is read on the way; range(1): 1 when the index file saved
// by an earlier open may be used, 0 when the index is built from the table every time.
// vs_read: the same time in plain reads of the file, measured between the iterations.
void BM_OpenBandsAndWalkByName(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    const bool readNames = state.range(0) != 0;
    const bool indexFile = state.range(1) != 0;
    std::vector<char> buffer;
    double walk = 0, read = 0;
    std::int64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!indexFile)
            removeIndexFiles(cat.folder());
        auto r0 = std::chrono::steady_clock::now();
        plainRead(cat.bandsFile(), buffer);
        read += seconds(std::chrono::steady_clock::now() - r0);
        state.ResumeTiming();

        const auto w0 = std::chrono::steady_clock::now();
        auto db = store::Catalogue::open(cat.folder());
        auto bands = db->openTable(sc::Bands, store::OpenMode::ReadOnly);
        bands->setIndex(sc::bands::NameIndex);
        records = 0;
        const std::string name(sc::bands::BandName);
        for (; !bands->eof(); bands->moveNext()) {
            if (readNames)
                benchmark::DoNotOptimize(bands->text(name));
            ++records;
        }
        walk += seconds(std::chrono::steady_clock::now() - w0);
    }
    if (records != cat.artists())
        state.SkipWithError("the walk did not reach every artist");
    state.counters["records"] = static_cast<double>(records);
    state.counters["vs_read"] = read > 0 ? walk / read : 0;
}

// A 256 MiB BANDS file of which three records hold data, the rest a hole of the file, walked
// by name as the artist list does. resident_MiB: what the process holds more during the walk
// than before it; file_MiB: the file's size; vs_read as above.
void BM_SparseBandsWalkByName(benchmark::State& state)
{
    std::string folder = (fs::temp_directory_path() / "brellon-bench-sparse-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error("cannot make a temporary folder");
    store::createCatalogue(folder);
    {
        auto db = store::Catalogue::open(folder);
        auto bands = db->openTable(sc::Bands);
        for (const char* name : {"Charlie", "Alpha", "Bravo"}) {
            bands->addNew();
            bands->setField(sc::bands::BandKey, std::string("000000000") + name[0]);
            bands->setField(sc::bands::BandName, name);
            bands->update();
        }
    }
    const std::string file = folder + "/BANDS.dbf";
    const std::uint64_t size = std::uint64_t(256) << 20;
    {
        const int fd = ::open(file.c_str(), O_RDWR);
        char head[12];
        if (fd < 0 || ::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
            throw std::runtime_error("cannot read " + file);
        const std::uint64_t headerLength =
            static_cast<unsigned char>(head[8]) | static_cast<unsigned char>(head[9]) << 8;
        const std::uint64_t recordLength =
            static_cast<unsigned char>(head[10]) | static_cast<unsigned char>(head[11]) << 8;
        const auto records = static_cast<std::uint32_t>((size - headerLength - 1) / recordLength);
        char count[4];
        for (int i = 0; i < 4; ++i)
            count[i] = static_cast<char>((records >> (8 * i)) & 0xFF);
        const char end = 0x1A;
        if (::ftruncate(fd, static_cast<off_t>(headerLength + records * recordLength)) != 0 ||
            ::pwrite(fd, count, 4, 4) != 4 ||
            ::pwrite(fd, &end, 1, static_cast<off_t>(headerLength + records * recordLength)) != 1)
            throw std::runtime_error("cannot write " + file);
        ::close(fd);
    }
    std::vector<char> buffer;
    double walk = 0, read = 0, resident = 0;
    std::int64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeIndexFiles(folder);
        auto r0 = std::chrono::steady_clock::now();
        plainRead(file, buffer);
        read += seconds(std::chrono::steady_clock::now() - r0);
        std::vector<char>().swap(buffer);
        const std::size_t before = residentBytes();
        state.ResumeTiming();

        const auto w0 = std::chrono::steady_clock::now();
        auto db = store::Catalogue::open(folder);
        auto bands = db->openTable(sc::Bands, store::OpenMode::ReadOnly);
        bands->setIndex(sc::bands::NameIndex);
        records = 0;
        for (; !bands->eof(); bands->moveNext())
            ++records;
        walk += seconds(std::chrono::steady_clock::now() - w0);
        resident = std::max(resident, static_cast<double>(residentBytes() - before));
    }
    fs::remove_all(folder);
    if (records != 3)
        state.SkipWithError("the walk did not find the three artists");
    state.counters["records"] = static_cast<double>(records);
    state.counters["file_MiB"] = static_cast<double>(size >> 20);
    state.counters["resident_MiB"] = resident / (1 << 20);
    state.counters["vs_read"] = read > 0 ? walk / read : 0;
}

void BM_OpenBandsAndReadInRecordOrder(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    for (auto _ : state) {
        auto db = store::Catalogue::open(cat.folder());
        auto bands = db->openTable(sc::Bands, store::OpenMode::ReadOnly);
        const std::string name(sc::bands::BandName);
        for (; !bands->eof(); bands->moveNext())
            benchmark::DoNotOptimize(bands->text(name));
    }
}

#ifdef BRELLON_WITH_SHAPELIB
// The same reading with shapelib's DBF reader: every record's BANDNAME in record order.
void BM_ShapelibReadBands(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    for (auto _ : state) {
        DBFHandle h = DBFOpen(cat.bandsFile().c_str(), "rb");
        if (!h) {
            state.SkipWithError("shapelib cannot open BANDS");
            return;
        }
        const int field = DBFGetFieldIndex(h, "BANDNAME");
        const int count = DBFGetRecordCount(h);
        for (int i = 0; i < count; ++i) {
            if (DBFIsRecordDeleted(h, i))
                continue;
            benchmark::DoNotOptimize(DBFReadStringAttribute(h, i, field));
        }
        DBFClose(h);
    }
}
#endif

#ifdef BRELLON_WITH_SHAPELIB
// What `dump BANDS --index BANDSNAM` reads, through shapelib: every live record's name, sorted
// without regard to case (equal names in record order), then every field in that order.
static void shapelibReadBandsByName(const std::string& file)
{
    DBFHandle h = DBFOpen(file.c_str(), "rb");
    if (!h)
        throw std::runtime_error("shapelib cannot open " + file);
    const int nameField = DBFGetFieldIndex(h, "BANDNAME");
    const int count = DBFGetRecordCount(h);
    const int fields = DBFGetFieldCount(h);
    std::vector<std::pair<std::string, int>> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        if (!DBFIsRecordDeleted(h, i))
            names.emplace_back(DBFReadStringAttribute(h, i, nameField), i);
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return ::strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    for (const auto& entry : names)
        for (int f = 0; f < fields; ++f)
            benchmark::DoNotOptimize(DBFReadStringAttribute(h, entry.second, f));
    DBFClose(h);
}
#endif

// The tool's `dump DIR BANDS --index BANDSNAM > /dev/null`, measured beside its yardsticks in the
// same run: vs_read (one plain read() of the file), vs_read_and_write (that read plus writing
// the dump's output to /dev/null), each also into new memory, and vs_shapelib (shapelib doing
// the same reading and sorting). range(0): 1 for a folder as a user has it, BANDSNAM's order
// saved beside the table by an earlier open; 0 for the first dump of a folder without it.
void BM_DumpBandsByName(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    const bool indexFile = state.range(0) != 0;
    if (indexFile) {
        auto db = store::Catalogue::open(cat.folder());
        db->openTable(sc::Bands, store::OpenMode::ReadOnly)->setIndex(sc::bands::NameIndex);
    } // the close saves the order
    const std::vector<std::string> args{"dump", cat.folder(), "BANDS", "--index", "BANDSNAM"};
    std::string output;
    {
        std::ostringstream out, err;
        if (tool::runTool(args, out, err) != 0) {
            state.SkipWithError("the dump failed");
            return;
        }
        output = out.str();
    }
    const int devNull = ::open("/dev/null", O_WRONLY);
    std::ofstream out("/dev/null", std::ios::binary);
    auto writeOutput = [&] {
        constexpr std::size_t Piece = std::size_t(1) << 20;
        for (std::size_t at = 0; at < output.size(); at += Piece)
            if (::write(devNull, output.data() + at, std::min(Piece, output.size() - at)) < 0)
                throw std::runtime_error("cannot write to /dev/null");
    };
    // Each yardstick read twice: into the memory of the read before (as BM_PlainReadBands) and
    // into new memory, as a program that reads the file once does (the dump's case).
    std::vector<char> buffer;
    plainRead(cat.bandsFile(), buffer);
    double dump = 0, read = 0, readNew = 0, readWrite = 0, readWriteNew = 0, shapelib = 0;
    auto timed = [](auto&& work) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        return seconds(std::chrono::steady_clock::now() - t0);
    };
    for (auto _ : state) {
        state.PauseTiming();
        read += timed([&] { plainRead(cat.bandsFile(), buffer); });
        readWrite += timed([&] {
            plainRead(cat.bandsFile(), buffer);
            writeOutput();
        });
        std::vector<char> fresh;
        readNew += timed([&] { plainRead(cat.bandsFile(), fresh); });
        std::vector<char>().swap(fresh);
        readWriteNew += timed([&] {
            plainRead(cat.bandsFile(), fresh);
            writeOutput();
        });
        std::vector<char>().swap(fresh);
#ifdef BRELLON_WITH_SHAPELIB
        shapelib += timed([&] { shapelibReadBandsByName(cat.bandsFile()); });
#endif
        if (!indexFile)
            removeIndexFiles(cat.folder());
#ifdef __GLIBC__
        // shapelib's million freed names sit in the allocator's fast bins; the dump's first
        // large allocation would merge them all inside the timed part. A process that runs the
        // dump starts from a fresh heap, so they are merged here, for either case alike.
        ::malloc_trim(0);
#endif
        state.ResumeTiming();

        dump += timed([&] {
            std::ostringstream err;
            if (tool::runTool(args, out, err) != 0)
                state.SkipWithError("the dump failed");
        });
    }
    ::close(devNull);
    state.counters["output_MiB"] = static_cast<double>(output.size()) / (1 << 20);
    state.counters["vs_read"] = read > 0 ? dump / read : 0;
    state.counters["vs_read_and_write"] = readWrite > 0 ? dump / readWrite : 0;
    state.counters["vs_read_new_memory"] = readNew > 0 ? dump / readNew : 0;
    state.counters["vs_read_and_write_new_memory"] = readWriteNew > 0 ? dump / readWriteNew : 0;
    if (shapelib > 0)
        state.counters["vs_shapelib"] = dump / shapelib;
}

// BANDS loaded as a window's first opening loads it, into a table of its own: the records read
// into new memory and their flags looked at (range(0) 1), or only the records read by
// `range(1)` threads as the load reads them (range(0) 0). vs_fresh: against one read() of the
// file into memory newly taken from the system, measured between the iterations.
void BM_LoadBands(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    const bool load = state.range(0) != 0;
    const auto threads = static_cast<unsigned>(state.range(1));
    double took = 0, fresh = 0;
    std::int64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fresh += freshReadSeconds(cat.bandsFile());
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (load) {
            store::TableData table(std::string(sc::Bands), cat.bandsFile());
            table.load(*store::realFileSystem());
            records = table.liveCount();
            took += seconds(std::chrono::steady_clock::now() - t0);
            state.PauseTiming(); // its memory given back outside the timing, as for the yardstick
        } else {
            auto file =
                store::realFileSystem()->open(cat.bandsFile(), store::FileSystem::Access::Read);
            store::RecordBytes bytes(static_cast<std::size_t>(file->size()));
            if (store::readRecords(*file, 0, bytes, threads) != bytes.size())
                state.SkipWithError("the read did not reach the file's end");
            took += seconds(std::chrono::steady_clock::now() - t0);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    if (load && records != cat.artists())
        state.SkipWithError("the load did not find every artist");
    state.counters["vs_fresh"] = fresh > 0 ? took / fresh : 0;
}

void BM_Seek(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    const bool byName = state.range(0) != 0;
    auto db = store::Catalogue::open(cat.folder());
    auto bands = db->openTable(sc::Bands, store::OpenMode::ReadOnly);
    bands->setIndex(std::string(byName ? sc::bands::NameIndex : sc::bands::KeyIndex));
    const auto& values = byName ? cat.names() : cat.keys();
    std::size_t i = 0, misses = 0;
    for (auto _ : state) {
        bands->seek(store::SeekOp::Equal, values[i++ % values.size()]);
        misses += bands->noMatch();
    }
    if (misses)
        state.SkipWithError("a seek for a name on file found nothing");
}

// The tracks window's load: ">=" on COMPTKEY with the padded key, then the compilation's rows.
void BM_SeekCompilationRows(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    auto db = store::Catalogue::open(cat.folder());
    auto comps = db->openTable(sc::Comps, store::OpenMode::ReadOnly);
    std::vector<std::string> keys;
    for (; !comps->eof() && keys.size() < 4096; comps->moveNext())
        keys.push_back(comps->text(sc::comps::CompKey));
    auto rows = db->openTable(sc::CompTrks, store::OpenMode::ReadOnly);
    rows->setIndex(sc::comptrks::KeyIndex);
    const std::string keyField(sc::comptrks::CompKey);
    std::size_t i = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        std::string key = keys[i++ % keys.size()];
        std::string padded = key;
        padded.resize(10, ' ');
        rows->seek(store::SeekOp::GreaterOrEqual, padded);
        for (; !rows->noMatch() && !rows->eof() && rows->text(keyField) == key; rows->moveNext())
            ++found;
    }
    state.counters["rows_per_op"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

// A walk of BANDSNAM reading every name, the index built before the timing. range(0): 1 when
// each name is appended to one buffer (appendText), 0 when each is a string of its own (text());
// range(1): 0 for the same walk in record order, which shows what the index's order adds.
// vs_read: the walk's time in plain reads of BANDS, measured between the iterations.
void BM_FullIndexWalk(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    auto db = store::Catalogue::open(cat.folder());
    auto bands = db->openTable(sc::Bands, store::OpenMode::ReadOnly);
    bands->setIndex(sc::bands::NameIndex); // built here, before the timing
    const std::string name(sc::bands::BandName);
    const bool intoBuffer = state.range(0) != 0;
    const bool byName = state.range(1) != 0;
    std::size_t field = 0;
    while (!store::sameName(bands->fields()[field].name, name))
        ++field;
    std::string buffer;
    double walk = 0, read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        read += plainReadSeconds(cat.bandsFile());
        state.ResumeTiming();
        const auto w0 = std::chrono::steady_clock::now();
        bands->setIndex(byName ? sc::bands::NameIndex : "");
        if (intoBuffer) {
            for (; !bands->eof(); bands->moveNext()) {
                buffer.clear();
                bands->appendText(field, buffer);
                benchmark::DoNotOptimize(buffer.data());
            }
        } else {
            for (; !bands->eof(); bands->moveNext())
                benchmark::DoNotOptimize(bands->text(name));
        }
        walk += seconds(std::chrono::steady_clock::now() - w0);
    }
    state.SetItemsProcessed(state.iterations() * cat.artists());
    state.counters["vs_read"] = read > 0 ? walk / read : 0;
}

} // namespace benchstore

using namespace benchstore;

BENCHMARK(BM_PlainReadBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBandsAndWalkByName)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->ArgNames({"names", "indexFile"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBandsAndReadInRecordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparseBandsWalkByName)->Unit(benchmark::kMillisecond);
#ifdef BRELLON_WITH_SHAPELIB
BENCHMARK(BM_ShapelibReadBands)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_DumpBandsByName)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("indexFile")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBands)
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 3})
    ->Args({0, 4})
    ->ArgNames({"load", "threads"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->Arg(1)->Arg(0)->ArgName("byName")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekCompilationRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullIndexWalk)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->ArgNames({"intoBuffer", "byName"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendBands)
    ->Args({1, 1})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->ArgNames({"perTransaction", "nameIndex"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstAppendAfterOpen)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatchUpWithOtherCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadAfterOtherToolsEdit)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleMemoryPeak)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseAfterOneAppend)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateOneRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveThousandRows)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // --peak-of FILE PROGRAM ARGS...: runs the program and writes its peak (KiB) to FILE.
    if (argc >= 4 && std::string(argv[1]) == "--peak-of") {
        long peakKiB = 0;
        const int status = runMeasured(argv + 3, peakKiB);
        std::ofstream(argv[2]) << peakKiB << '\n';
        return status;
    }
    return runBenchmarks(argc, argv);
}
