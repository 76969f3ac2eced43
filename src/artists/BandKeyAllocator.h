#pragma once

#include "store/Catalogue.h"
#include "store/Cursor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace artists
{

// Artist keys (BANDKEY): ten base-36 places, "0" to "9" then "A" to "Z", the most significant
// place first, so that the order of the sequence is the plain character order of the keys.
//
// NextBandKey answers the lowest key of the sequence that no BANDS record holds and that no
// COMPTRKS row still names in BANDKEY1, BANDKEY2 or BANDKEY3: the key of a deleted artist stays
// out of use while rows carry it, so that those rows go on reporting a missing artist instead of
// naming the next one added. The empty string means the sequence is used up.
//
// Probing every key from the first one would cost a seek per key in use. Instead the allocator
// remembers how far up the sequence every key was in use or withheld (its floor) and how many
// records sort below that point. It first finds the floor by halving over the key index's places
// when the index holds no equal keys (place p holding key p means all before it are held), and
// by a walk otherwise. At each call it counts the records from the floor's key to the
// end (in steady use only the artist added last) and so learns how many lie below: when that is
// not what it remembers, something below the floor was deleted or rolled back, and it walks the
// key index again from the first key. Above the floor it reads the index afresh each time. Only
// a delete below the floor together with a record written there without a key from here (a
// duplicate key) could hide a freed key; even then the key handed out is one that is free.
//
// NextBandKeys hands out many keys in that one walk, for a caller that writes them all before it
// asks again: the floor moves past them at once, and a key of them that was not written after all
// (an import rolled back) shows in the count below the floor, which sends the next call back to
// the first key.
class BandKeyAllocator
{
public:
    static constexpr int KeyLength = 10;

    BandKeyAllocator() = default;

    // The allocator that the windows of this process share for one open catalogue.
    static BandKeyAllocator& of(const std::shared_ptr<store::Catalogue>& db);

    // The lowest free key, or "" when none is left. Sets BANDSKEY as the index of `bands` (a
    // cursor on BANDS of `db`) and leaves it there, wherever the last seek put it; writes nothing.
    // Reads COMPTRKS through cursors of its own.
    std::string NextBandKey(store::Catalogue& db, store::Cursor& bands);
    // The `count` lowest free keys, ascending (fewer when the sequence runs out): what `count`
    // calls of NextBandKey would answer with each key written in between. The caller writes
    // every one of them through `bands` before it asks again.
    std::vector<std::string> NextBandKeys(store::Catalogue& db, store::Cursor& bands,
                                          std::size_t count);

    // Replaces the key by its successor and answers true; answers false when it has none (then
    // every place but the first has been set to "0").
    static bool IncrementBandKey(std::string& key);

    // Key text to its place in the sequence and back; nullopt for a text that is not a key
    // (letter case ignored, as the key index ignores it).
    static std::optional<std::uint64_t> keyValue(std::string_view key);
    static std::string keyText(std::uint64_t value);
    static constexpr std::uint64_t LastValue = 3656158440062975ULL; // 36^10 - 1: ZZZZZZZZZZ

    // Ends the sequence at `lastKey` instead of ZZZZZZZZZZ, so that a used-up sequence can be
    // reached with a handful of records; "" restores the full sequence.
    void setLastKey(const std::string& lastKey);
    // Drops what was remembered; the next call walks from the first key.
    void forget();

private:
    class RowsNaming;
    void allocate(store::Catalogue& db, store::Cursor& bands, std::size_t wanted,
                  std::vector<std::string>& keys);
    void scan(store::Cursor& bands, RowsNaming& rows, std::size_t wanted,
              std::vector<std::string>& keys);
    void skipGapFreeRun(store::Cursor& bands, std::int64_t count);
    std::int64_t countFrom(store::Cursor& bands, std::uint64_t value) const;

    std::uint64_t m_last = LastValue;
    bool m_known = false;
    std::uint64_t m_floor = 0;              // every key below it was held or withheld
    std::vector<std::uint64_t> m_unheld;    // keys below the floor that no record held, ascending
    std::int64_t m_below = 0;               // records that sort before the floor's key
    std::vector<std::uint64_t> m_handedOut; // keys of m_unheld handed out, not yet seen written
};

} // namespace artists
