#include "ReportFile.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool
{

namespace
{

[[noreturn]] void fail(const std::string& target, const std::string& why)
{
    throw ReportFileError("cannot write the report to " + target + ": " + why);
}

// An output buffer over a file descriptor that remembers the first failure.
class DescriptorBuffer : public std::streambuf
{
public:
    explicit DescriptorBuffer(int fd) : m_fd(fd) { setp(m_bytes.data(), m_bytes.data() + Size); }
    int error() const { return m_error; }

protected:
    // The byte that did not fit is stored once the buffer has been emptied and has room. An eof
    // argument asks for draining only, and not_eof turns it into a value that does not read as
    // failure.
    int overflow(int c) override
    {
        if (!drain())
            return traits_type::eof();
        if (c != traits_type::eof()) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    // A write may take only part of the bytes, so p moves on by what was taken, and an interrupted
    // call is tried again. After an error the buffer is emptied all the same, and later calls fail
    // without writing.
    bool drain()
    {
        const char* p = pbase();
        while (m_error == 0 && p < pptr()) {
            const ssize_t n = ::write(m_fd, p, static_cast<std::size_t>(pptr() - p));
            if (n < 0 && errno != EINTR)
                m_error = errno;
            else if (n > 0)
                p += n;
        }
        setp(m_bytes.data(), m_bytes.data() + Size);
        return m_error == 0;
    }

    static constexpr std::size_t Size = std::size_t(1) << 16;
    int m_fd;
    int m_error = 0;
    std::array<char, Size> m_bytes{};
};

// The new file while it is written, for removeUnfinishedReport().
char unfinished[4096];
volatile std::sig_atomic_t unfinishedSet = 0;

void noteUnfinished(const std::string& path)
{
    unfinishedSet = 0;
    if (path.size() < sizeof unfinished) {
        std::memcpy(unfinished, path.c_str(), path.size() + 1);
        unfinishedSet = 1;
    }
}

std::string unguessableSuffix()
{
    static std::random_device device;
    // Six characters, sixteen hexadecimal digits and the closing null make 23 bytes.
    char text[24];
    std::snprintf(text, sizeof text, ".part-%08x%08x", device(), device());
    return text;
}

void writeAsItIs(const std::string& target, const std::function<void(std::ostream&)>& write)
{
    std::ofstream file(target, std::ios::binary);
    if (!file)
        fail(target, std::strerror(errno));
    write(file);
    file.flush();
    if (!file)
        fail(target, "it could not be written to its end");
}

} // namespace

void writeReportFile(const std::string& target, const std::function<void(std::ostream&)>& write,
                     bool namedByUser)
{
    struct stat st {
    };
    // A name the user gave may lead through a link to what it names; the default one is the
    // catalogue folder's, and is looked at as it stands.
    const bool there =
        (namedByUser ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st)) == 0;
    if (there && S_ISDIR(st.st_mode))
        fail(target, "it is a folder");
    if (there && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        if (!namedByUser)
            fail(target, "it is not a regular file; remove it");
        writeAsItIs(target, write); // a device or a pipe named by the user
        return;
    }

    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = target + unguessableSuffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            fail(target, "cannot create " + temp + ": " + std::strerror(errno));
    }
    if (fd < 0)
        fail(target, "cannot create a new file beside it");
    struct Cleanup {
        const std::string& path;
        int fd;
        bool armed = true;
        ~Cleanup()
        {
            unfinishedSet = 0;
            if (fd >= 0)
                ::close(fd);
            if (armed)
                ::unlink(path.c_str());
        }
    } cleanup{temp, fd};
    noteUnfinished(temp);

    DescriptorBuffer buffer(fd);
    {
        std::ostream out(&buffer);
        write(out);
        out.flush();
        if (!out || buffer.error() != 0)
            fail(target, buffer.error() != 0 ? std::strerror(buffer.error())
                                             : "the report could not be written whole");
    }
    if (::fsync(fd) != 0)
        fail(target, std::strerror(errno));
    const int closing = ::close(fd);
    cleanup.fd = -1;
    if (closing != 0)
        fail(target, std::strerror(errno));
    if (::rename(temp.c_str(), target.c_str()) != 0)
        fail(target, std::strerror(errno));
    cleanup.armed = false;
}

void removeUnfinishedReport()
{
    if (unfinishedSet)
        ::unlink(unfinished);
}

} // namespace tool
