#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

class Catalogue;

// Merging artists: every BANDKEY1, BANDKEY2 and BANDKEY3 that names a dropped artist is set to the
// kept one, the dropped artists' details, country and link are kept where the kept artist has
// none, and the dropped BANDS records are deleted; all in one transaction.
struct ArtistMerge {
    struct Artist {
        std::string key, name;
        std::int64_t rows = 0; // rows that name it (a row once, however many places)
    };
    struct Compilation {
        std::string key, name; // name: "" when no compilation has the key
        bool found = false;
        std::int64_t rows = 0; // its rows that change
    };
    // A row that names the kept artist in more than one place afterwards: it keeps them all.
    struct NamedTwice {
        std::string compKey;
        std::int64_t row = 0;            // counted from 1 in the order the tracks window shows
        std::vector<std::string> places; // "BANDKEY1", ...
    };
    struct Taken {
        std::string field; // "BANDDTLS", "BANDCNTRY", "LINK1KEY"
        std::string fromKey;
    };

    Artist kept;
    std::vector<Artist> dropped;           // in the order given, each key once
    std::vector<Compilation> compilations; // in COMPKEY order
    std::int64_t rows = 0;                 // rows that change
    std::vector<NamedTwice> namedTwice;
    std::vector<Taken> taken;
    std::int64_t recordsDeleted = 0;
    bool written = false; // false for a dry run
};

// Merges the artists `drop` into `keep` (keys matched exactly, trailing blanks ignored). With
// dryRun it only answers what it would change and writes nothing. Refuses with StoreError,
// changing nothing, when a key names no artist, when `keep` is among `drop`, or when `drop` is
// empty.
ArtistMerge mergeArtists(Catalogue& catalogue, std::string_view keep,
                         const std::vector<std::string>& drop, bool dryRun = false);

} // namespace store
