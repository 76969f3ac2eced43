/*
 * Finds artists whose names have the same likeness key, counts the rows that name each of them,
 * and words a note with a ready merge command. findDuplicateArtists() numbers the groups in one
 * pass over the artists, builds only those with two or more members in a second, and then has
 * countRows() walk the row table once. duplicatesNote() uses those counts to pick the artist to
 * keep, so it needs groups that have already been counted.
 */
#include "DuplicateArtists.h"

#include "TableWalk.h"

#include "store/Likeness.h"
#include "store/StoreError.h"

#include <algorithm>
#include <unordered_map>

namespace tool
{

namespace
{

std::string quoted(std::string_view text)
{
    return "\"" + std::string(trimmedRight(text)) + "\"";
}

// A cheap hash of a key's bytes, for the filter that lets most rows' keys pass at once.
std::uint32_t quickHash(std::string_view k)
{
    // The cast to unsigned char matters: where char is signed, a byte above 127 would otherwise
    // spread ones into the upper bits before the multiplication.
    std::uint32_t h = 2166136261u;
    for (const char c : k)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Counts, for each artist of the groups, the rows whose keys name it exactly. The groups' keys
// are few beside the rows' keys: a bit filter answers for most, a sorted list for the rest.
void countRows(std::vector<DuplicateGroup>& groups, store::Cursor& rows)
{
    // The entries point into the groups' own vectors, so no group may grow or move while this list
    // is in use. Only the row counts are changed through them.
    std::vector<std::pair<std::string, DuplicateArtist*>> byKey;
    for (auto& g : groups)
        for (auto& a : g)
            byKey.emplace_back(std::string(trimmedRight(a.key)), &a);
    std::sort(byKey.begin(), byKey.end());
    // About a million bits. A clear bit proves that a key belongs to no group; a set bit may be a
    // chance match, so the sorted list still decides.
    constexpr std::uint32_t FilterBits = 1u << 20;
    std::vector<bool> filter(FilterBits, false);
    for (const auto& entry : byKey)
        filter[quickHash(entry.first) % FilterBits] = true;

    std::array<std::size_t, 3> fields{};
    for (std::size_t p = 0; p < 3; ++p)
        fields[p] = fieldNumber(rows, RowBandKeys[p]);
    std::array<std::string, 3> keys;
    for (rows.setIndex(""); !rows.eof(); rows.moveNext()) {
        for (std::size_t p = 0; p < 3; ++p) {
            // appendText() adds to the end of the string, so the previous row's key has to go
            // first. Reusing the three strings saves an allocation per row.
            keys[p].clear();
            rows.appendText(fields[p], keys[p]);
            const std::string_view k = trimmedRight(keys[p]);
            if (k.empty() || !filter[quickHash(k) % FilterBits])
                continue;
            // With the keys A, A, B in one row, the second A matches the first and is passed over,
            // so A and B each gain one row.
            bool earlier = false; // a row names an artist once however many places
            for (std::size_t q = 0; q < p; ++q)
                earlier = earlier || trimmedRight(keys[q]) == k;
            if (earlier)
                continue;
            // Finds the first entry not below the key. The loop after it runs over all equal
            // entries, so artists that share a key are each counted.
            auto it = std::lower_bound(
                byKey.begin(), byKey.end(), k,
                [](const std::pair<std::string, DuplicateArtist*>& e, std::string_view key) {
                    return std::string_view(e.first) < key;
                });
            for (; it != byKey.end() && it->first == k; ++it)
                ++it->second->rows;
        }
    }
}

} // namespace

std::vector<DuplicateGroup> findDuplicateArtists(const std::vector<NamedArtist>& byName,
                                                 store::Cursor& rows)
{
    // Every artist once, with the number of its likeness group; groups are made only for the
    // few that have two or more.
    std::unordered_map<std::string, std::uint32_t> groupOf;
    groupOf.reserve(byName.size());
    std::vector<std::uint32_t> group, sizes;
    group.reserve(byName.size());
    // A new likeness key takes the next free number, and a known one keeps its own. Three artists
    // with likeness keys X, Y, X give group {0, 1, 0} and sizes {2, 1}, so only group 0 is built
    // below.
    for (const NamedArtist& a : byName) {
        const auto [it, added] =
            groupOf.emplace(store::likeness::key(a.name), static_cast<std::uint32_t>(sizes.size()));
        if (added)
            sizes.push_back(0);
        ++sizes[it->second];
        group.push_back(it->second);
    }
    std::vector<DuplicateGroup> groups;
    // Maps a group number to its place in the result, -1 until its first member is met. That is
    // what puts the groups in the order of their first artists.
    std::vector<std::int64_t> placeOf(sizes.size(), -1);
    for (std::size_t i = 0; i < byName.size(); ++i) {
        const std::uint32_t g = group[i];
        if (sizes[g] < 2)
            continue;
        if (placeOf[g] < 0) {
            placeOf[g] = static_cast<std::int64_t>(groups.size());
            groups.emplace_back();
        }
        // The views are copied into strings, so the result doesn't depend on the caller's text
        // buffers staying alive.
        groups[static_cast<std::size_t>(placeOf[g])].push_back(
            {std::string(byName[i].key), std::string(byName[i].name), 0});
    }
    if (!groups.empty())
        countRows(groups, rows);
    return groups;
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
