#include "IndexSort.h"

#include "Collation.h"
#include "Table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

namespace store::indexsort
{

namespace
{

struct SortEntry {
    std::uint64_t chunk; // eight bytes of the sort key (Collation.h), most significant first
    std::uint32_t record;
    std::uint32_t plain; // 1 while each character read so far weighs one primary byte
};

// The entries of a run tie on every chunk before this one and stand in record order, so ordering
// them by (chunk, record) gives what a stable sort on the chunk gives.
bool before(const SortEntry& a, const SortEntry& b)
{
    return a.chunk != b.chunk ? a.chunk < b.chunk : a.record < b.record;
}

// How one field's sort key is read from a record. A field whose characters weigh one primary
// byte each (the usual case) gives its key bytes straight from the weight table; the others are
// worked out.
class KeyBytes
{
public:
    KeyBytes(const TableData& table, int field)
        : m_table(table), m_field(field), m_cp(table.codePage()), m_weights(m_cp.weights()),
          m_offset(static_cast<std::size_t>(
              table.layout().fields[static_cast<std::size_t>(field)].offset)),
          m_width(static_cast<std::size_t>(
              table.layout().fields[static_cast<std::size_t>(field)].width)),
          m_primary(collation::primaryLength(m_width)), m_total(collation::keyLength(m_width))
    {
    }
    const TableData& table() const { return m_table; }
    int field() const { return m_field; }
    std::size_t width() const { return m_width; }
    std::size_t primary() const { return m_primary; }
    std::size_t total() const { return m_total; }
    const char* key(std::uint32_t record) const { return m_table.record(record).data() + m_offset; }
    // The entry of record r with its key's first chunk; false for a record not live.
    bool first(std::int64_t r, SortEntry& e) const
    {
        const char* rec = m_table.record(r).data();
        if (rec[0] != dbf::LiveFlag)
            return false;
        e = {0, static_cast<std::uint32_t>(r), 1};
        const char* k = rec + m_offset;
        if (!plainChunk(reinterpret_cast<const unsigned char*>(k), 0, e))
            e.chunk = collation::keyChunk(m_cp, std::string_view(k, m_width), 0);
        return true;
    }
    // The key's bytes [depth, depth + 8) into the entry's chunk.
    void fill(SortEntry& e, std::size_t depth) const
    {
        const char* k = key(e.record);
        if (!e.plain || !plainChunk(reinterpret_cast<const unsigned char*>(k), depth, e))
            e.chunk = collation::keyChunk(m_cp, std::string_view(k, m_width), depth);
    }

private:
    bool plainChunk(const unsigned char* k, std::size_t depth, SortEntry& e) const
    {
        std::uint64_t p = 0;
        for (std::size_t j = depth; j < depth + 8; ++j) {
            std::uint8_t b = 0;
            if (j < m_width) {
                const collation::Weight& w = m_weights[k[j]];
                if (w.size != 1) {
                    e.plain = 0;
                    return false;
                }
                b = w.primary[0];
            } else if (j < m_primary) {
                b = 0x01; // the blank
            } else if (j < m_total) {
                b = m_weights[k[j - m_primary]].secondary;
            }
            p = (p << 8) | b;
        }
        e.chunk = p;
        return true;
    }

