#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace store
{

// What identifies a file's content cheaply: a change by any program alters one of these (the
// times in nanoseconds; a file replaced by a rename has another inode).
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t links = 0; // 0 once the name leads to another file (or to none)
    bool operator==(const FileStamp&) const = default;
};

// One open file. Every failure raises StoreError naming the file and the operation.
class File
{
public:
    virtual ~File() = default;
    virtual const std::string& path() const = 0;
    // Reads up to size bytes at offset; answers how many were read (less only at the end).
    // Several threads may read one file at once, each into its own bytes (a large table's load
    // does): every implementation, and every wrapper, must allow it.
    virtual std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) = 0;
    virtual void writeAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
    virtual std::uint64_t size() = 0;
    virtual void truncate(std::uint64_t size) = 0;
    virtual void flush() = 0; // to the disk, not only to the system's cache
    // Advisory whole-file locks shared with other processes. tryLock answers false when another
    // process holds a conflicting lock.
    virtual bool tryLock(bool exclusive) = 0;
    virtual void unlock() = 0;
    // A POSIX write lock over the whole file, of the kind other dBASE programs take on a table
    // they write (LibreOffice's driver holds one while a table is open): false while another
    // holds any lock on it. An open-file-description lock, so that closing another descriptor
    // of the file cannot drop it. Files of no real disk have none to take.
    virtual bool tryLockRecords() { return true; }
    virtual void unlockRecords() {}
    // The stamp of the open file itself: a write, a rename or a replacement of its name by
    // another file all show in it. This one looks the path up; the real file asks its handle.
    virtual FileStamp stamp();
    // The file's first `length` bytes mapped copy-on-write (munmap to let go): the file's pages
    // themselves, no copy, until a page is written; what another program writes to the file
    // shows through, and a page it cuts off raises SIGBUS. nullptr where files cannot be mapped.
    virtual char* mapPrivate(std::uint64_t length);
};

// The folder operations the engine needs. Tests put a wrapper in front of the real one to make
// writes, flushes or the disk fail at a chosen moment.
class FileSystem
{
public:
    // Tables may be links to files elsewhere; the engine's own files (lock, journal, index
    // caches) never are: the Own forms refuse a link, and CreateNew refuses anything already
    // at the path. Every form refuses what is not a regular file (a FIFO, a device) without
    // blocking on it.
    enum class Access {
        Read,
        ReadWrite,
        Create, // read-write, created when missing
        OwnRead,
        OwnReadWrite,
        OwnCreate, // read-write, created when missing
        CreateNew, // read-write, created here and now: fails when anything stands at the path
    };
    virtual ~FileSystem() = default;
    virtual std::unique_ptr<File> open(const std::string& path, Access access) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;
    virtual std::vector<std::string> list(const std::string& folder) = 0; // names only
    virtual void remove(const std::string& path) = 0;
    virtual void rename(const std::string& from, const std::string& to) = 0;
    virtual void flushFolder(const std::string& folder) = 0; // makes creations and removals durable
    // Identity of a file or folder (device and inode), to tell copies apart.
    virtual std::string identity(const std::string& path) = 0;
    // The real file's stamp; a missing file gives exists false. Wrappers may keep this one.
    virtual FileStamp stamp(const std::string& path);
    // What stands at the name itself, a link never followed (the engine's own names must be
    // what it made them). Wrappers may keep this one.
    enum class Kind { Missing, File, Folder, Link, Other };
    virtual Kind kind(const std::string& path);
    // A new empty folder (StoreError when it cannot be made), and removal of an empty one.
    virtual void makeFolder(const std::string& path);
    virtual void removeFolder(const std::string& path);
};

std::shared_ptr<FileSystem> realFileSystem();

std::string joinPath(const std::string& folder, const std::string& name);
// The last part of a path, and the folder before it ("." when there is none).
std::string fileNameOf(const std::string& path);
std::string folderOf(const std::string& path);

} // namespace store
