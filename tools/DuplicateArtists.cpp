#include "DuplicateArtists.h"

#include "TableWalk.h"

#include "store/IndexSort.h"
#include "store/Likeness.h"
#include "store/StoreError.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

namespace tool
{

namespace
{

std::string quoted(std::string_view text)
{
    return "\"" + std::string(trimmedRight(text)) + "\"";
}

// Sorts by the hash in the upper 32 bits alone (those of one hash end up side by side), in two
// passes of 16 bits: a million of them cost a sort's tenth.
void sortByHash(std::vector<std::uint64_t>& hashed)
{
    std::vector<std::uint64_t> other(hashed.size());
    for (const int shift : {32, 48}) {
        std::vector<std::size_t> starts(1 << 16, 0);
        for (const std::uint64_t h : hashed)
            ++starts[(h >> shift) & 0xFFFF];
        std::size_t at = 0;
        for (auto& s : starts)
            at += std::exchange(s, at);
        for (const std::uint64_t h : hashed)
            other[starts[(h >> shift) & 0xFFFF]++] = h;
        hashed.swap(other);
    }
}

} // namespace

std::vector<DuplicateGroup> findDuplicateArtists(const NamedArtists& artists)
{
    constexpr std::uint32_t None = 0xFFFFFFFF;
    const auto count = static_cast<std::uint32_t>(artists.rank.size());
    // Each artist's likeness key hashed, with its number: sorted, artists of one key stand
    // together, and only those that share a hash with another need their key again. The hash
    // keeps 32 bits, so a few that share one by chance come along and are told apart by key.
    // A few threads make them, shares of the numbers taken in turn (so that a thread slowed
    // by others takes fewer), joined in their order.
    const unsigned threads = store::indexsort::threadsFor(count);
    // Some eight shares a thread, of 4,096 to 16,384 artists.
    const std::uint32_t shareArtists =
        std::clamp<std::uint32_t>(count / (8 * threads), 4096, 16384);
    const std::size_t shares = (std::size_t(count) + shareArtists - 1) / shareArtists;
    std::vector<std::vector<std::uint64_t>> parts(shares);
    std::atomic<std::size_t> next{0};
    store::indexsort::onThreads(threads, [&](unsigned) {
        const std::hash<std::string_view> hash;
        std::string key;
        for (std::size_t k; (k = next.fetch_add(1)) < shares;) {
            const auto begin = static_cast<std::uint32_t>(k * shareArtists);
            const std::uint32_t end = std::min(count, begin + shareArtists);
            std::vector<std::uint64_t>& part = parts[k];
            part.reserve(end - begin);
            for (std::uint32_t i = begin; i < end; ++i) {
                if (artists.rank[i] == None)
                    continue;
                key.clear();
                store::likeness::appendKey(artists.name(i), key);
                part.push_back(
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash(key))) << 32) | i);
            }
        }
    });
    std::vector<std::uint64_t> hashed;
    if (parts.size() == 1) {
        hashed.swap(parts[0]);
    } else {
        std::size_t total = 0;
        for (const auto& part : parts)
            total += part.size();
        hashed.reserve(total);
        for (auto& part : parts) {
            hashed.insert(hashed.end(), part.begin(), part.end());
            std::vector<std::uint64_t>().swap(part);
        }
    }
    sortByHash(hashed);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> alike; // rank and number, sharing a hash
    for (std::size_t i = 0; i < hashed.size();) {
        std::size_t j = i + 1;
        while (j < hashed.size() && hashed[j] >> 32 == hashed[i] >> 32)
            ++j;
        if (j - i >= 2)
            for (std::size_t k = i; k < j; ++k) {
                const auto n = static_cast<std::uint32_t>(hashed[k]);
                alike.emplace_back(artists.rank[n], n);
            }
        i = j;
    }
    std::vector<std::uint64_t>().swap(hashed);
    std::sort(alike.begin(), alike.end());

    // Of those, in name order, each with the number of its likeness group; groups are made only
    // for the keys of two or more.
    std::unordered_map<std::string, std::uint32_t> groupOf;
    std::vector<std::uint32_t> group, sizes;
    group.reserve(alike.size());
    for (const auto& [rank, n] : alike) {
        const auto [it, added] = groupOf.emplace(store::likeness::key(artists.name(n)),
                                                 static_cast<std::uint32_t>(sizes.size()));
        if (added)
            sizes.push_back(0);
        ++sizes[it->second];
        group.push_back(it->second);
    }
    std::vector<DuplicateGroup> groups;
    std::vector<std::int64_t> placeOf(sizes.size(), -1);
    for (std::size_t a = 0; a < alike.size(); ++a) {
        const std::uint32_t g = group[a];
        if (sizes[g] < 2)
            continue;
        if (placeOf[g] < 0) {
            placeOf[g] = static_cast<std::int64_t>(groups.size());
            groups.emplace_back();
        }
        const std::uint32_t slot = alike[a].second;
        groups[static_cast<std::size_t>(placeOf[g])].push_back(
            {std::string(artists.key(slot)), std::string(artists.name(slot)), 0, slot});
    }
    return groups;
}

DuplicateRows::DuplicateRows(std::vector<DuplicateGroup>& groups, std::uint32_t slots)
    : m_member(slots, false)
{
    for (auto& g : groups)
        for (auto& a : g)
            if (a.slot < slots) {
                m_member[a.slot] = true;
                m_artists[a.slot].push_back(&a);
            }
}

void DuplicateRows::countRow(std::uint32_t slot)
{
    const auto it = m_artists.find(slot);
    if (it == m_artists.end())
        return;
    for (DuplicateArtist* a : it->second)
        ++a->rows;
}

std::string shellQuoted(const std::string& text)
{
    // Empty text is not plain: left unquoted it would vanish from the command line, so it comes
    // out as a pair of single quotes.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_./+-:@%,=").find(c) != std::string_view::npos;
    });
    if (plain)
        return text;
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so an apostrophe closes the quotes, stands
    // escaped, and opens them again: it's becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The group must not be empty, since the artist to keep is read from it after the loop.
std::string duplicatesNote(const DuplicateGroup& group, const std::string& folder)
{
    std::string text = "possible duplicates:";
    std::size_t keep = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const DuplicateArtist& a = group[i];
        text += std::string(i ? ", " : " ") + "artist " + quoted(a.key) + " " + quoted(a.name) +
                " (" + std::to_string(a.rows) + (a.rows == 1 ? " row)" : " rows)");
        // Strictly greater, so the first of equals stays: row counts 3, 5, 5 keep the second
        // artist.
        if (a.rows > group[keep].rows)
            keep = i;
    }
    text += "; to merge them: brellon-catalogue merge " + shellQuoted(folder) + " " +
            shellQuoted(std::string(trimmedRight(group[keep].key)));
    for (std::size_t i = 0; i < group.size(); ++i)
        if (i != keep)
            text += " " + shellQuoted(std::string(trimmedRight(group[i].key)));
    return text;
}

} // namespace tool
