/*
 * Builds one sample catalogue on disk when it is first asked for and hands the same one to later
 * callers in the process. The constructor works in a fixed order: temporary root, sizes, tables,
 * sample records, then a second opening that gathers band names and keys for seeks. Readers use
 * that folder directly, while writers take a copy made at their first request. Both lie under the
 * one root, so a single removal at exit clears them.
 */
#pragma once
// The engine benchmarks' large sample catalogue, made once per run in a temporary folder, and
// the benchmarks that brellon-bench-store runs: reads in bench_store.cpp, writes in
// bench_store_write.cpp.
#include "sample/SampleData.h"
#include "sample/SampleWriter.h"

#include "BenchFolder.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace benchstore
{

namespace fs = std::filesystem;
namespace sc = store::schema;

// The large catalogue: made on first use, removed when the run ends.
class LargeCatalogue
{
public:
    // The first caller pays for the whole build, so call this before a timed loop starts.
    static LargeCatalogue& get()
    {
        static LargeCatalogue instance;
        return instance;
    }

    const std::string& folder() const { return m_folder; }
    const std::string& bandsFile() const { return m_bandsFile; }
    std::int64_t artists() const { return m_size.artists; }

    // A copy for benchmarks that write, so that the reading ones keep their numbers.
    const std::string& writableCopy()
    {
        // An empty m_copy means no copy exists yet. Later calls return the same folder, so what
        // one writing benchmark changes is still there for the next.
        if (m_copy.empty()) {
            m_copy = m_root + "/writable";
            fs::copy(m_folder, m_copy);
            // The lock file comes over with the other files and must not stay in the copy.
            // Removing it is no error when it is absent.
            fs::remove(m_copy + "/brellon.lck");
        }
        return m_copy;
    }

    // Names and keys of records picked at random, for seeks.
    const std::vector<std::string>& names() const { return m_names; }
    // The two lists are shuffled separately, so names()[i] and keys()[i] need not belong to the
    // same record.
    const std::vector<std::string>& keys() const { return m_keys; }

    ~LargeCatalogue()
    {
        // With an error code the removal does not throw on a file system error, which in a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

private:
    LargeCatalogue()
    {
        std::string pattern = (fs::temp_directory_path() / "brellon-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // pattern then holds the real path.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_root = pattern;
        m_folder = m_root + "/catalogue";
        m_size.artists = benchArtists();
        // With 1,000,000 artists this gives 100,000 compilations and 1,000,000 rows; with the
        // minimum of 10 artists, one compilation.
        m_size.compilations = m_size.artists / 10;
        m_size.rows = m_size.artists;

        const auto start = std::chrono::steady_clock::now();
        fs::create_directory(m_folder);
        store::createCatalogue(m_folder);
        {
            // The inner scope releases this catalogue before the clock is read and before the
            // folder is opened again below.
            auto db = store::Catalogue::open(m_folder);
            sample::writeSample(*db, m_size);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cerr << "Sample catalogue of " << m_size.artists << " artists, " << m_size.compilations
                  << " compilations, " << m_size.rows << " rows made in " << took.count()
                  << " s in " << m_folder << '\n';

        m_bandsFile = tableFile(m_folder, sc::Bands);

        auto db = store::Catalogue::open(m_folder);
        auto bands = db->openTable(sc::Bands, store::OpenMode::ReadOnly);
        std::vector<std::string> all;
        for (; !bands->eof(); bands->moveNext()) {
            all.push_back(bands->text(sc::bands::BandName));
            m_keys.push_back(bands->text(sc::bands::BandKey));
        }
        // The fixed seed makes repeated runs over the same records seek the same names and keys.
        std::mt19937_64 random(7);
        std::shuffle(all.begin(), all.end(), random);
        std::shuffle(m_keys.begin(), m_keys.end(), random);
        // At most 4096 names are kept, or all of them in a smaller catalogue. The keys are cut to
        // the same count.
        all.resize(std::min<std::size_t>(all.size(), 4096));
        m_keys.resize(all.size());
        m_names = std::move(all);
    }

    sample::SampleSize m_size;
    std::string m_root;
    std::string m_folder;
    std::string m_bandsFile;
    std::string m_copy;
    std::vector<std::string> m_names;
    std::vector<std::string> m_keys;
};

inline double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

inline std::size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second number is the resident size in pages, hence the multiplication below: 1,000
        // pages of 4,096 bytes give 4,096,000. A file that can't be opened or parsed gives 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Reads.
void BM_PlainReadBands(benchmark::State& state);
void BM_OpenBandsAndWalkByName(benchmark::State& state);
void BM_SparseBandsWalkByName(benchmark::State& state);
void BM_OpenBandsAndReadInRecordOrder(benchmark::State& state);
#ifdef BRELLON_WITH_SHAPELIB
void BM_ShapelibReadBands(benchmark::State& state);
#endif
void BM_DumpBandsByName(benchmark::State& state);
void BM_LoadBands(benchmark::State& state);
void BM_Seek(benchmark::State& state);
void BM_SeekCompilationRows(benchmark::State& state);
void BM_FullIndexWalk(benchmark::State& state);

// Writes, and the runs of the tool as a process of its own.
void BM_AppendBands(benchmark::State& state);
void BM_FirstAppendAfterOpen(benchmark::State& state);
void BM_CatchUpWithOtherCatalogue(benchmark::State& state);
void BM_ReloadAfterOtherToolsEdit(benchmark::State& state);
void BM_SampleMemoryPeak(benchmark::State& state);
void BM_CloseAfterOneAppend(benchmark::State& state);
void BM_UpdateOneRecord(benchmark::State& state);
void BM_SaveThousandRows(benchmark::State& state);

// Runs argv (stdout to /dev/null) and answers its exit status and peak resident memory.
int runMeasured(char* const argv[], long& peakKiB);

} // namespace benchstore
