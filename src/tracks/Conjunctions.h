#pragma once

#include <QString>

#include "store/Conjunctions.h"

#include <array>

namespace tracks
{

// One entry of store::Conjunctions as the windows show it: the word the conjunction lists show
// and the code the grid and BANDCOL1/BANDCOL2 hold.
struct Conjunction {
    QString word;
    QString code;
};

inline constexpr int ConjunctionCount = static_cast<int>(store::Conjunctions.size());

// Index 0 is the empty entry (no further artist); the lists show the words in index order.
const std::array<Conjunction, ConjunctionCount>& Conjunctions();

// The code of entry `index`; the empty code outside 0 to 4.
QString ConjunctionCode(int index);

// A one-character text is compared with the codes, any other with the words, letter case
// ignored; the first index that equals it, else 0.
int ConjunctionIndex(const QString& text);

} // namespace tracks
