#include "RecordBytes.h"

#include "DbfFormat.h"
#include "IndexSort.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <sys/mman.h>
#include <vector>
#ifdef __linux__
#include <unistd.h>
#endif

namespace store
{

bool allZero(const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

namespace
{

// Piece k of the bytes, read as a single read reads it; answers the bytes read.
std::size_t readPiece(File& file, std::uint64_t offset, RecordBytes& data, std::size_t k)
{
    const std::size_t at = k * ReadPiece;
    const std::size_t want = std::min(ReadPiece, data.size() - at);
    char* const start = data.data() + at;
    const std::size_t n = file.readAt(offset + at, start, want);
#ifdef MADV_DONTNEED
    if (data.size() >= ReadPiece && n == ReadPiece && allZero(start, n)) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto from = reinterpret_cast<std::uintptr_t>(start);
        char* const first = start + ((from + page - 1) / page * page - from);
        char* const last = start + ((from + n) / page * page - from);
        if (last > first) // reading the bytes again gives zeros, which is what they are
            ::madvise(first, static_cast<std::size_t>(last - first), MADV_DONTNEED);
    }
#endif
    return n;
}

} // namespace

std::size_t readRecords(File& file, std::uint64_t offset, RecordBytes& data, unsigned threads)
{
    const std::size_t pieces = (data.size() + ReadPiece - 1) / ReadPiece;
    if (threads <= 1 || pieces <= 1) {
        std::size_t got = 0;
        for (std::size_t k = 0; k < pieces; ++k) {
            const std::size_t n = readPiece(file, offset, data, k);
            got += n;
            if (n < std::min(ReadPiece, data.size() - k * ReadPiece))
                break;
        }
        return got;
    }
    // Each piece's outcome is its own; the pieces are handed out in order, so that every piece
    // before one that ended the read has been handed out too when the others stop.
    std::vector<std::size_t> read(pieces, 0);
    std::vector<std::exception_ptr> failed(pieces);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ended{false};
    indexsort::onThreads(static_cast<unsigned>(std::min<std::size_t>(threads, pieces)),
                         [&](unsigned) {
                             for (std::size_t k; !ended.load(std::memory_order_relaxed) &&
                                                 (k = next.fetch_add(1)) < pieces;) {
                                 try {
                                     read[k] = readPiece(file, offset, data, k);
                                     if (read[k] < std::min(ReadPiece, data.size() - k * ReadPiece))
                                         ended.store(true, std::memory_order_relaxed);
                                 } catch (...) {
                                     failed[k] = std::current_exception();
                                     ended.store(true, std::memory_order_relaxed);
                                 }
                             }
                         });
    std::size_t got = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        if (failed[k])
            std::rethrow_exception(failed[k]);
        got += read[k];
        if (read[k] < std::min(ReadPiece, data.size() - k * ReadPiece))
            break;
    }
    return got;
}

unsigned readThreadsFor(std::int64_t records, std::size_t bytes)
{
    const std::size_t pieces = (bytes + ReadPiece - 1) / ReadPiece;
    return static_cast<unsigned>(
        std::clamp<std::size_t>(pieces, 1, indexsort::threadsFor(records)));
}

RecordFlags readFlags(char* data, std::int64_t count, std::size_t length, unsigned threads)
{
    if (count < std::int64_t(threads))
        threads = 1;
    std::vector<RecordFlags> share(threads);
    const auto shareStart = [&](unsigned t) { return count * t / threads; };
    indexsort::onThreads(threads, [&](unsigned t) {
        RecordFlags& f = share[t];
        const std::int64_t end = shareStart(t + 1);
        std::int64_t r = shareStart(t);
        for (; r < end; ++r) {
            char* const rec = data + static_cast<std::size_t>(r) * length;
            const char flag = rec[0];
            if (flag == dbf::LiveFlag) {
                ++f.live;
            } else if (static_cast<std::uint8_t>(flag) == dbf::EndOfFile) {
                f.endMarker = true;
                break;
            } else if (flag == '\0' && allZero(rec, length)) {
                ++f.holes; // left as it is: writing a flag would give the hole pages of memory
            } else if (flag != dbf::DeletedFlag) {
                f.oddFlags = true;
                rec[0] = dbf::LiveFlag;
                ++f.live;
            }
        }
        f.count = r; // where the share ended
    });
    RecordFlags all;
    all.count = count;
    for (const RecordFlags& f : share) {
        all.live += f.live;
        all.holes += f.holes;
        all.oddFlags = all.oddFlags || f.oddFlags;
        if (f.endMarker) { // the records past it are not the table's
            all.endMarker = true;
            all.count = f.count;
            break;
        }
    }
    return all;
}

