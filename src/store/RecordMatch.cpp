#include "RecordMatch.h"

#include "DbfFormat.h"

#include <algorithm>
#include <cstring>

namespace store
{

namespace
{

// How far a walk looks ahead on either side for the record that stands here on the other.
constexpr std::size_t LookAhead = 64;
constexpr std::uint32_t End = 0xFFFFFFFF;

std::uint64_t hashBytes(const char* p, std::size_t n)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, p + i, n - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 29);
}

class Matcher
{
public:
    Matcher(const char* before, std::size_t n, const char* now, std::size_t m, std::size_t len)
        : m_before(before), m_now(now), m_n(n), m_m(m), m_len(len), m_map(n, RecordGone),
          m_claimed(m, 0)
    {
    }

    std::vector<std::uint32_t> run()
    {
        walk();
        if (!m_open.empty())
            byHash();
        return std::move(m_map);
    }

private:
    const char* old(std::size_t i) const { return m_before + i * m_len; }
    const char* cur(std::size_t j) const { return m_now + j * m_len; }
    bool same(std::size_t i, std::size_t j) const
    {
        return std::memcmp(old(i), cur(j), m_len) == 0;
    }
    // The record deleted before stands live now, the rest of its bytes as they were.
    bool revived(const char* was, const char* is) const
    {
        return was[0] == dbf::DeletedFlag && is[0] == dbf::LiveFlag &&
               std::memcmp(was + 1, is + 1, m_len - 1) == 0;
    }
    void take(std::size_t i, std::size_t j)
    {
        m_map[i] = static_cast<std::uint32_t>(j);
        m_claimed[j] = 1;
    }

    // How many records from (i, j) on are equal on both sides, compared in blocks.
    std::size_t sameRun(std::size_t i, std::size_t j) const
    {
        const std::size_t limit = std::min(m_n - i, m_m - j);
        constexpr std::size_t Block = 64;
        std::size_t k = 0;
        while (k + Block <= limit && std::memcmp(old(i + k), cur(j + k), Block * m_len) == 0)
            k += Block;
        while (k < limit && same(i + k, j + k))
            ++k;
        return k;
    }

    // Other tools keep the order of records: they change them in place, append at the end and
    // pack by dropping some. One walk over both sides finds nearly all of them; what it cannot
    // place is left to the look-up by bytes.
    void walk()
    {
        std::size_t i = 0, j = 0, searches = 0;
        const std::size_t budget = m_n / 8 + 1024; // a table rewritten in another order
        while (i < m_n && j < m_m) {
            const std::size_t k = sameRun(i, j);
            for (std::size_t t = 0; t < k; ++t)
                take(i + t, j + t);
            i += k;
            j += k;
            if (i >= m_n || j >= m_m || ++searches > budget)
                break;
            if (revived(old(i), cur(j))) {
                take(i++, j++);
                continue;
            }
            bool found = false;
            for (std::size_t d = 1; d <= LookAhead && !found; ++d) {
                if (i + d < m_n && same(i + d, j)) { // records removed here
                    for (std::size_t t = i; t < i + d; ++t)
                        m_open.push_back(static_cast<std::uint32_t>(t));
                    i += d;
                    found = true;
                } else if (j + d < m_m && same(i, j + d)) { // records put in here
                    j += d;
                    found = true;
                }
            }
            if (!found) { // changed in place, or moved further than the walk looks
                m_open.push_back(static_cast<std::uint32_t>(i++));
                ++j;
            }
        }
        for (; i < m_n; ++i)
            m_open.push_back(static_cast<std::uint32_t>(i));
    }

    // The records the walk left open, each to the first record not yet taken with its bytes
    // (the deletion flag aside, for a record that became live again).
    void byHash()
    {
        std::size_t free = 0;
        for (const char c : m_claimed)
            free += c == 0;
        if (free == 0)
            return;
        std::size_t slots = 16;
        while (slots < free * 2)
            slots *= 2;
        struct Slot {
            std::uint64_t hash = 0;
            std::uint32_t head = End;
        };
        std::vector<Slot> table(slots);
        std::vector<std::uint32_t> next(m_m, End);
        auto find = [&](std::uint64_t h) -> Slot& {
            std::size_t s = h & (slots - 1);
            while (table[s].head != End && table[s].hash != h)
                s = (s + 1) & (slots - 1);
            return table[s];
        };
        for (std::size_t j = m_m; j-- > 0;) {
            if (m_claimed[j])
                continue;
            const std::uint64_t h = hashBytes(cur(j) + 1, m_len - 1);
            Slot& slot = find(h);
            slot.hash = h;
            next[j] = slot.head;
            slot.head = static_cast<std::uint32_t>(j);
        }
        for (const std::uint32_t i : m_open) {
            const char* was = old(i);
            Slot& slot = find(hashBytes(was + 1, m_len - 1));
            while (slot.head != End && m_claimed[slot.head])
                slot.head = next[slot.head];
            for (std::uint32_t j = slot.head; j != End; j = next[j]) {
                const char* is = cur(j);
                if (m_claimed[j] || std::memcmp(was + 1, is + 1, m_len - 1) != 0)
                    continue;
                if (was[0] == is[0] || revived(was, is)) {
                    take(i, j);
                    break;
                }
            }
        }
    }

    const char* m_before;
    const char* m_now;
    std::size_t m_n, m_m, m_len;
    std::vector<std::uint32_t> m_map;
    std::vector<char> m_claimed;
    std::vector<std::uint32_t> m_open; // old records the walk could not place
};

} // namespace

std::vector<std::uint32_t> matchRecords(const char* before, std::size_t beforeCount,
                                        const char* now, std::size_t nowCount,
                                        std::size_t recordLength)
{
    if (recordLength == 0)
        return std::vector<std::uint32_t>(beforeCount, RecordGone);
    return Matcher(before, beforeCount, now, nowCount, recordLength).run();
}

} // namespace store
