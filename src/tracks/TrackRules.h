#pragma once

#include "store/Value.h"

#include <QString>

#include <array>
#include <functional>

namespace tracks
{

// Rounds to the nearest integer, a half going to the even neighbour (2.5 gives 2, 3.5 gives 4).
double roundHalfEven(double value);

// The entry of the tracks window as Update reads it.
struct Entry {
    std::array<QString, 3> artists;          // the three artist combos' texts, as typed
    std::array<int, 2> conjunctions{-1, -1}; // selected entries of the conjunction lists; -1 none
    QString tracks;
};

enum class UpdateOutcome {
    Added,          // `row` holds the six cells of the new row
    TracksInvalid,  // "Tracks must be integer greater than 0"
    NoArtist,       // artist 1 empty or blank: nothing happens
    Band1Unmatched, // "Band did not match"
    Band2Unmatched, // "Band 2 did not match"
    Band3Unmatched, // "Band 3 did not match"
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::NoArtist;
    QString row;     // tab-separated cells, when Added
    int artists = 0; // how many artists the row names, when Added
};

// Update's checks in their order and the row they build. `matches` answers whether a combo's
// text matches an entry of its list.
UpdateResult composeRow(const Entry& entry, const std::function<bool(const QString&)>& matches);

// One step of the tracks sum: the total after adding a cell, and whether the cell was valid (a
// leading numeric value of 0, or one beyond any count, is not and adds nothing).
struct SumStep {
    double total = 0;
    bool valid = false;
};
SumStep addTracks(double total, const QString& cell);

// A sum or count as the total labels show it: plain decimal digits.
QString totalText(double total);

// What BANDTRACKS receives for a tracks cell: the leading numeric value that Update checked and
// the sum counts, rounded as the sum rounds; a blank cell (as loaded from a blank field) stays
// blank.
store::Value storedTracks(const QString& cell);

} // namespace tracks
