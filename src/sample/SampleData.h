#pragma once

#include "store/Conjunctions.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sample
{

// How much the sample holds. The defaults make a small catalogue that shows everything.
struct SampleSize {
    std::int64_t artists = 300;
    std::int64_t compilations = 40;
    std::int64_t rows = 300;
    std::uint64_t seed = 1;
    // Leaves what other programs and careless deletes leave behind: rows that name a deleted
    // artist, and two rows whose compilation was deleted without them.
    bool withFaults = false;
};

struct SampleCountry {
    std::string key;
    std::string name;
};

struct SampleArtist {
    std::string key;
    std::string name;
    std::string details;
    std::string country;
    std::string link1Key;
    std::string link1Dtls;
};

struct SampleCompilation {
    std::string key;
    std::string name;
    std::string details;
    std::string format;
    int tracks = 0;
    int bands = 0;
    int year = 0;
    std::string notes;
    std::string location;
};

struct SampleRow {
    std::string compKey;
    std::string bandKey1;
    std::string col1;
    std::string bandKey2;
    std::string col2;
    std::string bandKey3;
    int tracks = 1;
};

// Receives the sample in the order a user would have entered it.
class SampleSink
{
public:
    virtual ~SampleSink() = default;
    virtual void country(const SampleCountry& country) = 0;
    virtual void artist(const SampleArtist& artist) = 0;
    virtual void compilation(const SampleCompilation& compilation) = 0;
    virtual void row(const SampleRow& row) = 0;
    // The artist with this key is deleted again; rows that name it stay.
    virtual void deleteArtist(const std::string& key) = 0;
    // Every row of the compilation is deleted; its rows follow again, as a save writes them.
    virtual void deleteRows(const std::string& compKey) = 0;
    // The compilation's record is deleted, its rows stay (as a tool that knows nothing of them
    // leaves them).
    virtual void deleteCompilation(const std::string& compKey) = 0;
};

// Feeds a deterministic, believable catalogue of the given size to the sink: the same size and
// seed always give the same records. Every text is representable in Windows-1252 and fits its
// field. artists and rows are the live counts left at the end (with faults, two rows more).
// Without faults every key a row holds names a live record.
void generateSample(const SampleSize& size, SampleSink& sink);

// The artist key with this sequence number: 10 base-36 places, "0000000000" first.
std::string bandKeyFor(std::uint64_t number);

// The conjunction codes stored in BANDCOL1 and BANDCOL2 between two artists (all but the empty
// one).
inline constexpr std::array<std::string_view, 4> ConjunctionCodes = {
    store::Conjunctions[1].code, store::Conjunctions[2].code, store::Conjunctions[3].code,
    store::Conjunctions[4].code};

// Number of characters (code points) in a UTF-8 text.
std::size_t characterCount(std::string_view utf8);

} // namespace sample