namespace
{
constexpr std::size_t HugePage = std::size_t(2) << 20;
// Address space is cheap: twice the records, and room for this many bytes more at least.
constexpr std::size_t MinimumRoom = std::size_t(16) << 20;

std::size_t roundUp(std::size_t n, std::size_t to)
{
    return (n + to - 1) / to * to;
}
} // namespace

RecordBytes RecordBytes::mapped(File& file, std::uint64_t offset, std::size_t bytes)
{
    RecordBytes out;
    if (bytes == 0)
        return out;
    char* const p = file.mapPrivate(offset + bytes);
    if (!p)
        return out;
    out.m_mapping = p;
    out.m_mappingLength = static_cast<std::size_t>(offset + bytes);
    out.m_p = p + offset;
    out.m_size = bytes;
    out.m_reserved = bytes;
    return out;
}

void RecordBytes::copyOut()
{
    RecordBytes own;
    own.reserve(m_size);
    std::memcpy(own.m_p, m_p, m_size);
    own.m_size = m_size;
    swap(own); // `own` lets the mapping go
}

RecordBytes::~RecordBytes()
{
    if (m_mapping) {
        ::munmap(m_mapping, m_mappingLength);
        return;
    }
    if (!m_p)
        return;
#ifdef __linux__
    ::munmap(m_p, m_reserved);
#else
    std::free(m_p);
#endif
}

void RecordBytes::swap(RecordBytes& other) noexcept
{
    std::swap(m_p, other.m_p);
    std::swap(m_size, other.m_size);
    std::swap(m_reserved, other.m_reserved);
    std::swap(m_mapping, other.m_mapping);
    std::swap(m_mappingLength, other.m_mappingLength);
}

void RecordBytes::reserve(std::size_t bytes)
{
    const std::size_t want = roundUp(std::max(bytes * 2, bytes + MinimumRoom), HugePage);
#ifdef __linux__
    void* p = MAP_FAILED;
    if (m_p) {
        // Moves the page tables: the bytes stay where they are in memory.
        p = ::mremap(m_p, m_reserved, want, MREMAP_MAYMOVE);
    } else {
        // One huge page more, so that the block can start on a huge page boundary.
        const std::size_t span = want + HugePage;
        void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (raw != MAP_FAILED) {
            const auto at = reinterpret_cast<std::uintptr_t>(raw);
            const std::size_t skip = roundUp(at, HugePage) - at;
            char* const aligned = static_cast<char*>(raw) + skip;
            if (skip > 0)
                ::munmap(raw, skip);
            if (const std::size_t tail = span - skip - want; tail > 0)
                ::munmap(aligned + want, tail);
            p = aligned;
        }
    }
    if (p == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, want, MADV_HUGEPAGE);
#endif
#else
    void* p = std::realloc(m_p, want);
    if (!p)
        throw std::bad_alloc();
#endif
    m_p = static_cast<char*>(p);
    m_reserved = want;
}

void RecordBytes::resize(std::size_t bytes)
{
    if (m_mapping) {
        if (bytes > m_size)
            copyOut();
        else {
            m_size = bytes; // the file's pages beyond stay mapped until the mapping goes
            return;
        }
    }
    if (bytes > m_reserved)
        reserve(bytes);
#if defined(__linux__) && defined(MADV_DONTNEED)
    // Records given up (an undo of appends) give their memory back; reading such a page again
    // gives zeros, and a later append writes over them anyway.
    if (bytes + HugePage < m_size) {
        const std::size_t from = roundUp(bytes, HugePage);
        ::madvise(m_p + from, roundUp(m_size, HugePage) - from, MADV_DONTNEED);
    }
#endif
    m_size = bytes;
}

void RecordBytes::append(const char* p, std::size_t n)
{
    const std::size_t at = m_size;
    resize(m_size + n);
    std::memcpy(m_p + at, p, n);
}

bool RecordBytes::sameBytes(const RecordBytes& other) const
{
    return m_size == other.m_size && (m_size == 0 || std::memcmp(m_p, other.m_p, m_size) == 0);
}

} // namespace store
