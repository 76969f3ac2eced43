/*
 * Wraps one file layer in another that forwards reads and turns changes into a StoreError. The
 * factory at the end builds the file system wrapper, whose open hands out file wrappers, so the
 * refusal also holds for files already open. Both wrappers pass their refusals through one
 * function, which throws before the wrapped layer is called, so nothing is half done.
 */
#include "ReadOnlyFileSystem.h"

#include "StoreError.h"

namespace store
{

namespace
{

[[noreturn]] void refuse(const std::string& path)
{
    throw StoreError("\"" + path + "\" was not changed: this reads the catalogue only.");
}

class ReadOnlyFile : public File
{
public:
    explicit ReadOnlyFile(std::unique_ptr<File> file) : m_file(std::move(file)) {}
    const std::string& path() const override { return m_file->path(); }
    std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override
    {
        return m_file->readAt(offset, data, size);
    }
    void writeAt(std::uint64_t, const void*, std::size_t) override { refuse(path()); }
    std::uint64_t size() override { return m_file->size(); }
    void truncate(std::uint64_t) override { refuse(path()); }
    // Does nothing instead of refusing: no write gets through this wrapper, so there is nothing to
    // flush, and a caller that flushes as routine goes on.
    void flush() override {}
    bool tryLock(bool exclusive) override
    {
        // An exclusive lock raises StoreError; it does not answer false, as if another held the
        // lock. Shared locks reach the wrapped file.
        if (exclusive)
            refuse(path());
        return m_file->tryLock(false);
    }
    void unlock() override { m_file->unlock(); }
    FileStamp stamp() override { return m_file->stamp(); }
    // Allowed because the mapping is copy-on-write: bytes changed in memory do not reach the file.
    char* mapPrivate(std::uint64_t length) override { return m_file->mapPrivate(length); }

private:
    std::unique_ptr<File> m_file;
};

class ReadOnlyFileSystem : public FileSystem
{
public:
    explicit ReadOnlyFileSystem(std::shared_ptr<FileSystem> base) : m_base(std::move(base)) {}

    std::unique_ptr<File> open(const std::string& path, Access access) override
    {
        // Lists the accesses let through, so one added to Access later is refused until named
        // here.
        if (access != Access::Read && access != Access::OwnRead)
            refuse(path);
        return std::make_unique<ReadOnlyFile>(m_base->open(path, access));
    }
    bool exists(const std::string& path) override { return m_base->exists(path); }
    bool isDirectory(const std::string& path) override { return m_base->isDirectory(path); }
    std::vector<std::string> list(const std::string& folder) override
    {
        return m_base->list(folder);
    }
    void remove(const std::string& path) override { refuse(path); }
    void rename(const std::string& from, const std::string&) override { refuse(from); }
    void flushFolder(const std::string&) override {}
    std::string identity(const std::string& path) override { return m_base->identity(path); }
    FileStamp stamp(const std::string& path) override { return m_base->stamp(path); }
    Kind kind(const std::string& path) override { return m_base->kind(path); }
    void makeFolder(const std::string& path) override { refuse(path); }
    void removeFolder(const std::string& path) override { refuse(path); }

private:
    std::shared_ptr<FileSystem> m_base;
};

} // namespace

std::shared_ptr<FileSystem> readOnlyFileSystem(std::shared_ptr<FileSystem> base)
{
    return std::make_shared<ReadOnlyFileSystem>(base ? std::move(base) : realFileSystem());
}

} // namespace store
