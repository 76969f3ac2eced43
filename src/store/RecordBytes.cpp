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

std::size_t pieceBytes(const RecordBytes& data, std::size_t k)
{
    return std::min(ReadPiece, data.size() - k * ReadPiece);
}

// Piece k of the bytes, read as a single read reads it, then handed to look(k, bytes read) while
// they are at hand; answers the bytes read.
template <typename Look>
std::size_t readPiece(File& file, std::uint64_t offset, RecordBytes& data, std::size_t k,
                      const Look& look)
{
    const std::size_t at = k * ReadPiece;
    char* const start = data.data() + at;
    const std::size_t n = file.readAt(offset + at, start, pieceBytes(data, k));
    look(k, n);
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

template <typename Look>
std::size_t readPieces(File& file, std::uint64_t offset, RecordBytes& data, unsigned threads,
                       const Look& look)
{
    const std::size_t pieces = (data.size() + ReadPiece - 1) / ReadPiece;
    if (threads <= 1 || pieces <= 1) {
        std::size_t got = 0;
        for (std::size_t k = 0; k < pieces; ++k) {
            const std::size_t n = readPiece(file, offset, data, k, look);
            got += n;
            if (n < pieceBytes(data, k))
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
                                     read[k] = readPiece(file, offset, data, k, look);
                                     if (read[k] < pieceBytes(data, k))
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
        if (read[k] < pieceBytes(data, k))
            break;
    }
    return got;
}

// The flags of records [from, to) into f, up to an end-of-file marker (f.count: where it stands,
// else `to`).
void lookAtFlags(char* data, std::int64_t from, std::int64_t to, std::size_t length, RecordFlags& f)
{
    std::int64_t r = from;
    for (; r < to; ++r) {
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
    f.count = r;
}

// Adds the flags of what follows to those before it; true when an end-of-file marker ends them.
bool addFlags(RecordFlags& all, const RecordFlags& f)
{
    all.live += f.live;
    all.holes += f.holes;
    all.oddFlags = all.oddFlags || f.oddFlags;
    if (!f.endMarker)
        return false;
    all.endMarker = true; // the records past it are not the table's
    all.count = f.count;
    return true;
}

} // namespace

std::size_t readRecords(File& file, std::uint64_t offset, RecordBytes& data, unsigned threads)
{
    return readPieces(file, offset, data, threads, [](std::size_t, std::size_t) {});
}

RecordFlags readRecordsAndFlags(File& file, std::uint64_t offset, RecordBytes& data,
                                std::size_t length, unsigned threads)
{
    const std::size_t pieces = (data.size() + ReadPiece - 1) / ReadPiece;
    std::vector<RecordFlags> inPiece(pieces); // of the records lying wholly in each
    const std::size_t got =
        readPieces(file, offset, data, threads, [&](std::size_t k, std::size_t n) {
            const std::size_t begin = k * ReadPiece;
            const auto first = static_cast<std::int64_t>((begin + length - 1) / length);
            const auto last = static_cast<std::int64_t>((begin + n) / length);
            lookAtFlags(data.data(), first, std::max(first, last), length, inPiece[k]);
        });
    RecordFlags all;
    all.count = static_cast<std::int64_t>(got / length);
    for (std::size_t k = 0; k * ReadPiece < got; ++k) {
        if (addFlags(all, inPiece[k]))
            return all;
        // The record that begins in this piece and ends in the next, once both are read.
        const std::size_t end = (k + 1) * ReadPiece;
        const auto across = static_cast<std::int64_t>(end / length);
        if (end % length != 0 && across < all.count) {
            RecordFlags f;
            lookAtFlags(data.data(), across, across + 1, length, f);
            if (addFlags(all, f))
                return all;
        }
    }
    return all;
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
        lookAtFlags(data, shareStart(t), shareStart(t + 1), length, share[t]);
    });
    RecordFlags all;
    all.count = count;
    for (const RecordFlags& f : share)
        if (addFlags(all, f))
            break;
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
    // Not for records that fill no huge page: the first touch of one clears all 2 MiB of it,
    // which costs a small table more than its read.
    if (bytes >= HugePage)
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
