/*
 * Keeps a flat folder of byte strings in memory behind the store's file interface. A path counts
 * only by the part after its last slash, which is the key in one map. Each open handle shares its
 * string with the map, so a write through one handle is seen at once by other handles on that file
 * and by whoever looks through files(). A handle keeps its bytes alive after the name is removed
 * or renamed. Flushing does nothing.
 */
#pragma once

#include "store/FileSystem.h"
#include "store/StoreError.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A folder held in memory, so that the fuzzer runs thousands of catalogues a second. One
// process, so every lock is granted.
class MemoryFileSystem final : public store::FileSystem
{
public:
    explicit MemoryFileSystem(std::string folder) : m_folder(std::move(folder)) {}

    // The live map, not a copy: a caller can change a file's bytes underneath handles that are
    // already open.
    std::map<std::string, std::shared_ptr<std::string>>& files() { return m_files; }
    void put(const std::string& name, std::string bytes)
    {
        // Puts a new string in the map instead of changing the old one, so handles opened earlier
        // on this name keep the old bytes.
        m_files[name] = std::make_shared<std::string>(std::move(bytes));
    }
    std::string name(const std::string& path) const
    {
        // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
        // "/catalogue/BANDS.DBF" gives "BANDS.DBF".
        return path.substr(path.find_last_of('/') + 1);
    }

    std::unique_ptr<store::File> open(const std::string& path, Access access) override
    {
        auto it = m_files.find(name(path));
        const bool creates =
            access == Access::Create || access == Access::OwnCreate || access == Access::CreateNew;
        // Only CreateNew refuses an existing file. Create and OwnCreate open it with its bytes
        // kept, not emptied.
        if (access == Access::CreateNew && it != m_files.end())
            throw store::StoreError("Cannot create \"" + path + "\": it exists.");
        if (it == m_files.end()) {
            if (!creates)
                throw store::StoreError("Cannot open \"" + path + "\": No such file.");
            it = m_files.emplace(name(path), std::make_shared<std::string>()).first;
        }
        return std::make_unique<MemoryFile>(path, it->second);
    }
    bool exists(const std::string& path) override
    {
        return path == m_folder || m_files.count(name(path)) > 0;
    }
    bool isDirectory(const std::string& path) override { return path == m_folder; }
    Kind kind(const std::string& path) override
    {
        return path == m_folder            ? Kind::Folder
               : m_files.count(name(path)) ? Kind::File
                                           : Kind::Missing;
    }
    std::vector<std::string> list(const std::string&) override
    {
        std::vector<std::string> out;
        for (const auto& f : m_files)
            out.push_back(f.first);
        return out;
    }
    void remove(const std::string& path) override { m_files.erase(name(path)); }
    void rename(const std::string& from, const std::string& to) override
    {
        auto it = m_files.find(name(from));
        if (it == m_files.end())
            throw store::StoreError("Cannot rename \"" + from + "\": No such file.");
        // The pointer is taken before erase makes the iterator invalid. A file already under the
        // new name is replaced, and renaming a file to its own name keeps it.
        auto bytes = it->second;
        m_files.erase(it);
        m_files[name(to)] = bytes;
    }
    void flushFolder(const std::string&) override {}
    std::string identity(const std::string& path) override { return name(path); }

private:
    class MemoryFile final : public store::File
    {
    public:
        MemoryFile(std::string path, std::shared_ptr<std::string> bytes)
            : m_path(std::move(path)), m_bytes(std::move(bytes))
        {
        }
        const std::string& path() const override { return m_path; }
        std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override
        {
            // Besides reporting the end of the file, this keeps the subtraction below from
            // wrapping.
            if (offset >= m_bytes->size())
                return 0;
            const std::size_t n = std::min<std::uint64_t>(size, m_bytes->size() - offset);
            std::memcpy(data, m_bytes->data() + offset, n);
            return n;
        }
        void writeAt(std::uint64_t offset, const void* data, std::size_t size) override
        {
            // Compared by subtraction, since offset + size could overflow and pass the test.
            if (offset > Limit || size > Limit - offset)
                throw store::StoreError("Cannot write to \"" + m_path + "\": No space left.");
            // A write past the end fills the gap with zero bytes.
            if (m_bytes->size() < offset + size)
                m_bytes->resize(offset + size, '\0');
            std::memcpy(m_bytes->data() + offset, data, size);
        }
        std::uint64_t size() override { return m_bytes->size(); }
        void truncate(std::uint64_t size) override
        {
            if (size > Limit)
                throw store::StoreError("Cannot truncate \"" + m_path + "\": No space left.");
            m_bytes->resize(size, '\0');
        }
        void flush() override {}
        bool tryLock(bool) override { return true; }
        void unlock() override {}

    private:
        // 64 << 20 is 67,108,864 bytes. Without a ceiling, a wild offset taken from fuzzed bytes
        // could use up the memory.
        static constexpr std::uint64_t Limit = std::uint64_t(64) << 20;
        std::string m_path;
        std::shared_ptr<std::string> m_bytes;
    };

    std::string m_folder;
    std::map<std::string, std::shared_ptr<std::string>> m_files;
};
