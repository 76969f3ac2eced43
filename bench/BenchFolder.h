#pragma once

#include "store/Catalogue.h"
#include "store/Schema.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// An empty catalogue in a temporary folder, removed when the run ends.
class BenchFolder
{
public:
    explicit BenchFolder(const char* name) : BenchFolder(name, 0)
    {
        store::createCatalogue(m_path);
    }
    // A copy of another one, for a run that changes what it holds: each run (and each of its
    // repetitions) starts from the same tables.
    static BenchFolder copyOf(const BenchFolder& original, const char* name)
    {
        BenchFolder copy(name, 0);
        std::filesystem::copy(original.path(), copy.path(),
                              std::filesystem::copy_options::recursive);
        return copy;
    }
    // An empty folder, without the tables.
    static BenchFolder empty(const char* name) { return BenchFolder(name, 0); }
    ~BenchFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    BenchFolder(BenchFolder&& other) noexcept : m_path(std::move(other.m_path))
    {
        other.m_path.clear();
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    BenchFolder(const char* name, int) // an empty folder
    {
        namespace fs = std::filesystem;
        std::string pattern =
            (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_path = pattern;
    }
    std::string m_path;
};

// How many artists a benchmark's catalogue holds: BRELLON_BENCH_ARTISTS, else a million.
inline std::int64_t benchArtists()
{
    if (const char* n = std::getenv("BRELLON_BENCH_ARTISTS"))
        return std::max<std::int64_t>(10, std::atoll(n));
    return 1'000'000;
}

// The file of a table in a folder, whatever the case of its name ("BANDS.dbf", "BANDS.DBF").
inline std::string tableFile(const std::string& folder, std::string_view table)
{
    const std::string wanted = std::string(table) + ".dbf";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (store::sameName(entry.path().filename().string(), wanted))
            return entry.path().string();
    return folder + "/" + wanted;
}

// One plain read() of a whole file into the buffer: the yardstick of every figure. Answers the
// bytes read.
inline std::size_t plainRead(const std::string& path, std::vector<char>& buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    buffer.resize(static_cast<std::size_t>(std::filesystem::file_size(path)));
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return done;
}

inline double plainReadSeconds(const std::string& path)
{
    static std::vector<char> buffer;
    const auto start = std::chrono::steady_clock::now();
    plainRead(path, buffer);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One read() of a whole file into memory newly mapped from the system and given back after:
// its pages are faulted in as the read fills them, as in a process's first read of a table
// (plainReadSeconds reads into a buffer used before).
inline double freshReadSeconds(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    void* memory = ::mmap(nullptr, std::max<std::size_t>(size, 1), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        throw std::runtime_error("cannot map memory for " + path);
    }
    auto* buffer = static_cast<char*>(memory);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::munmap(memory, std::max<std::size_t>(size, 1));
    return seconds;
}
