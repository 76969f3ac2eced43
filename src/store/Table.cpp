#include "Table.h"

#include "Collation.h"
#include "RecordMatch.h"
#include "StoreError.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace store
{

namespace
{

// The file of the table's name with another ending ("BANDS.cpg" beside "BANDS.dbf"), found
// without regard to case: its name in the folder.
std::optional<std::string> fileBeside(FileSystem& fs, const std::string& path,
                                      const std::string& ending)
{
    std::string base = fileNameOf(path);
    if (const auto dot = base.find_last_of('.'); dot != std::string::npos)
        base = base.substr(0, dot);
    for (const auto& name : fs.list(folderOf(path)))
        if (sameName(name, base + ending))
            return name;
    return std::nullopt;
}

// The .cpg file beside a table, found without regard to case.
std::optional<CodePage> codePageFromCpg(FileSystem& fs, const std::string& path)
{
    const auto name = fileBeside(fs, path, ".cpg");
    if (!name)
        return std::nullopt;
    auto file = fs.open(joinPath(folderOf(path), *name), FileSystem::Access::Read);
    std::string text(std::min<std::uint64_t>(file->size(), 64), '\0');
    text.resize(file->readAt(0, text.data(), text.size()));
    return CodePage::byCpgText(text);
}

bool allZero(const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// The catalogue's tables must have the fields the windows read and write, each once, of the
// type and width they expect; otherwise a write could put blanks over what could not be read.
void checkFields(const std::string& table, const DbfLayout& layout, const std::string& fileName,
                 std::vector<std::string>& warnings, std::vector<std::string>& refusals)
{
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldLayout& f = layout.fields[i];
        for (std::size_t j = 0; j < i; ++j)
            if (sameName(layout.fields[j].name, f.name)) {
                warnings.push_back(fileName + ": the field name " + f.name +
                                   " stands twice; the first is used.");
                refusals.push_back("the field name " + f.name + " stands twice");
                break;
            }
        if (!f.unusable.empty())
            refusals.push_back(f.unusable);
    }
    const TableDef* def = schema::findTable(table);
    if (!def)
        return;
    for (const FieldDef& want : def->fields) {
        const int slot = layout.fieldIndex(want.name);
        const std::string expected = std::string(1, static_cast<char>(want.type)) + ", " +
                                     std::to_string(want.width) + " wide";
        if (slot < 0) {
            warnings.push_back(fileName + ": the field " + want.name +
                               " is missing (the catalogue needs it: " + expected + ").");
            refusals.push_back("the field " + want.name + " is missing");
            continue;
        }
        const FieldLayout& f = layout.fields[static_cast<std::size_t>(slot)];
        if (f.type != want.type || f.width != want.width) {
            const std::string found =
                printable(std::string(1, f.rawType)) + ", " + std::to_string(f.width) + " wide";
            warnings.push_back(fileName + ": the field " + want.name + " is " + found +
                               " where the catalogue needs " + expected + ".");
            refusals.push_back("the field " + want.name + " is " + found + ", not " + expected);
        }
    }
}

// Reads the records in pieces; a piece of nothing but zero bytes (a hole of a sparse file)
// gives its memory back, so such a table costs memory only for the records that hold data.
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

} // namespace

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

RecordBytes::~RecordBytes()
{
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

// ---------------------------------------------------------------------------------------------
// OrderList

void OrderList::assign(const std::vector<std::uint32_t>& flat)
{
    m_blocks.clear();
    m_starts.clear();
    for (std::size_t at = 0; at < flat.size(); at += BlockSize / 2) {
        const std::size_t end = std::min(flat.size(), at + BlockSize / 2);
        m_starts.push_back(at);
        m_blocks.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(at),
                              flat.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (m_blocks.empty()) {
        m_blocks.emplace_back();
        m_starts.push_back(0);
    }
    m_size = flat.size();
    m_lastBlock = 0;
}

std::vector<std::uint32_t> OrderList::toVector() const
{
    std::vector<std::uint32_t> flat;
    flat.reserve(m_size);
    for (const auto& b : m_blocks)
        flat.insert(flat.end(), b.begin(), b.end());
    return flat;
}

std::size_t OrderList::blockOf(std::size_t pos) const
{
    const std::size_t last = m_lastBlock < m_blocks.size() ? m_lastBlock : 0;
    if (pos >= m_starts[last] && pos < m_starts[last] + m_blocks[last].size())
        return last;
    if (last + 1 < m_blocks.size() && pos >= m_starts[last + 1] &&
        pos < m_starts[last + 1] + m_blocks[last + 1].size())
        return m_lastBlock = last + 1;
    if (pos >= m_size)
        return m_blocks.size() - 1;
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), pos);
    return m_lastBlock = static_cast<std::size_t>(it - m_starts.begin()) - 1;
}

void OrderList::insert(std::size_t pos, std::uint32_t record)
{
    if (m_blocks.empty())
        assign({});
    const std::size_t b = blockOf(pos);
    auto& block = m_blocks[b];
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(pos - m_starts[b]), record);
    ++m_size;
    for (std::size_t i = b + 1; i < m_starts.size(); ++i)
        ++m_starts[i];
    if (block.size() > BlockSize) {
        std::vector<std::uint32_t> upper(block.begin() + BlockSize / 2, block.end());
        block.resize(BlockSize / 2);
        m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(upper));
        m_starts.insert(m_starts.begin() + static_cast<std::ptrdiff_t>(b + 1),
                        m_starts[b] + BlockSize / 2);
    }
}

