#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace store
{
class Catalogue;
}

namespace tool
{

// What the relations between the tables can get wrong. The first three are errors (a row that
// points nowhere, a pairing the tracks window cannot show); the others are notes.
enum class RelationKind {
    MissingCompilation, // a row's COMPKEY names no compilation
    MissingArtist,      // a row's BANDKEY1/2/3 names no artist
    BadConjunction,     // an artist 2 or 3 without the conjunction before it, or no such code
    TotalsDisagree,     // COMPTRACKS or COMPBANDS is not the sum and count of the rows
    PossibleDuplicates, // artists whose names are alike (store/Likeness.h)
    ArtistOnNoRow,
};
inline constexpr std::size_t RelationKindCount = 6;

bool isError(RelationKind kind);

struct RelationFinding {
    RelationKind kind;
    std::string text; // names the records, keys and names
};

struct RelationCounts {
    std::array<std::int64_t, RelationKindCount> counts{};
    std::int64_t of(RelationKind kind) const { return counts[static_cast<std::size_t>(kind)]; }
    bool failed() const; // an error was found
};

// Walks the tables through read-only cursors, handing each finding to `found` as it is made
// (rows in the order the tracks window shows them, then compilations, duplicates, artists).
// Memory holds, beside the engine's indexes, the artists' and compilations' keys and names
// (read once, found by a hash table of their keys: a look-up is about one cache miss) and each
// compilation's two totals; nothing is found by a seek each. The rows are walked once in key
// order on the calling thread, while a few others look their artists up (and, where those reads
// note nothing in the table, read the rows' texts at the walk's bookmarks) and another finds the
// possible duplicates; `found` is called on the calling thread alone.
RelationCounts checkRelations(store::Catalogue& catalogue,
                              const std::function<void(const RelationFinding&)>& found);

// "relations: 1 row names no compilation, ..., 2 artists on no row (note)"
std::string relationsSummary(const RelationCounts& counts);

// What is left of a name with letter case and accents dropped, in the indexes' order ("Café"
// and "CAFE" are one, "Straße" and "Strasse" too); for comparing, not for showing.
std::string foldAccentsAndCase(std::string_view utf8);

} // namespace tool
