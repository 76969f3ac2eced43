#include "IndexCache.h"

#include "DbfFormat.h"
#include "FieldShares.h"
#include "Index.h"
#include "IndexSort.h"
#include "Table.h"
#include "UserKey.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace store
{

namespace
{

template <typename T> void putRaw(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
} // namespace

// The order's numbers sealed with what they were saved for: without this user's key no one can
// make a file that passes for one the engine wrote.
std::uint64_t indexcache::sealOf(std::uint64_t keys, const std::uint32_t (&fields)[4],
                                 const std::uint32_t* p, std::size_t n)
{
    SipHash h(userKey());
    h.add(keys);
    h.add(std::uint64_t(fields[0]) << 32 | fields[1]);
    h.add(std::uint64_t(fields[2]) << 32 | fields[3]);
    h.add(n);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2)
        h.add(std::uint64_t(p[i]) << 32 | p[i + 1]);
    if (i < n)
        h.add(p[i]);
    return h.finish();
}

std::string indexcache::pathOf(const std::string& tablePath, const std::string& indexName)
{
    std::string base = tablePath;
    const auto dot = base.find_last_of('.');
    if (dot != std::string::npos && base.find('/', dot) == std::string::npos)
        base = base.substr(0, dot);
    return base + "." + indexName + ".bix";
}

std::string Index::cachePath(const TableData& table) const
{
    return indexcache::pathOf(table.path(), m_def->name);
}

namespace
{

constexpr std::size_t Slice = std::size_t(1) << 16; // records; whole words of a bit per record

// One slice's hash of its records' deletion flags and key bytes; marks the live records in
// `live` (when given), whose words are the slice's own.
std::uint64_t sliceHash(const TableData& table, const FieldLayout& f, const SipHash::Key& key,
                        std::size_t s, std::vector<std::uint64_t>* live)
{
    const auto records = static_cast<std::size_t>(table.physicalCount());
    const auto width = static_cast<std::size_t>(f.width);
    SipHash h(key);
    for (std::size_t r = s * Slice; r < std::min(records, (s + 1) * Slice); ++r) {
        const std::string_view rec = table.record(static_cast<std::int64_t>(r));
        h.add(static_cast<unsigned char>(rec[0]));
        if (live && rec[0] == dbf::LiveFlag)
            (*live)[r / 64] |= std::uint64_t(1) << (r % 64);
        const char* k = rec.data() + f.offset;
        std::size_t i = 0;
        for (; i + 8 <= width; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, k + i, 8);
            h.add(v);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, k + i, width - i);
        h.add(tail);
    }
    return h.finish();
}

std::uint64_t joinedHash(const SipHash::Key& key, std::size_t records,
                         const std::vector<std::uint64_t>& sliceHashes)
{
    SipHash h(key);
    h.add(static_cast<std::uint64_t>(records));
    for (const std::uint64_t s : sliceHashes)
        h.add(s);
    return h.finish();
}

// The threads that share a table's slices, as many as read a field in shares: the hash is work
// for the processors more than for memory, and at a few million records the longest step of an
// opening after the read.
unsigned sliceThreads(const TableData& table)
{
    const auto slices = (static_cast<std::size_t>(table.physicalCount()) + Slice - 1) / Slice;
    const unsigned threads = shareThreadsFor(table.physicalCount());
    return std::max(1U, static_cast<unsigned>(std::min<std::size_t>(threads, slices)));
}

} // namespace

// Covers every record's deletion flag and key bytes: a cache saved for other keys (the table was
// changed by another program since) never matches. Taken in slices of records, which threads
// share on a large table, then over the slices' hashes in order: the same for any number of
// threads.
std::uint64_t Index::keyHash(const TableData& table, const KeyHashWork& work) const
{
    const auto records = static_cast<std::size_t>(table.physicalCount());
    if (work.live)
        work.live->assign((records + 63) / 64, 0);
    const auto& f = table.layout().fields[static_cast<std::size_t>(m_field)];
    const SipHash::Key& key = userKey(); // read here, before any thread asks for it
    const std::size_t slices = (records + Slice - 1) / Slice;
    std::vector<std::uint64_t> sliceHashes(slices);
    const unsigned threads = work.threads != 0 ? work.threads : sliceThreads(table);
    indexsort::onThreads(threads + (work.apart ? 1 : 0), [&](unsigned t) {
        if (t == threads)
            return work.apart();
        for (std::size_t s = slices * t / threads; s < slices * (t + 1) / threads; ++s)
            sliceHashes[s] = sliceHash(table, f, key, s, work.live);
        if (work.after)
            work.after(t, threads);
    });
    return joinedHash(key, records, sliceHashes);
}

