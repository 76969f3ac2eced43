#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store
{
class Cursor;
}

namespace tool
{

// Artists whose names are alike (store/Likeness.h), with how many rows name each.
struct DuplicateArtist {
    std::string key, name;
    std::int64_t rows = 0; // rows that name it, a row once however many places
};
using DuplicateGroup = std::vector<DuplicateArtist>; // in name order

struct NamedArtist {
    std::string_view key, name;
};

// Every group of two or more alike artists among `byName` (every artist, in name order), in the
// name order of each group's first artist. `rows` (COMPTRKS) is walked once in record order, and
// only when some group was found.
std::vector<DuplicateGroup> findDuplicateArtists(const std::vector<NamedArtist>& byName,
                                                 store::Cursor& rows);

// "possible duplicates: artist "K" "NAME" (3 rows), ...; to merge them: brellon-catalogue merge
// DIR KEEP DROP..." The artist to keep is the one most rows name (the first of equals).
std::string duplicatesNote(const DuplicateGroup& group, const std::string& folder);

// The text quoted for a POSIX shell where it needs it.
std::string shellQuoted(const std::string& text);

} // namespace tool