void OrderList::erase(std::size_t pos)
{
    const std::size_t b = blockOf(pos);
    auto& block = m_blocks[b];
    block.erase(block.begin() + static_cast<std::ptrdiff_t>(pos - m_starts[b]));
    --m_size;
    for (std::size_t i = b + 1; i < m_starts.size(); ++i)
        --m_starts[i];
    if (block.empty() && m_blocks.size() > 1) {
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(b));
        m_starts.erase(m_starts.begin() + static_cast<std::ptrdiff_t>(b));
        m_lastBlock = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Index

void Index::invalidate()
{
    m_built = false;
    m_equalKeys = false;
    m_order.clear();
}

std::string_view Index::keyOf(const TableData& table, std::int64_t record) const
{
    return table.fieldBytes(record, m_field);
}

namespace
{

struct SortEntry {
    std::uint64_t chunk; // eight bytes of the sort key (Collation.h), most significant first
    std::uint32_t record;
    std::uint32_t plain; // 1 while each character read so far weighs one primary byte
};

// Stable sort on the chunk; equal chunks keep their record order. Tiny runs by insertion, the
// rest by LSD radix with digits small enough for their counts to stay in the cache.
void radixSort(std::vector<SortEntry>& v, std::size_t lo, std::size_t hi,
               std::vector<SortEntry>& tmp, std::vector<std::size_t>& count)
{
    const std::size_t n = hi - lo;
    SortEntry* src = v.data() + lo;
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            const SortEntry e = src[i];
            std::size_t j = i;
            for (; j > 0 && src[j - 1].chunk > e.chunk; --j)
                src[j] = src[j - 1];
            src[j] = e;
        }
        return;
    }
    const int bits = n >= 4096 ? 11 : 8;
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    count.resize(std::size_t(1) << bits);
    tmp.resize(std::max(tmp.size(), n));
    SortEntry* dst = tmp.data();
    for (int shift = 0; shift < 64; shift += bits) {
        std::fill(count.begin(), count.begin() + static_cast<std::ptrdiff_t>(mask + 1), 0);
        const std::uint64_t first = (src[0].chunk >> shift) & mask;
        bool allSame = true;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t d = (src[i].chunk >> shift) & mask;
            ++count[d];
            allSame = allSame && d == first;
        }
        if (allSame)
            continue;
        std::size_t sum = 0;
        for (std::size_t d = 0; d <= mask; ++d) {
            const std::size_t here = count[d];
            count[d] = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i)
            dst[count[(src[i].chunk >> shift) & mask]++] = src[i];
        std::swap(src, dst);
    }
    if (src != v.data() + lo)
        std::copy(src, src + n, v.data() + lo);
}

} // namespace

void Index::build(TableData& table)
{
    // A fresh sort is saved when the catalogue closes, not while the user waits for the list.
    if (!loadCache(table))
        sort(table);
}

namespace
{
constexpr char CacheMagic[8] = {'B', 'R', 'E', 'L', 'L', 'O', 'N', 'X'};
// 3: keys in the order of Collation.h; files of the order before are never read for it.
constexpr std::uint32_t CacheFormat = 3;

std::uint64_t hashWords(const std::uint32_t* p, std::size_t n)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 29);
}

template <typename T> void putRaw(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
} // namespace

std::string Index::cachePath(const TableData& table) const
{
    std::string base = table.path();
    const auto dot = base.find_last_of('.');
    if (dot != std::string::npos && base.find('/', dot) == std::string::npos)
        base = base.substr(0, dot);
    return base + "." + m_def->name + ".bix";
}

// Covers every record's deletion flag and key bytes: a cache saved for other keys (the table was
// changed by another program since) never matches.
std::uint64_t Index::keyHash(const TableData& table) const
{
    const auto& f = table.layout().fields[static_cast<std::size_t>(m_field)];
    std::uint64_t h = 0x243F6A8885A308D3ULL ^ static_cast<std::uint64_t>(table.physicalCount());
    auto mix = [&h](std::uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    };
    for (std::int64_t r = 0; r < table.physicalCount(); ++r) {
        const std::string_view rec = table.record(r);
        mix(static_cast<unsigned char>(rec[0]));
        const char* k = rec.data() + f.offset;
        std::size_t i = 0;
        for (; i + 8 <= static_cast<std::size_t>(f.width); i += 8) {
            std::uint64_t v;
            std::memcpy(&v, k + i, 8);
            mix(v);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, k + i, static_cast<std::size_t>(f.width) - i);
        mix(tail);
    }
    return h;
}

void Index::saveCache(TableData& table)
{
    FileSystem* fs = table.fileSystem();
    if (!fs || !m_built || m_cachedVersion == table.version())
        return;
    const std::uint64_t hash = keyHash(table);
    if (hash == m_cachedHash) {
        m_cachedVersion = table.version();
        return;
    }
    const auto& f = table.layout().fields[static_cast<std::size_t>(m_field)];
    std::string out(CacheMagic, sizeof CacheMagic);
    putRaw<std::uint32_t>(out, CacheFormat);
    putRaw<std::uint64_t>(out, hash);
    putRaw<std::uint32_t>(out, static_cast<std::uint32_t>(f.offset));
    putRaw<std::uint32_t>(out, static_cast<std::uint32_t>(f.width));
    putRaw<std::uint32_t>(out, static_cast<std::uint32_t>(table.codePage().number()));
    putRaw<std::uint32_t>(out, m_equalKeys ? 1 : 0);
    const std::vector<std::uint32_t> flat = m_order.toVector();
    putRaw<std::uint64_t>(out, flat.size());
    out.append(reinterpret_cast<const char*>(flat.data()), flat.size() * sizeof(std::uint32_t));
    putRaw<std::uint64_t>(out, hashWords(flat.data(), flat.size()));
    // A cache is only a shortcut: failing to write one costs a rebuild next time, nothing more.
    try {
        const std::string path = cachePath(table);
        const std::string temp = path + ".tmp";
        {
            // A new file of its own: never a link planted at the name, nor a file left there.
            fs->remove(temp);
            auto file = fs->open(temp, FileSystem::Access::CreateNew);
            file->writeAt(0, out.data(), out.size());
        }
        fs->rename(temp, path);
        m_cachedHash = hash;
        m_cachedVersion = table.version();
    } catch (const std::exception&) {
    }
}