    const TableData& m_table;
    int m_field;
    const CodePage& m_cp;
    const collation::Weight* m_weights;
    std::size_t m_offset, m_width, m_primary, m_total;
};

// What one thread sorts with, kept from run to run.
struct Scratch {
    struct Run {
        std::size_t lo, hi, depth;
    };
    std::vector<SortEntry> tmp;
    std::vector<std::size_t> count;
    std::vector<Run> work;
};

// Sorted on the chunk, equal chunks in record order. Tiny runs by insertion, small ones by
// comparison, the rest by LSD radix with digits small enough for their counts to stay in the
// cache.
void radixSort(SortEntry* src, std::size_t n, Scratch& s)
{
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
    if (n <= 384) {
        std::sort(src, src + n, before);
        return;
    }
    SortEntry* const home = src;
    const int bits = n >= 4096 ? 11 : 8;
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    s.count.resize(std::size_t(1) << bits);
    s.tmp.resize(std::max(s.tmp.size(), n));
    SortEntry* dst = s.tmp.data();
    for (int shift = 0; shift < 64; shift += bits) {
        std::fill(s.count.begin(), s.count.begin() + static_cast<std::ptrdiff_t>(mask + 1), 0);
        const std::uint64_t first = (src[0].chunk >> shift) & mask;
        bool allSame = true;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t d = (src[i].chunk >> shift) & mask;
            ++s.count[d];
            allSame = allSame && d == first;
        }
        if (allSame)
            continue;
        std::size_t sum = 0;
        for (std::size_t d = 0; d <= mask; ++d) {
            const std::size_t here = s.count[d];
            s.count[d] = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i)
            dst[s.count[(src[i].chunk >> shift) & mask]++] = src[i];
        std::swap(src, dst);
    }
    if (src != home)
        std::copy(src, src + n, home);
}

// Runs this short are finished by comparing their keys; longer ones read on in chunks, which
// costs less than comparing the keys from their start again and again.
constexpr std::size_t TiesByComparison = 3;

// A few ties: finished by comparing the keys. Insertion keeps them in record order where the
// keys are equal. Answers whether two of them are.
bool finishTies(const KeyBytes& keys, SortEntry* entries, std::size_t lo, std::size_t hi)
{
    const TableData& table = keys.table();
    auto key = [&](const SortEntry& e) { return table.fieldBytes(e.record, keys.field()); };
    for (std::size_t i = lo + 1; i < hi; ++i) {
        const SortEntry e = entries[i];
        std::size_t j = i;
        while (j > lo && table.compareKey(key(entries[j - 1]), key(e)) > 0) {
            entries[j] = entries[j - 1];
            --j;
        }
        entries[j] = e;
    }
    for (std::size_t i = lo + 1; i < hi; ++i)
        if (table.compareKey(key(entries[i - 1]), key(entries[i])) == 0)
            return true;
    return false;
}

bool sameBytes(const KeyBytes& keys, const SortEntry* entries, std::size_t n)
{
    const char* first = keys.key(entries[0].record);
    for (std::size_t i = 1; i < n; ++i)
        if (std::memcmp(keys.key(entries[i].record), first, keys.width()) != 0)
            return false;
    return true;
}

// Sorts n entries in record order whose first chunks are read, eight bytes of the key at a
// time; only runs that tie on them look further into the key. Answers whether two keys are
// equal.
bool sortRun(const KeyBytes& keys, SortEntry* entries, std::size_t n, Scratch& s)
{
    const std::size_t width = keys.width(), primary = keys.primary(), total = keys.total();
    auto fill = [&](std::size_t lo, std::size_t hi, std::size_t depth) {
        for (std::size_t i = lo; i < hi; ++i) {
            if (i + 16 < hi) // later runs visit the records out of order
                __builtin_prefetch(keys.key(entries[i + 16].record) + std::min(depth, width - 1));
            keys.fill(entries[i], depth);
        }
    };
    bool filled = true; // the run of every entry, at depth 0
    bool equalKeys = false;
    s.work.assign(1, {0, n, 0});
    while (!s.work.empty()) {
        const Scratch::Run run = s.work.back();
        s.work.pop_back();
        const bool fillRun = !filled;
        filled = false;
        if (run.hi - run.lo <= TiesByComparison) {
            equalKeys = finishTies(keys, entries, run.lo, run.hi) || equalKeys;
            continue;
        }
        if (fillRun)
            fill(run.lo, run.hi, run.depth);
        radixSort(entries + run.lo, run.hi - run.lo, s);
        for (std::size_t i = run.lo; i < run.hi;) {
            std::size_t j = i + 1;
            bool plain = entries[i].plain != 0;
            while (j < run.hi && entries[j].chunk == entries[i].chunk) {
                plain = plain && entries[j].plain != 0;
                ++j;
            }
            if (j - i > 1) {
                std::size_t next = run.depth + 8;
                // Past its characters a plain key is blanks up to its accents; ties whose fields
                // hold the very same bytes have equal accents too, and stand in record order.
                if (plain && next >= width && next < primary)
                    next = sameBytes(keys, entries + i, j - i) ? total : primary;
                if (next >= total)
                    equalKeys = true;
                else
                    s.work.push_back({i, j, next});
            }
            i = j;
        }
    }
    return equalKeys;
}

Sorted sortOnOneThread(const KeyBytes& keys)
{
    const TableData& table = keys.table();
    std::vector<SortEntry> entries;
    entries.reserve(static_cast<std::size_t>(table.liveCount()));
    // The first eight bytes of each key are read in the same pass that finds the live records:
    // one walk through the table in record order.
    for (std::int64_t r = 0; r < table.physicalCount(); ++r) {
        SortEntry e{};
        if (keys.first(r, e))
            entries.push_back(e);
    }
    Scratch s;
    Sorted out;
    out.equalKeys = sortRun(keys, entries.data(), entries.size(), s);
    out.order.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        out.order[i] = entries[i].record;
    return out;
}

// Each thread reads the first chunks of its share of the table, in record order; all are dealt
// out stably by sixteen bits of the chunk, from where the keys begin to differ; then each thread
// sorts a share of whole piles. Every thread writes its own entries and places only.
Sorted sortOnThreads(const KeyBytes& keys, unsigned threads)
{
    constexpr int DigitBits = 16;
    constexpr std::size_t Digits = std::size_t(1) << DigitBits;
    const std::size_t records = static_cast<std::size_t>(keys.table().physicalCount());
    auto shareStart = [&](unsigned t) { return records * t / threads; };

    std::vector<std::vector<SortEntry>> parts(threads);
    std::vector<std::uint64_t> differ(threads, 0); // bits in which a part's chunks differ
    onThreads(threads, [&](unsigned t) {
        std::vector<SortEntry>& part = parts[t];
        part.reserve(shareStart(t + 1) - shareStart(t));
        std::uint64_t d = 0;
        for (std::size_t r = shareStart(t); r < shareStart(t + 1); ++r) {
            SortEntry e{};
            if (!keys.first(static_cast<std::int64_t>(r), e))
                continue;
            part.push_back(e);
            d |= e.chunk ^ part.front().chunk;
        }
        differ[t] = d;
    });
    std::uint64_t diff = 0;
    const SortEntry* some = nullptr;
    for (unsigned t = 0; t < threads; ++t) {
        if (parts[t].empty())
            continue;
        diff |= differ[t] | (some ? some->chunk ^ parts[t].front().chunk : 0);
        some = &parts[t].front();
    }
    const int high = diff == 0 ? 63 : 63 - std::countl_zero(diff);
    const int shift = std::max(0, high - (DigitBits - 1));
    auto digit = [shift](const SortEntry& e) {
        return static_cast<std::size_t>((e.chunk >> shift) & (Digits - 1));
    };

    std::vector<std::vector<std::uint32_t>> at(threads); // where a part's next of each digit goes
    onThreads(threads, [&](unsigned t) {
        at[t].assign(Digits, 0);
        for (const SortEntry& e : parts[t])
            ++at[t][digit(e)];
    });
    std::vector<std::size_t> pile(Digits + 1); // where each digit's pile begins
    std::size_t n = 0;
    for (std::size_t d = 0; d < Digits; ++d) {
        pile[d] = n;
        for (unsigned t = 0; t < threads; ++t) {
            const std::uint32_t here = at[t][d];
            at[t][d] = static_cast<std::uint32_t>(n);
            n += here;
        }
    }
    pile[Digits] = n;

    const auto entries = std::make_unique_for_overwrite<SortEntry[]>(n);
    onThreads(threads, [&](unsigned t) {
        for (const SortEntry& e : parts[t])
            entries[at[t][digit(e)]++] = e;
        std::vector<SortEntry>().swap(parts[t]);
        std::vector<std::uint32_t>().swap(at[t]);
    });

    // Whole piles to each thread, about as many entries each.
    std::vector<std::size_t> cut(threads + 1, Digits);
    cut[0] = 0;
    for (unsigned t = 1; t < threads; ++t)
        cut[t] = static_cast<std::size_t>(
            std::lower_bound(pile.begin() + static_cast<std::ptrdiff_t>(cut[t - 1]), pile.end() - 1,
                             n * t / threads) -
            pile.begin());
    Sorted out;
    out.order.resize(n);
    std::vector<unsigned char> equal(threads, 0);
    onThreads(threads, [&](unsigned t) {
        Scratch s;
        bool eq = false;
        for (std::size_t d = cut[t]; d < cut[t + 1]; ++d)
            if (pile[d + 1] - pile[d] > 1)
                eq = sortRun(keys, entries.get() + pile[d], pile[d + 1] - pile[d], s) || eq;
        for (std::size_t i = pile[cut[t]]; i < pile[cut[t + 1]]; ++i)
            out.order[i] = entries[i].record;
        equal[t] = eq ? 1 : 0;
    });
    out.equalKeys = std::find(equal.begin(), equal.end(), 1) != equal.end();
    return out;
}

} // namespace

Sorted sortRecords(const TableData& table, int field, unsigned threads)
{
    const KeyBytes keys(table, field);
    return threads <= 1 ? sortOnOneThread(keys) : sortOnThreads(keys, threads);
}

unsigned threadsFor(std::int64_t records)
{
    if (records < ThreadsFrom)
        return 1;
    // A few: past them the sort waits on memory more than on the processors.
    const unsigned machine = std::thread::hardware_concurrency();
    return std::clamp(machine, 1U, 4U);
}

} // namespace store::indexsort
