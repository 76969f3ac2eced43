#pragma once

#include "search/TextRows.h"

#include <QString>

#include <string>
#include <string_view>

namespace store
{
class Cursor;
}

namespace search
{

// What CompilationNameByKey answers for a key that no COMPS record has.
inline constexpr std::string_view NoMatch = "no match!!!";

// The Locate Band test: does a name, in capitals, hold the typed text in capitals anywhere?
// Both are turned into capitals character by character (each character's own capital, as
// QChar gives it), so both sides are folded alike. Each name is folded in one pass into a buffer
// kept from name to name, so that a million names cost no allocation.
class NamePattern
{
public:
    explicit NamePattern(const QString& typed);
    bool matches(std::string_view name) const; // name in UTF-8
    // The same folding into a buffer of the caller's: for several threads at once.
    bool matches(std::string_view name, std::string& folded) const;

private:
    std::string m_upper; // UTF-8
    mutable std::string m_folded;
};

// Locate Band: from the first record to the end in BANDSNAM order, every BANDNAME that holds the
// typed text's base letters (store::collation::LetterSearch: accents and case dropped, so
// "bjork" finds Björk) or, as before, whose capitals hold the typed text's, as stored, appended to
// the rows (which keep what was found when the engine fails midway). The cursor's index is set to
// BANDSNAM.
void locateBand(store::Cursor& bands, const QString& typed, TextRows& rows);
// The compilation's name (empty when null), or NoMatch. The key is matched exactly, as viewing
// the compilation matches it, so the name shown is that of the compilation the row leads to.
// Sets COMPSKEY on the cursor each time (viewing leaves it on COMPSNAM).
std::string compilationNameByKey(store::Cursor& comps, const std::string& key);

// Search for Band. false: no artist has that name (found as the tracks window finds it: as the
// name index compares, the one spelled exactly so preferred); the rows are then left empty.
// Otherwise one row per artist row and place in which the artist's BANDKEY stands, places 1, 2, 3
// in turn, each in its COMPTBAn order: the compilation's name (or NoMatch) keyed by the row's
// COMPKEY, appended to the rows (a keyed TextRows). An artist whose key is blank stands in no row.
bool searchForBand(store::Cursor& bands, store::Cursor& compTrks, store::Cursor& comps,
                   const QString& bandName, TextRows& rows);

// The artist combo's names: BANDNAME of every artist in name order (a cursor of its own).
TextRows bandNames(store::Cursor& bands);

} // namespace search
