/*
 * Carries out the store's file and folder operations with POSIX calls. PosixFileSystem opens a
 * path, checks what it got and hands the descriptor to a PosixFile, which owns it until its
 * destructor closes it. Calls that fail go through one helper that turns the error number into a
 * StoreError, while a missing file is often an ordinary answer instead. Stamps taken by path and
 * by descriptor are filled in by the same function, so the two can be compared. The base-class
 * defaults at the end ask the real disk, which lets a wrapper leave them as they are.
 */
#include "FileSystem.h"

#include "StoreError.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store
{

namespace
{

// The error number is a parameter because calls made before the message is built, such as close,
// may change errno. The operation must read well after "Cannot": "write to" with "a.dbf" gives:
// Cannot write to "a.dbf": followed by the system's text.
[[noreturn]] void fail(const std::string& path, const char* operation, int error)
{
    throw StoreError("Cannot " + std::string(operation) + " \"" + path +
                     "\": " + std::strerror(error) + ".");
}

FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.exists = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005. The cast comes
    // before the multiplication so that the product is worked out in 64 bits.
    s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.links = static_cast<std::uint64_t>(st.st_nlink);
    return s;
}

// The path serves path() and the messages; the work itself goes through the descriptor, so it
// stays with the opened file even after a rename.
class PosixFile final : public File
{
public:
    PosixFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~PosixFile() override { ::close(m_fd); }

    const std::string& path() const override { return m_path; }

    // pread takes its offset as an argument and leaves the descriptor's own position alone, which
    // is what lets several threads read at once. Asked for 100 bytes at 950 of a 1000-byte file,
    // the first call gives 50, the next gives 0, and the answer is 50.
    std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override
    {
        std::size_t done = 0;
        auto* p = static_cast<char*>(data);
        while (done < size) {
            const ssize_t n =
                ::pread(m_fd, p + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                // A signal came before anything was read: done is unchanged, so the same call is
                // made again.
                if (errno == EINTR)
                    continue;
                fail(m_path, "read", errno);
            }
            // Zero means the end of the file; without this break the loop would go on forever.
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    // pwrite may take fewer bytes than offered, so the loop goes on from where it stopped and
    // returns once the whole block is taken. When it raises, the first bytes may already be in the
    // file.
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override
    {
        std::size_t done = 0;
        const auto* p = static_cast<const char*>(data);
        while (done < size) {
            const ssize_t n =
                ::pwrite(m_fd, p + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(m_path, "write to", errno);
            }
            done += static_cast<std::size_t>(n);
        }
    }

    std::uint64_t size() override
    {
        struct stat st {
        };
        if (::fstat(m_fd, &st) != 0)
            fail(m_path, "read the size of", errno);
        return static_cast<std::uint64_t>(st.st_size);
    }

    void truncate(std::uint64_t size) override
    {
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
            fail(m_path, "truncate", errno);
    }

    void flush() override
    {
        if (::fdatasync(m_fd) != 0)
            fail(m_path, "flush", errno);
    }

    // LOCK_NB makes a conflict answer at once instead of waiting. The lock belongs to the open
    // file: asking again with the other mode converts it, so one unlock() is enough to let go.
    bool tryLock(bool exclusive) override
    {
        while (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK)
                return false;
            fail(m_path, "lock", errno);
        }
        return true;
    }

    void unlock() override { ::flock(m_fd, LOCK_UN); }

    // A write lock needs a descriptor open for writing; on one opened for reading the call fails
    // and raises StoreError.
    bool tryLockRecords() override { return recordLock(F_WRLCK); }
    void unlockRecords() override { recordLock(F_UNLCK); }

    FileStamp stamp() override
    {
        struct stat st {
        };
        // A failed fstat gives a default stamp, with exists false, not an exception.
        if (::fstat(m_fd, &st) != 0)
            return {};
        return stampOf(st);
    }

    char* mapPrivate(std::uint64_t length) override
    {
        // mmap refuses a length of zero, and the second test keeps the cast below from cutting a
        // length short where size_t has 32 bits.
        if (length == 0 || length > std::numeric_limits<std::size_t>::max())
            return nullptr;
        // A private mapping may be writable even over a descriptor opened for reading only, since
        // written pages become the process's own copies. It outlives this object: closing the
        // descriptor does not unmap it.
        void* p = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE, m_fd, 0);
        return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }

private:
    bool recordLock(short type)
    {
        // The zeroes matter: l_len 0 means up to the end of the file, and the
        // open-file-description commands require l_pid to be 0.
        struct flock fl {
        };
        fl.l_type = type;
        fl.l_whence = SEEK_SET; // from 0 to the end, however far it grows
#ifdef F_OFD_SETLK
        const int command = F_OFD_SETLK;
#else
        const int command = F_SETLK;
#endif
        while (::fcntl(m_fd, command, &fl) != 0) {
            if (errno == EINTR)
                continue;
            // POSIX allows either error for a lock held elsewhere, so both mean "not now".
            if (errno == EAGAIN || errno == EACCES)
                return false;
            if (type == F_UNLCK)
                return true; // it goes with the descriptor anyway
            fail(m_path, "lock", errno);
        }
        return true;
    }

    std::string m_path;
    int m_fd;
};

class PosixFileSystem final : public FileSystem
{
public:
    std::unique_ptr<File> open(const std::string& path, Access access) override
    {
        // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
        int flags = O_CLOEXEC | O_NONBLOCK;
        // Marks the modes meant for the engine's own files; the three table modes clear it. It
        // decides the link checks further down.
        bool own = true;
        switch (access) {
        case Access::Read:
            own = false;
            flags |= O_RDONLY;
            break;
        case Access::ReadWrite:
            own = false;
            flags |= O_RDWR;
            break;
        case Access::Create:
            own = false;
            flags |= O_RDWR | O_CREAT;
            break;
        case Access::OwnRead:
            flags |= O_RDONLY | O_NOFOLLOW;
            break;
        case Access::OwnReadWrite:
            flags |= O_RDWR | O_NOFOLLOW;
            break;
        case Access::OwnCreate:
            flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
            break;
        case Access::CreateNew:
            // With O_EXCL the system itself checks and creates in one step, so nobody can slip a
            // file in between; even a link that leads nowhere makes it fail.
            flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
            break;
        }
        int fd = -1;
        do {
            fd = ::open(path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            // Under O_NOFOLLOW this error reports a link at the name. In the table modes it means
            // links that go round in a circle, and the general message serves.
            if (own && errno == ELOOP)
                throw StoreError("Cannot open \"" + path +
                                 "\": it is a symbolic link, and the catalogue's own files are "
                                 "never reached through one. Remove the link.");
            if (errno == EEXIST)
                throw StoreError("Cannot create \"" + path +
                                 "\": something already stands at that name. Remove it.");
            fail(path, "open", errno);
        }
        // The checks ask the descriptor, not the path, so they concern the very file that will be
        // used, whatever happens to the name meanwhile.
        struct stat st {
        };
        if (::fstat(fd, &st) != 0) {
            // Kept before close, which may set errno anew.
            const int error = errno;
            ::close(fd);
            fail(path, "open", error);
        }
        // A folder can be opened for reading, so it gets this far and is turned away here.
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            throw StoreError("Cannot open \"" + path + "\": it is not a regular file.");
        }
        // A second name for another file would let a write here change that file.
        if (own && access != Access::OwnRead && st.st_nlink > 1) {
            ::close(fd);
            throw StoreError("Cannot open \"" + path +
                             "\": it is a second name (hard link) of another file, and the "
                             "catalogue's own files are never written through one. Remove it.");
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return std::make_unique<PosixFile>(path, fd);
    }

    bool exists(const std::string& path) override
    {
        struct stat st {
        }; // a link counts even when it leads nowhere: something stands at the name
        return ::lstat(path.c_str(), &st) == 0;
    }

    bool isDirectory(const std::string& path) override
    {
        // stat follows links, so a link to a folder counts as a folder here, whereas exists()
        // looks at the link itself.
        struct stat st {
        };
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    std::vector<std::string> list(const std::string& folder) override
    {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            fail(folder, "list the folder", errno);
        std::vector<std::string> names;
        // The name is copied at once, as the entry's memory may be used again by the next readdir.
        // Names come in the folder's own order, unsorted.
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        return names;
    }

    void remove(const std::string& path) override
    {
        // A file already gone counts as removed, so a removal can be repeated.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            fail(path, "remove", errno);
    }

    void rename(const std::string& from, const std::string& to) override
    {
        // A file already standing at the new name is replaced in one step: others see the old one
        // or the new one.
        if (::rename(from.c_str(), to.c_str()) != 0)
            fail(from, "rename", errno);
    }

    void flushFolder(const std::string& folder) override
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            fail(folder, "open the folder", errno);
        const int rc = ::fsync(fd);
        const int error = errno;
        ::close(fd);
        // Some file systems cannot flush a folder and answer EINVAL; that is let pass.
        if (rc != 0 && error != EINVAL)
            fail(folder, "flush the folder", error);
    }

    std::string identity(const std::string& path) override
    {
        struct stat st {
        };
        if (::stat(path.c_str(), &st) != 0)
            fail(path, "read the identity of", errno);
        // For example "2049:131". Links are followed, so two paths to one file give the same text.
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
};

} // namespace

FileStamp FileSystem::stamp(const std::string& path)
{
    struct stat st {
    };
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return stampOf(st);
}

FileStamp File::stamp()
{
    // For a File that does not override it: the path is looked up on the real disk, so the answer
    // concerns whatever stands at the name now.
    return realFileSystem()->stamp(path());
}

char* File::mapPrivate(std::uint64_t)
{
    return nullptr;
}

FileSystem::Kind FileSystem::kind(const std::string& path)
{
    struct stat st {
    };
    // Whatever makes lstat fail, not only a missing name, is answered as Missing.
    if (::lstat(path.c_str(), &st) != 0)
        return Kind::Missing;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

void FileSystem::makeFolder(const std::string& path)
{
    // A folder that already exists is a failure too. The mode is cut down by the process's umask.
    if (::mkdir(path.c_str(), 0777) != 0)
        fail(path, "create the folder", errno);
}

void FileSystem::removeFolder(const std::string& path)
{
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
        fail(path, "remove the folder", errno);
}

std::shared_ptr<FileSystem> realFileSystem()
{
    // Built on the first call, once even if threads race for it, and shared by every caller.
    static auto fs = std::make_shared<PosixFileSystem>();
    return fs;
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    // A slash after an empty folder would turn the name into a path from the root.
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace store
