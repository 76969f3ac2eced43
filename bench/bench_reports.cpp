// The catalogue tool's reports and relations check on a sample catalogue of 1,000,000 artists,
// 100,000 compilations and 1,000,000 rows (BRELLON_BENCH_ARTISTS sets the artists and rows),
// made once per run in TMPDIR.
//
// Each opens the catalogue as the tool does (read only, the tables mapped from their files).
// The time of one report (opening the catalogue included, the output discarded) is given in
// plain read()s measured between the iterations: vs_read_fresh in one read() of each table the
// report reads, each into memory newly taken from the system (as a first read in a new process
// pays it: the yardstick of the reports' goal); vs_read in reads of BANDS.dbf into new memory;
// vs_read_tables in reads of all four table files into a buffer used before. heap_MiB: the most
// the heap held beyond what it held before the catalogue was opened (its tables and indexes
// included), sampled through the progress hook.
//
// BM_DuckDB: the same answers from DuckDB (bench/duckdb_reports.js, one thread, the tables
// loaded from the tool's dumps before the query is timed) beside Brellon's whole report or check
// in the same iteration: vs_duckdb is Brellon's time over DuckDB's query alone. DuckDB runs on one
// thread; Brellon's reports share a large table's walks and their lines' formatting among a few. It
// needs node and the npm package scripts/install-deps.sh installs (BRELLON_DUCKDB_DIR, else
// ~/.cache/brellon/duckdb); without them it is skipped with a note.
#include "RelationsCheck.h"
#include "Report.h"
#include "ToolCommands.h"
#include "sample/SampleWriter.h"

#include "BenchFolder.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/ReadOnlyFileSystem.h"
#include "store/Schema.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace
{

class LargeCatalogue
{
public:
    static LargeCatalogue& get()
    {
        static LargeCatalogue instance;
        return instance;
    }
    const std::string& folder() const { return m_folder; }
    const std::vector<std::string>& tables() const { return m_tables; }
    std::string bands() const { return m_bands; }
    ~LargeCatalogue()
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

private:
    LargeCatalogue()
    {
        std::string pattern = (fs::temp_directory_path() / "brellon-bench-reports-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_root = pattern;
        m_folder = m_root + "/catalogue";
        sample::SampleSize size;
        size.artists = benchArtists();
        size.compilations = size.artists / 10;
        size.rows = size.artists;
        const auto start = std::chrono::steady_clock::now();
        fs::create_directory(m_folder);
        store::createCatalogue(m_folder);
        {
            auto db = store::Catalogue::open(m_folder);
            sample::writeSample(*db, size);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cerr << "Sample catalogue of " << size.artists << " artists, " << size.compilations
                  << " compilations, " << size.rows << " rows made in " << took.count() << " s\n";
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && store::sameName(name.substr(name.size() - 4), ".dbf"))
                m_tables.push_back(entry.path().string());
            if (store::sameName(name, "BANDS.dbf"))
                m_bands = entry.path().string();
        }
    }
    std::string m_root, m_folder, m_bands;
    std::vector<std::string> m_tables;
};

// The catalogue as the tool's report and check open it: read only, the tables mapped.
std::shared_ptr<store::Catalogue> openAsTheTool(const std::string& folder, bool check = false)
{
    store::Catalogue::Options options;
    options.finishCreation = false;
    options.mapTables = true;
    if (check)
        options.fileSystem = store::readOnlyFileSystem();
    return store::Catalogue::open(folder, options);
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// What the heap holds in use now (freed memory the allocator keeps does not count).
std::size_t heapBytes()
{
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Counts what a report writes and keeps none of it.
class CountingBuffer : public std::streambuf
{
public:
    std::uint64_t bytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        bytes += static_cast<std::uint64_t>(n);
        return n;
    }
    int_type overflow(int_type c) override
    {
        ++bytes;
        return c;
    }
};

// Runs `work` once per iteration, plain reads between, and the counters described above;
// `tables` are those the work reads.
template <typename Work>
void measure(benchmark::State& state, const std::vector<std::string_view>& tables, Work work)
{
    auto& cat = LargeCatalogue::get();
    std::vector<char> buffer;
    double spent = 0, readBands = 0, readTables = 0, readFresh = 0;
    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto table : tables)
            readFresh += freshReadSeconds(tableFile(cat.folder(), table));
        auto r0 = std::chrono::steady_clock::now();
        plainRead(cat.bands(), buffer);
        readBands += seconds(std::chrono::steady_clock::now() - r0);
        r0 = std::chrono::steady_clock::now();
        for (const auto& t : cat.tables())
            plainRead(t, buffer);
        readTables += seconds(std::chrono::steady_clock::now() - r0);
        std::vector<char>().swap(buffer);
        const std::size_t before = heapBytes();
        state.ResumeTiming();

        const auto w0 = std::chrono::steady_clock::now();
        const tool::ReportProgress sample = [&](std::int64_t, std::int64_t) {
            const std::size_t now = heapBytes();
            peak = std::max(peak, now - std::min(before, now));
        };
        work(cat.folder(), sample);
        spent += seconds(std::chrono::steady_clock::now() - w0);
    }
    state.counters["vs_read_fresh"] = readFresh > 0 ? spent / readFresh : 0;
    state.counters["vs_read"] = readBands > 0 ? spent / readBands : 0;
    state.counters["vs_read_tables"] = readTables > 0 ? spent / readTables : 0;
    state.counters["heap_MiB"] = static_cast<double>(peak) / (1 << 20);
}

