#pragma once

#include "store/Catalogue.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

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