std::uint64_t Index::keyHash(const TableData& table) const
{
    return keyHash(table, KeyHashWork{});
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
    std::string out(indexcache::Magic, sizeof indexcache::Magic);
    putRaw<std::uint32_t>(out, indexcache::Format);
    putRaw<std::uint64_t>(out, hash);
    const std::uint32_t fields[4] = {
        static_cast<std::uint32_t>(f.offset), static_cast<std::uint32_t>(f.width),
        static_cast<std::uint32_t>(table.codePage().number()), m_equalKeys ? 1U : 0U};
    for (const std::uint32_t v : fields)
        putRaw<std::uint32_t>(out, v);
    const std::vector<std::uint32_t> flat = m_order.toVector();
    putRaw<std::uint64_t>(out, flat.size());
    out.append(reinterpret_cast<const char*>(flat.data()), flat.size() * sizeof(std::uint32_t));
    putRaw<std::uint64_t>(out, indexcache::sealOf(hash, fields, flat.data(), flat.size()));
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
        // The fixed fields first; the order is read straight into its own memory, not through a
        // copy of the whole file.
        constexpr std::size_t HeadBytes = 44;
        char head[HeadBytes];
        if (size < HeadBytes + 8 || file->readAt(0, head, HeadBytes) != HeadBytes)
            return false;
        std::size_t at = 0;
        auto take = [&](void* dst, std::size_t n) {
            std::memcpy(dst, head + at, n);
            at += n;
        };
        char magic[8];
        std::uint32_t format = 0, offset = 0, width = 0, codePage = 0, equalKeys = 0;
        std::uint64_t keys = 0, count = 0, hash = 0;
        take(magic, 8);
        take(&format, 4);
        take(&keys, 8);
        if (std::memcmp(magic, indexcache::Magic, 8) != 0 || format != indexcache::Format)
            return false;
        const auto& f = table.layout().fields[static_cast<std::size_t>(m_field)];
        take(&offset, 4);
        take(&width, 4);
        take(&codePage, 4);
        take(&equalKeys, 4);
        take(&count, 8);
        if (offset != static_cast<std::uint32_t>(f.offset) ||
            width != static_cast<std::uint32_t>(f.width) ||
            codePage != static_cast<std::uint32_t>(table.codePage().number()) || equalKeys > 1 ||
            count != static_cast<std::uint64_t>(table.liveCount()))
            return false;
        const std::uint64_t orderBytes = count * sizeof(std::uint32_t);
        if (size != HeadBytes + orderBytes + 8)
            return false; // checked before the order takes any memory
        std::vector<std::uint32_t> order(count);
        if ((count > 0 && file->readAt(HeadBytes, order.data(), orderBytes) != orderBytes) ||
            file->readAt(HeadBytes + orderBytes, &hash, 8) != 8)
            return false;
        const auto sealed = [&] {
            return hash == indexcache::sealOf(keys, {offset, width, codePage, equalKeys},
                                              order.data(), order.size());
        };
        // The key hash ties the order to these very keys and deletion flags, and the seal, keyed
        // with this user's secret, to the numbers this engine saved for them, so the keys are not
        // compared again: that walk, in key order and so out of file order, cost more than a
        // sort. Checked in file order all the same: each number names a record, none twice, and
        // the records named are the live ones. The threads that take the key hash share that
        // check, each marking the records its part of the order names.
        const auto physical = static_cast<std::size_t>(table.physicalCount());
        const std::size_t words = (physical + 63) / 64;
        std::vector<std::uint64_t> live; // a bit for each live record, from the hash
        const unsigned threads = sliceThreads(table);
        // Beside the threads of a large table, the seal on one of its own.
        const bool sealApart = threads > 1;
        if (!sealApart && !sealed())
            return false;
        char sealRight = sealApart ? 0 : 1;
        std::vector<std::vector<std::uint64_t>> seenBy(threads);
        std::vector<char> named(threads, 0); // each part names records, none twice
        KeyHashWork work;
        work.threads = threads;
        work.live = &live;
        work.after = [&](unsigned t, unsigned parts) {
            std::vector<std::uint64_t>& seen = seenBy[t];
            seen.assign(words, 0);
            for (std::size_t i = order.size() * t / parts; i < order.size() * (t + 1) / parts;
                 ++i) {
                const std::uint32_t r = order[i];
                if (r >= physical)
                    return;
                std::uint64_t& word = seen[r / 64];
                const std::uint64_t bit = std::uint64_t(1) << (r % 64);
                if ((word & bit) != 0)
                    return;
                word |= bit;
            }
            named[t] = 1;
        };
        if (sealApart)
            work.apart = [&] { sealRight = sealed() ? 1 : 0; };
        const std::uint64_t current = keyHash(table, work);
        if (sealRight == 0 || keys != current ||
            std::find(named.begin(), named.end(), 0) != named.end())
            return false;
        for (std::size_t w = 0; w < words; ++w) {
            // No record named by two parts, and the records named are the live ones.
            std::uint64_t all = 0;
            int marks = 0;
            for (const std::vector<std::uint64_t>& seen : seenBy) {
                all |= seen[w];
                marks += std::popcount(seen[w]);
            }
            if (all != live[w] || marks != std::popcount(all))
                return false;
        }
        m_order.assign(order);
        m_built = true;
        m_equalKeys = equalKeys != 0;
        m_cachedHash = current;
        m_cachedVersion = table.version();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace store