void BM_Report(benchmark::State& state)
{
    const auto kind = static_cast<tool::ReportKind>(state.range(0));
    const auto format = static_cast<tool::ReportFormat>(state.range(1));
    std::uint64_t bytes = 0;
    namespace sc = store::schema;
    const std::vector<std::string_view> tables =
        kind == tool::ReportKind::Tracks    ? std::vector{sc::Bands, sc::CompTrks}
        : kind == tool::ReportKind::Artists ? std::vector{sc::Bands, sc::Countrys}
                                            : std::vector{sc::Bands, sc::Comps, sc::CompTrks};
    measure(state, tables, [&](const std::string& folder, const tool::ReportProgress& progress) {
        auto db = openAsTheTool(folder);
        tool::ReportRequest request;
        request.kind = kind;
        request.format = format;
        request.catalogueName = "bench";
        request.date = "2026-12-22";
        request.progress = progress;
        CountingBuffer counting;
        std::ostream out(&counting);
        tool::writeReport(*db, request, out);
        bytes = counting.bytes;
    });
    state.counters["output_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_CheckRelations(benchmark::State& state)
{
    std::int64_t findings = 0;
    namespace sc = store::schema;
    const std::vector<std::string_view> tables = {sc::Bands, sc::Comps, sc::CompTrks};
    measure(state, tables, [&](const std::string& folder, const tool::ReportProgress& progress) {
        auto db = openAsTheTool(folder, true);
        findings = 0;
        const auto counts = tool::checkRelations(*db, [&](const tool::RelationFinding&) {
            if ((++findings & 0xFFFF) == 0)
                progress(findings, 0);
        });
        progress(findings, 0);
        benchmark::DoNotOptimize(counts);
    });
    state.counters["findings"] = static_cast<double>(findings);
}

// The yardstick for heap_MiB: the catalogue opened with every table on every index the reports
// and the check use, and nothing else.
void BM_OpenEveryIndex(benchmark::State& state)
{
    namespace sc = store::schema;
    const std::vector<std::string_view> tables = {sc::Bands, sc::Comps, sc::CompTrks, sc::Countrys};
    measure(state, tables, [&](const std::string& folder, const tool::ReportProgress& progress) {
        auto db = store::Catalogue::open(folder);
        std::vector<std::unique_ptr<store::Cursor>> cursors;
        for (const auto& index : store::schema::indexes()) {
            cursors.push_back(db->openTable(index.table, store::OpenMode::ReadOnly));
            cursors.back()->setIndex(index.name);
        }
        cursors.push_back(db->openTable(sc::Countrys, store::OpenMode::ReadOnly));
        progress(0, 0);
    });
}

// Where the DuckDB package is, or "" when it is not installed.
std::string duckdbDir()
{
    const char* set = std::getenv("BRELLON_DUCKDB_DIR");
    const char* home = std::getenv("HOME");
    std::string dir = set ? set : home ? std::string(home) + "/.cache/brellon/duckdb" : "";
    if (dir.empty() || !fs::exists(fs::path(dir) / "node_modules/@duckdb/node-api"))
        return {};
    return dir;
}

// The tables as the tool dumps them, made once per run beside the catalogue.
const std::string& dumps()
{
    static const std::string folder = [] {
        const auto& cat = LargeCatalogue::get();
        std::string out = cat.folder() + "-dumps";
        fs::create_directories(out);
        for (const char* table : {"BANDS", "COMPS", "COMPTRKS", "COUNTRYS"}) {
            std::ofstream file(out + "/" + table + ".tsv", std::ios::binary);
            std::ostringstream err;
            if (tool::runTool({"dump", cat.folder(), table}, file, err) != 0)
                throw std::runtime_error("cannot dump " + std::string(table) + ": " + err.str());
        }
        return out;
    }();
    return folder;
}

// One timed DuckDB query: its seconds and the answer's rows.
std::pair<double, std::int64_t> duckdbQuery(const std::string& dir, const char* query)
{
    const std::string command = "node '" BRELLON_BENCH_SOURCE_DIR "/duckdb_reports.js' '" + dir +
                                "' '" + dumps() + "' " + query + " 1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run node");
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !read)
        throw std::runtime_error(std::string("the DuckDB query ") + query + " failed");
    double seconds = 0;
    long long rows = 0;
    if (std::sscanf(line, "%lf %lld", &seconds, &rows) != 2)
        throw std::runtime_error(std::string("the DuckDB query ") + query + " answered " + line);
    return {seconds, rows};
}

