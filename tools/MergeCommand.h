#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace store
{
struct ArtistMerge;
}

namespace tool
{

// The merge command: merges the artists `drop` into `keep` in the catalogue folder (or, with
// dryRun, only says what it would change, through a file layer that refuses every change) and
// writes what it changed. StoreError when it refuses or fails; nothing is then changed.
void mergeArtistsIn(const std::string& folder, const std::string& keep,
                    const std::vector<std::string>& drop, bool dryRun, std::ostream& out);

// What a merge changed (or would change), one finding a line.
std::string mergeText(const store::ArtistMerge& merge);

} // namespace tool