bool Index::loadCache(TableData& table)
{
    FileSystem* fs = table.fileSystem();
    if (!fs)
        return false;
    try {
        const std::string path = cachePath(table);
        if (!fs->exists(path))
            return false;
        auto file = fs->open(path, FileSystem::Access::OwnRead);
        const std::uint64_t size = file->size();
        if (size > 64 + static_cast<std::uint64_t>(table.liveCount()) * sizeof(std::uint32_t))
            return false;
        std::string b(size, '\0');
        if (file->readAt(0, b.data(), b.size()) != b.size())
            return false;
        std::size_t at = 0;
        auto take = [&](void* dst, std::size_t n) {
            if (n > b.size() - at)
                return false;
            if (n > 0) // an empty index's order has no storage to copy into
                std::memcpy(dst, b.data() + at, n);
            at += n;
            return true;
        };
        char magic[8];
        std::uint32_t format = 0, offset = 0, width = 0, codePage = 0, equalKeys = 0;
        std::uint64_t keys = 0, count = 0, hash = 0;
        if (!take(magic, 8) || std::memcmp(magic, CacheMagic, 8) != 0 || !take(&format, 4) ||
            format != CacheFormat || !take(&keys, 8))
            return false;
        const std::uint64_t current = keyHash(table);
        if (keys != current)
            return false;
        const auto& f = table.layout().fields[static_cast<std::size_t>(m_field)];
        if (!take(&offset, 4) || !take(&width, 4) || !take(&codePage, 4) ||
            offset != static_cast<std::uint32_t>(f.offset) ||
            width != static_cast<std::uint32_t>(f.width) ||
            codePage != static_cast<std::uint32_t>(table.codePage().number()) ||
            !take(&equalKeys, 4) || equalKeys > 1 || !take(&count, 8) ||
            count != static_cast<std::uint64_t>(table.liveCount()))
            return false;
        if (b.size() - at != count * sizeof(std::uint32_t) + 8)
            return false; // checked before the order takes any memory
        std::vector<std::uint32_t> order(count);
        if (!take(order.data(), count * sizeof(std::uint32_t)) || !take(&hash, 8) ||
            at != b.size() || hash != hashWords(order.data(), order.size()))
            return false;
        // Served only when it is a true ordering of the live records: each exactly once, in
        // key order, equal keys in record order. One pass, no sort: (key, record) rising
        // strictly means no record stands twice, and as many live records as the table holds
        // are then all of them.
        const auto physical = static_cast<std::uint64_t>(table.physicalCount());
        bool ties = false;
        constexpr std::size_t Ahead = 16; // the records are read out of file order: fetch early
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i + Ahead < order.size() && order[i + Ahead] < physical)
                __builtin_prefetch(table.record(order[i + Ahead]).data());
            const std::uint32_t r = order[i];
            if (r >= physical || table.isDeleted(r))
                return false;
            if (i > 0) {
                const int c = table.compareKey(keyOf(table, order[i - 1]), keyOf(table, r));
                if (c > 0 || (c == 0 && order[i - 1] >= r))
                    return false;
                ties = ties || c == 0;
            }
        }
        m_order.assign(order);
        m_built = true;
        m_equalKeys = ties;
        m_cachedHash = current;
        m_cachedVersion = table.version();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Index::sort(const TableData& table)
{
    // A radix sort over the sort key (Collation.h), eight bytes at a time; only runs that tie on
    // them look further into the key. A field whose characters weigh one primary byte each (the
    // usual case) gives its key bytes straight from a table; the others are worked out.
    const CodePage& cp = table.codePage();
    const collation::Weight* weights = cp.weights();
    const auto& field = table.layout().fields[static_cast<std::size_t>(m_field)];
    const std::size_t width = static_cast<std::size_t>(field.width);
    const std::size_t primary = collation::primaryLength(width);
    const std::size_t total = collation::keyLength(width);
    std::vector<SortEntry> entries;
    entries.reserve(static_cast<std::size_t>(table.liveCount()));
    for (std::int64_t r = 0; r < table.physicalCount(); ++r)
        if (!table.isDeleted(r))
            entries.push_back({0, static_cast<std::uint32_t>(r), 1});

    auto plainChunk = [&](const unsigned char* k, std::size_t depth, SortEntry& e) {
        std::uint64_t p = 0;
        for (std::size_t j = depth; j < depth + 8; ++j) {
            std::uint8_t b = 0;
            if (j < width) {
                const collation::Weight& w = weights[k[j]];
                if (w.size != 1) {
                    e.plain = 0;
                    return false;
                }
                b = w.primary[0];
            } else if (j < primary) {
                b = 0x01; // the blank
            } else if (j < total) {
                b = weights[k[j - primary]].secondary;
            }
            p = (p << 8) | b;
        }
        e.chunk = p;
        return true;
    };
    auto fill = [&](std::size_t lo, std::size_t hi, std::size_t depth) {
        for (std::size_t i = lo; i < hi; ++i) {
            if (i + 16 < hi) // later runs visit the records out of order
                __builtin_prefetch(table.record(entries[i + 16].record).data() + field.offset +
                                   std::min(depth, width - 1));
            SortEntry& e = entries[i];
            const char* k = table.record(e.record).data() + field.offset;
            if (!e.plain || !plainChunk(reinterpret_cast<const unsigned char*>(k), depth, e))
                e.chunk = collation::keyChunk(cp, std::string_view(k, width), depth);
        }
    };
    std::vector<SortEntry> tmp;
    std::vector<std::size_t> count;
    struct Run {
        std::size_t lo, hi, depth;
    };
    std::vector<Run> work{{0, entries.size(), 0}};
    bool equalKeys = false;
    while (!work.empty()) {
        const Run run = work.back();
        work.pop_back();
        if (run.hi - run.lo <= 16) {
            // A few ties: finish them by comparing the keys. Insertion keeps them in record
            // order where the keys are equal.
            auto key = [&](const SortEntry& e) { return keyOf(table, e.record); };
            for (std::size_t i = run.lo + 1; i < run.hi; ++i) {
                const SortEntry e = entries[i];
                std::size_t j = i;
                while (j > run.lo && table.compareKey(key(entries[j - 1]), key(e)) > 0) {
                    entries[j] = entries[j - 1];
                    --j;
                }
                entries[j] = e;
            }
            for (std::size_t i = run.lo + 1; i < run.hi && !equalKeys; ++i)
                equalKeys = table.compareKey(key(entries[i - 1]), key(entries[i])) == 0;
            continue;
        }
        fill(run.lo, run.hi, run.depth);
        radixSort(entries, run.lo, run.hi, tmp, count);
        for (std::size_t i = run.lo; i < run.hi;) {
            std::size_t j = i + 1;
            bool plain = entries[i].plain != 0;
            while (j < run.hi && entries[j].chunk == entries[i].chunk) {
                plain = plain && entries[j].plain != 0;
                ++j;
            }
            if (j - i > 1) {
                std::size_t next = run.depth + 8;
                // Past its characters a plain key is blanks up to its accents.
                if (plain && next >= width && next < primary)
                    next = primary;
                if (next >= total)
                    equalKeys = true;
                else
                    work.push_back({i, j, next});
            }
            i = j;
        }
    }
    std::vector<std::uint32_t> flat(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        flat[i] = entries[i].record;
    m_order.assign(flat);
    m_built = true;
    m_equalKeys = equalKeys;
}

namespace
{
// First position whose entry is not less than the target, by the given comparison.
template <typename Less> std::size_t firstNotLess(const OrderList& order, Less less)
{
    std::size_t lo = 0, hi = order.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (less(order[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
} // namespace

std::size_t Index::lowerBound(const TableData& table, std::string_view key,
                              std::int64_t record) const
{
    return firstNotLess(m_order, [&](std::uint32_t r) {
        const int c = table.compareKey(keyOf(table, r), key);
        if (c != 0)
            return c < 0;
        return static_cast<std::int64_t>(r) < record;
    });
}

void Index::insert(const TableData& table, std::int64_t record)
{
    if (!m_built)
        return;
    const std::string_view key = keyOf(table, record);
    const std::size_t at = lowerBound(table, key, record);
    m_order.insert(at, static_cast<std::uint32_t>(record));
    if ((at > 0 && table.compareKey(keyOf(table, m_order[at - 1]), key) == 0) ||
        (at + 1 < m_order.size() && table.compareKey(keyOf(table, m_order[at + 1]), key) == 0))
        m_equalKeys = true;
}

void Index::erase(const TableData& table, std::int64_t record, std::string_view oldKey)
{
    if (!m_built)
        return;
    // The record's bytes may already hold the new key, so search with the old one.
    const std::size_t at = firstNotLess(m_order, [&](std::uint32_t r) {
        const std::string_view k =
            static_cast<std::int64_t>(r) == record ? oldKey : keyOf(table, r);
        const int c = table.compareKey(k, oldKey);
        if (c != 0)
            return c < 0;
        return static_cast<std::int64_t>(r) < record;
    });
    if (at < m_order.size() && static_cast<std::int64_t>(m_order[at]) == record)
        m_order.erase(at);
    else
        invalidate(); // should not happen; rebuilding is always correct
}

// ---------------------------------------------------------------------------------------------
// TableData

TableData::TableData(std::string name, std::string path)
    : m_name(std::move(name)), m_path(std::move(path))
{
}

namespace
{

bool sameFields(const DbfLayout& a, const DbfLayout& b, bool sameHeaderLength = true)
{
    if (a.recordLength != b.recordLength ||
        (sameHeaderLength && a.headerLength != b.headerLength) ||
        a.fields.size() != b.fields.size())
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        const auto& x = a.fields[i];
        const auto& y = b.fields[i];
        if (x.name != y.name || x.rawType != y.rawType || x.offset != y.offset ||
            x.width != y.width || x.decimals != y.decimals)
            return false;
    }
    return true;
}

// The header's update date and record count: what a writer changes even when the file's size
// and times would not tell.
constexpr int StampedHeaderBytes = dbf::RecordCountOffset + 4 - dbf::UpdateYearOffset;

std::string cpgName(const CodePage& cp)
{
    return cp.number() == 65001 ? std::string("UTF-8") : "Windows-" + std::to_string(cp.number());
}

} // namespace

void TableData::load(FileSystem& fs)
{
    auto file = fs.open(m_path, FileSystem::Access::Read);
    const FileStamp stamp = file->stamp(); // before the read: a write during it shows later
    const std::uint64_t size = file->size();
    const std::string fileName = printable(fileNameOf(m_path));
    std::vector<std::string> warnings;
    std::vector<std::string> notes; // of those, what another tool chose rather than damage

    std::string head(std::min<std::uint64_t>(size, dbf::HeaderSize), '\0');
    file->readAt(0, head.data(), head.size());
    if (head.size() < dbf::HeaderSize)
        throw StoreError("Cannot open table \"" + fileName +
                         "\": the file is too short to be a dBASE table.");
    const std::uint16_t headerLength = readU16(head, dbf::HeaderLengthOffset);
    // One byte more than stated, to notice a header length that is one short.
    std::string header(
        std::min<std::uint64_t>(size, std::max<std::uint64_t>(headerLength, dbf::HeaderSize) + 1),
        '\0');
    header.resize(file->readAt(0, header.data(), header.size()));
    DbfLayout layout = parseHeader(header, size, fileName, warnings);

    // The GIS convention: a .cpg file beside the table names its code page and wins over the
    // language byte (GDAL writes by the .cpg); a disagreement is worth a warning.
    CodePage cp = CodePage::windows1252();
    const auto byByte = CodePage::byLanguageByte(layout.language);
    if (auto byCpg = codePageFromCpg(fs, m_path)) {
        cp = *byCpg;
        if (byByte && byByte->number() != byCpg->number()) {
            warnings.push_back(fileName + ": the language byte says " + cpgName(*byByte) +
                               " but the .cpg file beside it says " + cpgName(*byCpg) +
                               "; the text is read as " + cpgName(*byCpg) + ".");
            notes.push_back(warnings.back());
        }
    } else if (byByte) {
        cp = *byByte;
    } else if (layout.language != 0) {
        warnings.push_back(fileName + ": unknown language byte " + std::to_string(layout.language) +
                           ", read as Windows-1252.");
    }

    const std::uint64_t dataBytes = size - layout.headerLength;
    const std::int64_t available = static_cast<std::int64_t>(dataBytes / layout.recordLength);
    std::int64_t count = layout.statedRecords;
    if (count > available) {
        warnings.push_back(fileName + ": the header counts " + std::to_string(count) +
                           " records but the file holds " + std::to_string(available) +
                           "; the readable ones are used.");
        count = available;
    } else if (count < available) {
        // The header is the commit point: data beyond its count was never completed.
        const std::uint64_t extra =
            dataBytes - static_cast<std::uint64_t>(count) * layout.recordLength;
        if (extra > 1)
            warnings.push_back(fileName + ": the file holds data beyond the " +
                               std::to_string(count) +
                               " records its header counts; it is ignored.");
    }

    std::vector<std::string> refusals;
    if (layout.statedRecords > available)
        refusals.push_back("its header counts " + std::to_string(layout.statedRecords) +
                           " records but the file holds only " + std::to_string(available));
    if (!layout.knownVersion)
        refusals.push_back("its version byte is not one this program knows");
    // Another program's appends it has not counted yet (LibreOffice's driver counts them when
    // it closes the table): an append here would land on them.
    if (available > static_cast<std::int64_t>(layout.statedRecords))
        refusals.push_back(
            "the file holds " +
            (available - layout.statedRecords == 1
                 ? std::string("a whole record")
                 : std::to_string(available - layout.statedRecords) + " whole records") +
            " beyond the " + std::to_string(layout.statedRecords) +
            " its header counts (another program, such as LibreOffice Base, may "
            "still be adding them: close the table there)");

    RecordBytes data(static_cast<std::size_t>(count) * layout.recordLength);
    const std::size_t got = readRecords(*file, layout.headerLength, data);
    if (got < data.size()) {
        count = static_cast<std::int64_t>(got / layout.recordLength);
        data.resize(static_cast<std::size_t>(count) * layout.recordLength);
    }
    std::int64_t live = 0, holes = 0;
    bool oddFlags = false;
    const std::size_t len = layout.recordLength;
    for (std::int64_t r = 0; r < count; ++r) {
        char* rec = data.data() + static_cast<std::size_t>(r) * len;
        const char flag = rec[0];
        if (static_cast<std::uint8_t>(flag) == dbf::EndOfFile) {
            warnings.push_back(fileName + ": an end-of-file marker stands where record " +
                               std::to_string(r + 1) +
                               " should begin; the records before it are used.");
            refusals.push_back("its header counts " + std::to_string(layout.statedRecords) +
                               " records, but an end-of-file marker stands where record " +
                               std::to_string(r + 1) + " should begin");
            count = r;
            data.resize(static_cast<std::size_t>(count) * len);
            break;
        }
        if (flag == dbf::LiveFlag) {
            ++live;
        } else if (flag == '\0' && allZero(rec, len)) {
            ++holes; // left as it is: writing a flag would give the hole pages of memory
        } else if (flag != dbf::DeletedFlag) {
            oddFlags = true;
            rec[0] = dbf::LiveFlag;
            ++live;
        }
    }
    if (oddFlags)
        warnings.push_back(fileName +
                           ": some records have an unknown deletion flag; read as live.");
    if (holes > 0) {
        warnings.push_back(fileName + ": " + std::to_string(holes) +
                           " records hold nothing but zero bytes; they are skipped.");
        refusals.push_back(std::to_string(holes) + " of its records hold nothing but zero bytes");
    }
    checkFields(m_name, layout, fileName, warnings, refusals);

    // Only the fields themselves: a tool that writes the table anew (ogr2ogr -overwrite) may
    // fill the descriptors' spare bytes otherwise, and an edit still fits the records.
    if (!m_loaded || !sameFields(m_layout, layout, false))
        ++m_layoutStamp;
    std::string damageRefusal;
    if (!refusals.empty()) {
        damageRefusal = "Cannot write to table \"" + fileName + "\": ";
        for (std::size_t i = 0; i < refusals.size(); ++i)
            damageRefusal += (i ? "; " : "") + refusals[i];
        damageRefusal += ". Nothing was written; the table can still be read. Run "
                         "\"brellon-catalogue check " +
                         printable(folderOf(m_path)) +
                         "\" to see its problems, and repair it with a dBASE tool before "
                         "writing to it.";
    }

    const bool sameLayout = m_loaded && sameFields(m_layout, layout);
    if (sameLayout && count == m_count && cp.number() == m_codePage.number() &&
        damageRefusal == m_damageRefusal &&
        std::string_view(header).substr(0, dbf::HeaderSize) ==
            std::string_view(m_header).substr(0, dbf::HeaderSize) &&
        data.sameBytes(m_data)) {
        // Nothing changed (another table's commit, or a touch): keep the indexes and places.
        m_file = std::move(file);
        takeStamp(stamp);
        m_fs = &fs;
        return;
    }

    const bool heldChanges = m_undo.touched; // memory is not the file's even where it matches
    RecordBytes old = std::move(m_data);
    const std::int64_t oldCount = m_count;
    const bool wasLoaded = m_loaded;
    m_layout = std::move(layout);
    m_codePage = cp;
    m_header = std::move(header);
    m_data = std::move(data);
    m_count = count;
    m_badValues = 0;
    m_badNoted.clear();
    ++m_version;
    m_undo = {};
    m_fs = &fs;
    m_file = std::move(file);
    takeStamp(stamp);
    m_loaded = true;

    m_writeRefusal.clear();
    m_memo.reset();
    std::vector<std::string> memoFields, otherFields;
    for (const auto& f : m_layout.fields) {
        if (f.rawType == 'M')
            memoFields.push_back(f.name);
        else if (f.rawType != 'C' && f.rawType != 'N' && f.rawType != 'F' && f.rawType != 'D' &&
                 f.rawType != 'L')
            otherFields.push_back(f.name + " (type '" + std::string(1, f.rawType) + "')");
    }
    if (!memoFields.empty())
        openMemoFile(fs, warnings, notes);
    if (!memoFields.empty() || !otherFields.empty()) {
        std::string list;
        for (const auto& n : memoFields)
            list += (list.empty() ? "" : ", ") + n + " (a memo field)";
        for (const auto& n : otherFields)
            list += (list.empty() ? "" : ", ") + n;
        m_writeRefusal = "Cannot change table " + m_name + ": its field" +
                         (memoFields.size() + otherFields.size() > 1 ? "s " : " ") + list +
                         (memoFields.size() + otherFields.size() > 1 ? " hold" : " holds") +
                         " data this program does not keep, and a write would damage it. "
                         "The table can be read but not changed here.";
    }
    // Fields of a kind the engine does not keep say most about why; else what the load found.
    m_damageRefusal = damageRefusal;
    if (m_writeRefusal.empty())
        m_writeRefusal = std::move(damageRefusal);
    m_warnings = std::move(warnings);
    m_notes = std::move(notes);

    m_live = live;
    std::vector<std::uint32_t> map;
    if (wasLoaded)
        map = matchRecords(old, oldCount, sameLayout);
    // Every record where it was, a few changed in place and some appended (another dBASE tool's
    // edits): the indexes are kept and follow those records rather than being sorted again.
    std::vector<std::int64_t> changed;
    // Each such record costs a few searches of each index: many of them cost more than a sort.
    const std::size_t limit = static_cast<std::size_t>(oldCount / 256) + 64;
    bool inPlace = wasLoaded && sameLayout && !heldChanges && count >= oldCount &&
                   cp.number() == m_codePage.number() &&
                   static_cast<std::size_t>(count - oldCount) <= limit;
    for (std::size_t i = 0; inPlace && i < map.size(); ++i) {
        if (map[i] == Gone)
            changed.push_back(static_cast<std::int64_t>(i));
        inPlace = (map[i] == i || map[i] == Gone) &&
                  changed.size() + static_cast<std::size_t>(count - oldCount) <= limit;
    }
    if (inPlace) {
        std::swap(m_data, old); // memory as it was; `old` now holds the file's records
        m_count = oldCount;
        for (const std::int64_t r : changed)
            replaceLoaded(r, old.data() + static_cast<std::size_t>(r) * len);
        for (std::int64_t r = oldCount; r < count; ++r)
            appendLoaded(old.data() + static_cast<std::size_t>(r) * len);
        m_live = live;
        startGeneration(std::move(map));
        return;
    }
    m_indexes.clear();
    for (const IndexDef* def : schema::indexesOf(m_name)) {
        const int field = m_layout.fieldIndex(def->fields.front());
        // A memo key holds a block number, not the text a seek is given: no such index.
        if (field >= 0 && m_layout.fields[static_cast<std::size_t>(field)].rawType != 'M')
            m_indexes.emplace_back(*def, field);
    }
    if (wasLoaded)
        startGeneration(std::move(map));
}

void TableData::replaceLoaded(std::int64_t r, const char* bytes)
{
    const std::size_t len = m_layout.recordLength;
    const std::string old(record(r));
    const bool wasDeleted = old[0] != dbf::LiveFlag;
    const bool nowDeleted = bytes[0] != dbf::LiveFlag;
    std::memcpy(m_data.data() + static_cast<std::size_t>(r) * len, bytes, len);
    for (auto& ix : m_indexes) {
        if (!ix.built())
            continue;
        const auto& f = m_layout.fields[static_cast<std::size_t>(ix.field())];
        const std::string_view oldKey = std::string_view(old).substr(f.offset, f.width);
        const bool keyChanged = oldKey != ix.keyOf(*this, r);
        if (!wasDeleted && (nowDeleted || keyChanged))
            ix.erase(*this, r, oldKey);
        if (!nowDeleted && (wasDeleted || keyChanged))
            ix.insert(*this, r);
    }
    m_live += (wasDeleted ? 1 : 0) - (nowDeleted ? 1 : 0);
}

void TableData::appendLoaded(const char* bytes)
{
    m_data.append(bytes, m_layout.recordLength);
    const std::int64_t r = m_count++;
    if (bytes[0] == dbf::LiveFlag) {
        ++m_live;
        for (auto& ix : m_indexes)
            ix.insert(*this, r);
    }
}

void TableData::startGeneration(std::vector<std::uint32_t> map)
{
    GenerationStep step;
    step.count = static_cast<std::int64_t>(map.size());
    step.map = std::move(map);
    m_history.push_back(std::move(step));
    if (m_history.size() > HistoryDepth)
        m_history.erase(m_history.begin());
    ++m_version;
    ++m_generation;
    for (TableWatcher* w : std::vector<TableWatcher*>(m_watchers))
        w->tableReloaded();
}

void TableData::startGenerationInPlace(std::int64_t count, std::vector<std::uint32_t> changed)
{
    GenerationStep step;
    step.inPlace = true;
    step.count = count;
    std::sort(changed.begin(), changed.end());
    step.changed = std::move(changed);
    m_history.push_back(std::move(step));
    if (m_history.size() > HistoryDepth)
        m_history.erase(m_history.begin());
    ++m_version;
    ++m_generation;
    for (TableWatcher* w : std::vector<TableWatcher*>(m_watchers))
        w->tableReloaded();
}

bool TableData::catchUp(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges,
                        const FileStamp& after)
{
    if (!m_loaded || !m_file || m_undo.touched || !m_writeRefusal.empty())
        return false;
    const FileStamp now = m_file->stamp(); // before the reads, as a load takes it
    if (!(now == after))
        return false;
    // The header: only the record count and the date may differ from what memory holds.
    std::string head(dbf::HeaderSize, '\0');
    if (m_file->readAt(0, head.data(), head.size()) != head.size())
        return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if ((i < static_cast<std::size_t>(dbf::UpdateYearOffset) ||
             i >= static_cast<std::size_t>(dbf::RecordCountOffset) + 4) &&
            head[i] != m_header[i])
            return false;
    const std::int64_t count = readU32(head, dbf::RecordCountOffset);
    const std::uint64_t len = m_layout.recordLength;
    if (count < m_count ||
        m_layout.headerLength + static_cast<std::uint64_t>(count) * len > now.size)
        return false;
    // Everything is read and looked at before anything in memory changes.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans; // first record, end
    for (const auto& [first, n] : ranges) {
        const std::int64_t end = std::min<std::int64_t>(std::int64_t(first) + n, m_count);
        if (first < end)
            spans.emplace_back(first, end);
    }
    if (count > m_count)
        spans.emplace_back(m_count, count);
    std::size_t records = 0;
    for (const auto& [first, end] : spans)
        records += static_cast<std::size_t>(end - first);
    if (records > static_cast<std::size_t>(m_count / 256) + 4096)
        return false; // as dear as reading it whole and sorting again
    std::string bytes(records * len, '\0');
    std::size_t at = 0;
    for (const auto& [first, end] : spans) {
        const std::size_t n = static_cast<std::size_t>(end - first) * len;
        if (m_file->readAt(m_layout.headerLength + static_cast<std::uint64_t>(first) * len,
                           bytes.data() + at, n) != n)
            return false;
        at += n;
    }
    for (std::size_t i = 0; i < records; ++i) {
        const char flag = bytes[i * len];
        if (flag != dbf::LiveFlag && flag != dbf::DeletedFlag)
            return false;
    }
    const std::int64_t oldCount = m_count;
    std::vector<std::uint32_t> changed;
    at = 0;
    for (const auto& [first, end] : spans) {
        for (std::int64_t r = first; r < end; ++r, at += len) {
            const char* p = bytes.data() + at;
            if (r >= oldCount)
                appendLoaded(p);
            else if (std::memcmp(p, record(r).data(), len) != 0) {
                replaceLoaded(r, p);
                changed.push_back(static_cast<std::uint32_t>(r));
            }
        }
    }
    m_header.replace(0, dbf::HeaderSize, head);
    takeStamp(now);
    ++m_version;
    startGenerationInPlace(oldCount, std::move(changed));
    return true;
}

// Each old record to the new one with the same bytes (RecordMatch.h).
std::vector<std::uint32_t> TableData::matchRecords(const RecordBytes& old, std::int64_t oldCount,
                                                   bool sameLayout) const
{
    if (!sameLayout)
        return std::vector<std::uint32_t>(static_cast<std::size_t>(oldCount), Gone);
    return store::matchRecords(old.data(), static_cast<std::size_t>(oldCount), m_data.data(),
                               static_cast<std::size_t>(m_count), m_layout.recordLength);
}

std::int64_t TableData::relocate(std::int64_t r, std::uint64_t generation) const
{
    if (r < 0 || generation > m_generation || m_generation - generation > m_history.size())
        return -1;
    for (std::size_t h = m_history.size() - (m_generation - generation); h < m_history.size();
         ++h) {
        r = m_history[h].to(r);
        if (r < 0)
            return -1;
    }
    return r;
}

std::int64_t TableData::GenerationStep::to(std::int64_t r) const
{
    if (r < 0 || r >= count)
        return -1;
    if (inPlace)
        return std::binary_search(changed.begin(), changed.end(), static_cast<std::uint32_t>(r))
                   ? -1
                   : r;
    const std::uint32_t to = map[static_cast<std::size_t>(r)];
    return to == Gone ? std::int64_t(-1) : std::int64_t(to);
}

void TableData::unwatch(TableWatcher* watcher)
{
    m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), watcher), m_watchers.end());
}

namespace
{
// Some file systems keep times coarsely (whole seconds, two on FAT): a stamp taken this soon
// after the file's last change may miss a write made just after it, so the header is looked at
// too until the file's times are older than that.
constexpr std::int64_t CoarseTimesNs = 2'000'000'000;

bool isRacy(const FileStamp& stamp)
{
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return now - std::max(stamp.modifiedNs, stamp.changedNs) < CoarseTimesNs;
}
} // namespace

void TableData::takeStamp(const FileStamp& stamp)
{
    m_stamp = stamp;
    m_stampRacy = isRacy(stamp);
}

bool TableData::changedOnDisk()
{
    if (!m_loaded || !m_file)
        return true;
    if (!(m_file->stamp() == m_stamp))
        return true;
    if (!m_stampRacy)
        return false; // the cost of a look before each seek is this one fstat
    char now[StampedHeaderBytes];
    if (m_file->readAt(dbf::UpdateYearOffset, now, sizeof now) != sizeof now)
        return true;
    if (std::string_view(now, sizeof now) !=
        std::string_view(m_header).substr(dbf::UpdateYearOffset, StampedHeaderBytes))
        return true;
    m_stampRacy = isRacy(m_stamp);
    return false;
}

namespace
{
constexpr std::uint64_t MemoBlock = 512;
constexpr std::size_t MemoLimit = std::size_t(1) << 20; // longer texts are cut here
} // namespace

void TableData::openMemoFile(FileSystem& fs, std::vector<std::string>& warnings,
                             std::vector<std::string>& notes)
{
    std::vector<std::string> memoFields;
    for (const auto& f : m_layout.fields)
        if (f.rawType == 'M')
            memoFields.push_back(f.name);
    std::string names;
    for (const auto& n : memoFields)
        names += (names.empty() ? "" : ", ") + n;
    const std::string what = (memoFields.size() > 1 ? "fields " : "field ") + names +
                             (memoFields.size() > 1 ? " are memo fields" : " is a memo field") +
                             " (type 'M')";
    const std::string table = fileNameOf(m_path);
    const auto name = fileBeside(fs, m_path, ".dbt");
    if (!name) {
        const auto dot = table.find_last_of('.');
        warnings.push_back(
            table + ": " + what + " but there is no memo file " + table.substr(0, dot) +
            ".dbt beside it; its values read as empty. The table is not written to.");
        return;
    }
    try {
        m_memo = fs.open(joinPath(folderOf(m_path), *name), FileSystem::Access::Read);
    } catch (const StoreError& e) {
        warnings.push_back(table + ": " + what + " whose memo file " + *name + " cannot be read (" +
                           e.what() + "); its values read as empty. The table is not written to.");
        return;
    }
    warnings.push_back(table + ": " + what + "; the text is read from " + *name +
                       ". The table is not written to, which would damage it.");
    notes.push_back(warnings.back());
}

std::optional<std::string> TableData::memoText(std::string_view fieldBytes) const
{
    if (!m_memo)
        return std::nullopt;
    std::uint64_t block = 0;
    bool any = false;
    for (char ch : fieldBytes) {
        if (ch >= '0' && ch <= '9') {
            block = block * 10 + static_cast<std::uint64_t>(ch - '0');
            any = true;
            if (block > (std::uint64_t(1) << 40))
                return std::nullopt;
        } else if (ch != ' ' && ch != '\0') {
            return std::nullopt;
        }
    }
    if (!any || block == 0)
        return std::string(); // no memo stored
    try {
        std::string text;
        std::uint64_t at = block * MemoBlock;
        char buf[MemoBlock];
        bool first = true;
        std::optional<std::uint64_t> stated; // dBASE IV blocks state their length
        while (text.size() < MemoLimit) {
            const std::size_t n = m_memo->readAt(at, buf, sizeof buf);
            if (n == 0)
                break;
            std::size_t from = 0;
            if (first && n >= 8 && static_cast<std::uint8_t>(buf[0]) == 0xFF &&
                static_cast<std::uint8_t>(buf[1]) == 0xFF && buf[2] == 0x08 && buf[3] == 0x00) {
                const std::uint64_t length = readU32(std::string_view(buf, n), 4);
                stated = length >= 8 ? length - 8 : 0; // 8: an empty text
                from = 8;
            }
            first = false;
            const std::string_view chunk(buf + from, n - from);
            if (stated) {
                text.append(
                    chunk.substr(0, std::min<std::uint64_t>(chunk.size(), *stated - text.size())));
                if (text.size() >= *stated)
                    break;
            } else {
                const auto end = chunk.find(static_cast<char>(dbf::EndOfFile));
                text.append(chunk.substr(0, end));
                if (end != std::string_view::npos)
                    break;
            }
            at += n;
        }
        if (text.size() > MemoLimit)
            text.resize(MemoLimit);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        return m_codePage.decode(text);
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

void TableData::noteBadValue(std::int64_t record, int field, const std::string& problem)
{
    constexpr int Listed = 20;
    const std::pair<std::int64_t, int> at{record, field};
    if (m_badValues > Listed ||
        std::find(m_badNoted.begin(), m_badNoted.end(), at) != m_badNoted.end())
        return;
    const std::string fileName = printable(fileNameOf(m_path));
    if (m_badValues++ == Listed) {
        m_warnings.push_back(fileName + ": more values cannot be read; they are not listed.");
        return;
    }
    m_badNoted.push_back(at);
    m_warnings.push_back(
        fileName + ": record " + std::to_string(record + 1) + ", field " +
        m_layout.fields[static_cast<std::size_t>(field)].name + ": " + problem +
        (m_layout.fields[static_cast<std::size_t>(field)].type == FieldType::Character
             ? "; each such byte is read as U+FFFD."
             : "; read as null."));
}

void TableData::checkValues()
{
    const bool utf8 = m_codePage.number() == 65001;
    for (std::int64_t r = 0; r < m_count; ++r) {
        if (isDeleted(r))
            continue;
        for (std::size_t f = 0; f < m_layout.fields.size(); ++f) {
            const FieldLayout& field = m_layout.fields[f];
            if (field.type == FieldType::Character && !utf8)
                continue;
            std::string problem;
            decodeField(field, fieldBytes(r, static_cast<int>(f)), m_codePage, &problem);
            if (!problem.empty())
                noteBadValue(r, static_cast<int>(f), problem);
        }
    }
}

int TableData::indexSlot(std::string_view name) const
{
    for (std::size_t i = 0; i < m_indexes.size(); ++i)
        if (sameName(m_indexes[i].def().name, name))
            return static_cast<int>(i);
    return -1;
}

Index& TableData::index(int slot)
{
    Index& ix = m_indexes[static_cast<std::size_t>(slot)];
    if (!ix.built())
        ix.build(*this);
    return ix;
}

int TableData::compareKey(std::string_view a, std::string_view b) const
{
    return collation::compare(m_codePage, a, b);
}

void TableData::beginUndo()
{
    if (m_undo.touched)
        return;
    m_undo.touched = true;
    m_undo.count = m_count;
    m_undo.live = m_live;
    m_undo.originals.clear();
}

void TableData::touch(std::int64_t r)
{
    beginUndo();
    if (r < m_undo.count && !m_undo.originals.count(r))
        m_undo.originals.emplace(r, std::string(record(r)));
}

void TableData::writeRecord(std::int64_t r, const std::string& bytes)
{
    touch(r);
    replaceLoaded(r, bytes.data());
    ++m_version;
}

std::int64_t TableData::appendRecord(const std::string& bytes)
{
    beginUndo();
    if (m_count >= 0xFFFFFFFFLL)
        throw StoreError("Table \"" + fileNameOf(m_path) + "\" is full.");
    appendLoaded(bytes.data());
    ++m_version;
    return m_count - 1;
}

void TableData::deleteRecord(std::int64_t r)
{
    std::string bytes(record(r));
    bytes[0] = dbf::DeletedFlag;
    writeRecord(r, bytes);
}

void TableData::restoreUndo()
{
    if (!m_undo.touched)
        return;
    for (const auto& [r, bytes] : m_undo.originals)
        std::memcpy(m_data.data() + static_cast<std::size_t>(r) * m_layout.recordLength,
                    bytes.data(), m_layout.recordLength);
    m_count = m_undo.count;
    m_live = m_undo.live;
    m_data.resize(static_cast<std::size_t>(m_count) * m_layout.recordLength);
    for (auto& ix : m_indexes)
        ix.invalidate();
    ++m_version;
    m_undo = {};
}

std::vector<std::pair<std::uint64_t, std::string_view>> TableData::pendingWrites()
{
    static constexpr char EndOfFile = static_cast<char>(dbf::EndOfFile);
    std::vector<std::pair<std::uint64_t, std::string_view>> writes;
    if (!m_undo.touched)
        return writes;
    m_pendingHeader = updatedHeader(m_header, static_cast<std::uint32_t>(m_count));
    writes.emplace_back(0, m_pendingHeader);
    const std::uint64_t base = m_layout.headerLength;
    const std::uint64_t len = m_layout.recordLength;
    for (const auto& entry : m_undo.originals) {
        const std::int64_t r = entry.first;
        if (record(r) != entry.second)
            writes.emplace_back(base + static_cast<std::uint64_t>(r) * len, record(r));
    }
    if (m_count > m_undo.count) {
        const std::uint64_t from = base + static_cast<std::uint64_t>(m_undo.count) * len;
        const std::size_t bytes = static_cast<std::size_t>(m_count - m_undo.count) * len;
        writes.emplace_back(
            from,
            std::string_view(m_data.data() + static_cast<std::size_t>(m_undo.count) * len, bytes));
        writes.emplace_back(from + bytes, std::string_view(&EndOfFile, 1));
    }
    return writes;
}

void TableData::saveIndexCaches()
{
    if (m_undo.touched)
        return; // memory holds changes the file does not
    for (auto& ix : m_indexes)
        if (ix.built())
            ix.saveCache(*this);
}

bool TableData::unchangedSinceRead(File& file)
{
    if (changedOnDisk() || !(file.stamp() == m_stamp))
        return false;
    const std::uint64_t size = file.size();
    const std::uint64_t whole =
        size > m_layout.headerLength ? (size - m_layout.headerLength) / m_layout.recordLength : 0;
    return whole <= static_cast<std::uint64_t>(m_undo.touched ? m_undo.count : m_count);
}

std::string_view TableData::commitHeader(File& file)
{
    const std::uint64_t size = file.size();
    std::uint64_t most =
        size > m_layout.headerLength ? (size - m_layout.headerLength) / m_layout.recordLength : 0;
    // A tool that counts its append before writing it is half-way through: its count stays.
    char count[4];
    if (file.readAt(dbf::RecordCountOffset, count, sizeof count) == sizeof count)
        most = std::max<std::uint64_t>(most, readU32(std::string_view(count, sizeof count), 0));
    if (most > static_cast<std::uint64_t>(m_count) && most <= 0xFFFFFFFFULL) {
        m_pendingHeader = updatedHeader(m_header, static_cast<std::uint32_t>(most));
        m_staleAfterCommit = true;
    }
    return m_pendingHeader;
}

void TableData::committed()
{
    m_header.replace(0, dbf::HeaderSize, m_pendingHeader); // what the commit wrote
    m_undo = {};
    // What this program wrote is what memory holds: the file as it is now is the one read.
    // Unless the count took in records another program added meanwhile: then the next look
    // reads the table again.
    if (m_file && !m_staleAfterCommit)
        takeStamp(m_file->stamp());
    else
        m_stamp = {};
    m_staleAfterCommit = false;
}

} // namespace store
