#include "UserKey.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace store
{

namespace
{

constexpr std::size_t KeyBytes = sizeof(SipHash::Key);

SipHash::Key randomKey()
{
    std::random_device device; // the kernel's random bytes on Linux
    SipHash::Key key{};
    for (auto& word : key)
        word = (std::uint64_t(device()) << 32) ^ device();
    return key;
}

std::string keyFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/brellon";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/brellon";
    return {};
}

// Only a regular file of this user's that no one else may read or write, of the key's size.
bool readKey(const std::string& path, SipHash::Key& key)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(KeyBytes) &&
              ::read(fd, key.data(), KeyBytes) == static_cast<ssize_t>(KeyBytes);
    ::close(fd);
    return ok;
}

// Written whole under a name of its own, then linked into place: two processes making it at
// once both end up with the one that got there first.
bool makeKey(const std::string& folder, const std::string& path, SipHash::Key& key)
{
    const std::string parent = folder.substr(0, folder.find_last_of('/'));
    ::mkdir(parent.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    const SipHash::Key fresh = randomKey();
    const std::string temp =
        path + "." + std::to_string(::getpid()) + "-" + std::to_string(fresh[0] & 0xffffffffU);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, fresh.data(), KeyBytes) == static_cast<ssize_t>(KeyBytes);
    const bool closed = ::close(fd) == 0;
    const bool linked = written && closed && ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    if (linked) {
        key = fresh;
        return true;
    }
    return readKey(path, key);
}

SipHash::Key loadUserKey()
{
    SipHash::Key key{};
    const std::string folder = keyFolder();
    if (!folder.empty()) {
        const std::string path = folder + "/index-cache.key";
        if (readKey(path, key))
            return key;
        struct stat st = {};
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT && makeKey(folder, path, key))
            return key;
    }
    return randomKey();
}

} // namespace

const SipHash::Key& userKey()
{
    static const SipHash::Key key = loadUserKey();
    return key;
}

} // namespace store
