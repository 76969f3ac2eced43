#pragma once

#include <array>
#include <string_view>

namespace store
{

// The conjunction table: the word the conjunction lists show and the code BANDCOL1 and
// BANDCOL2 hold. Index 0 is the empty entry (no further artist); lists show the words in this
// order, so a list position equals the index.
struct Conjunction {
    std::string_view word;
    std::string_view code;
};

inline constexpr std::array<Conjunction, 5> Conjunctions = {{
    {"", ""},
    {"and", "&"},
    {"with", "W"},
    {"feat.", "F"},
    {"Remixed By", "R"},
}};

// A one-character text is compared with the codes, any other with the words, letter case
// ignored; the first index that equals it, else 0.
int conjunctionIndex(std::string_view text);

// Whether a stored BANDCOL1/BANDCOL2 value is one of the codes (the empty one included), as
// the tracks window reads it back (letter case ignored).
bool isConjunctionCode(std::string_view code);

} // namespace store
