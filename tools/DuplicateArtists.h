#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tool
{

// Artists whose names are alike (store/Likeness.h), with how many rows name each.
struct DuplicateArtist {
    std::string key, name;
    std::int64_t rows = 0;  // rows that name it, a row once however many places
    std::uint32_t slot = 0; // the caller's number for it (NamedArtist::slot)
};
using DuplicateGroup = std::vector<DuplicateArtist>; // in name order

// Every artist, by a number (a slot) from 0: its name and key, and its place in name order.
struct NamedArtists {
    std::function<std::string_view(std::uint32_t slot)> name, key;
    std::vector<std::uint32_t> rank; // by slot; None (0xFFFFFFFF): left out
};

// Every group of two or more alike artists, each group in name order, the groups in the name
// order of their first artists; their rows not yet counted (DuplicateRows does). The artists
// are read in the order of their numbers (the order of their bytes in memory reads fastest), a
// large table by a few threads at once: `name` is called from them, and reads only.
std::vector<DuplicateGroup> findDuplicateArtists(const NamedArtists& artists);

// Counts the rows that name the groups' artists exactly (trailing blanks aside), fed by the
// walk of the rows that looks their keys up anyway: an artist by its slot, most of which belong
// to no group, which a bit answers.
class DuplicateRows
{
public:
    DuplicateRows(std::vector<DuplicateGroup>& groups, std::uint32_t slots);
    bool inGroup(std::uint32_t slot) const { return slot < m_member.size() && m_member[slot]; }
    // A row names the artist of `slot` by its very key (trailing blanks aside), and has not
    // named it before.
    void countRow(std::uint32_t slot);

private:
    std::vector<bool> m_member;
    std::unordered_map<std::uint32_t, std::vector<DuplicateArtist*>> m_artists;
};

// "possible duplicates: artist "K" "NAME" (3 rows), ...; to merge them: brellon-catalogue merge
// DIR KEEP DROP..." The artist to keep is the one most rows name (the first of equals).
std::string duplicatesNote(const DuplicateGroup& group, const std::string& folder);

// The text quoted for a POSIX shell where it needs it.
std::string shellQuoted(const std::string& text);

} // namespace tool
