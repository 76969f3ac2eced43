#include "RecordBytes.h"

#include "StoreError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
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

std::size_t readRecords(File& file, std::uint64_t offset, RecordBytes& data)
{
    constexpr std::size_t Piece = std::size_t(2) << 20;
    std::size_t got = 0;
    while (got < data.size()) {
        const std::size_t want = std::min(Piece, data.size() - got);
        const std::size_t n = file.readAt(offset + got, data.data() + got, want);
#ifdef MADV_DONTNEED
        if (data.size() >= Piece && n == Piece && allZero(data.data() + got, n)) {
            const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            char* const start = data.data() + got;
            const auto at = reinterpret_cast<std::uintptr_t>(start);
            char* const from = start + ((at + page - 1) / page * page - at);
            char* const to = start + ((at + n) / page * page - at);
            if (to > from) // reading the bytes again gives zeros, which is what they are
                ::madvise(from, static_cast<std::size_t>(to - from), MADV_DONTNEED);
        }
#endif
        got += n;
        if (n < want)
            break;
    }
    return got;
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