// range(0): the report kind as BM_Report numbers them, 4 the relations check. Brellon writes
// CSV, the form nearest a query's answer.
void BM_DuckDB(benchmark::State& state)
{
    const std::string dir = duckdbDir();
    if (dir.empty()) {
        state.SkipWithError("DuckDB is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    static const char* const Queries[] = {"compilations", "appearances", "tracks", "artists",
                                          "relations"};
    const auto which = static_cast<std::size_t>(state.range(0));
    auto& cat = LargeCatalogue::get();
    dumps();
    double brellon = 0, duckdb = 0;
    std::int64_t duckdbRows = 0, brellonRows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto db = openAsTheTool(cat.folder(), which == 4);
        if (which < 4) {
            tool::ReportRequest request;
            request.kind = static_cast<tool::ReportKind>(which);
            request.format = tool::ReportFormat::Csv;
            request.catalogueName = "bench";
            request.date = "2026-12-22";
            CountingBuffer counting;
            std::ostream out(&counting);
            tool::writeReport(*db, request, out);
        } else {
            const auto counts = tool::checkRelations(*db, {});
            brellonRows = counts.of(tool::RelationKind::MissingCompilation) +
                          counts.of(tool::RelationKind::MissingArtist) +
                          counts.of(tool::RelationKind::ArtistOnNoRow);
        }
        db.reset();
        brellon += seconds(std::chrono::steady_clock::now() - start);
        state.PauseTiming();
        const auto [s, rows] = duckdbQuery(dir, Queries[which]);
        duckdb += s;
        duckdbRows = rows;
        state.ResumeTiming();
    }
    state.SetLabel(Queries[which]);
    state.counters["vs_duckdb"] = duckdb > 0 ? brellon / duckdb : 0;
    state.counters["duckdb_s"] = duckdb / static_cast<double>(state.iterations());
    state.counters["duckdb_rows"] = static_cast<double>(duckdbRows);
    if (which == 4)
        state.counters["brellon_rows"] = static_cast<double>(brellonRows);
}

void BM_PlainReadBands(benchmark::State& state)
{
    auto& cat = LargeCatalogue::get();
    std::vector<char> buffer;
    for (auto _ : state) {
        plainRead(cat.bands(), buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}

} // namespace

BENCHMARK(BM_PlainReadBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEveryIndex)->Unit(benchmark::kMillisecond);
// range(0): compilations, appearances, tracks, artists; range(1): text, csv, html.
BENCHMARK(BM_Report)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->ArgNames({"kind", "format"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRelations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuckDB)->DenseRange(0, 4)->ArgName("query")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
