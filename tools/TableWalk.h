#pragma once

#include "store/Catalogue.h"
#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/ExactKey.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tool
{

// Helpers of the reports and the relations check, which walk the tables as the windows do.

inline std::string name(std::string_view n)
{
    return std::string(n);
}

// The fields both read, named once.
inline const std::string BandKey = name(store::schema::bands::BandKey);
inline const std::string BandName = name(store::schema::bands::BandName);
inline const std::string CompKey = name(store::schema::comps::CompKey);
inline const std::string RowTracks = name(store::schema::comptrks::BandTracks);
inline const std::array<std::string, 3> RowBandKeys = {name(store::schema::comptrks::BandKey1),
                                                       name(store::schema::comptrks::BandKey2),
                                                       name(store::schema::comptrks::BandKey3)};
inline const std::array<std::string, 2> RowCols = {name(store::schema::comptrks::BandCol1),
                                                   name(store::schema::comptrks::BandCol2)};

using store::sameIndexKey;
using store::trimmedRight;

inline bool blank(std::string_view s)
{
    return trimmedRight(s).empty();
}

// A field's number as Cursor::fields() lists them, for walks that read by number.
inline std::size_t fieldNumber(const store::Cursor& c, std::string_view field)
{
    const auto fields = c.fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (store::sameName(fields[i].name, field))
            return i;
    throw store::StoreError("Table " + c.tableName() + " has no field " + std::string(field) + ".");
}

// A read-only cursor, on the index when one is named.
inline std::unique_ptr<store::Cursor> openRead(store::Catalogue& db, std::string_view table,
                                               std::string_view index = {})
{
    auto cursor = db.openTable(std::string(table), store::OpenMode::ReadOnly);
    if (!index.empty())
        cursor->setIndex(std::string(index));
    return cursor;
}

// A 64-bit hash of a key as an index compares it: keys the index holds equal share their base
// letters, so those are hashed.
inline std::uint64_t keyHash(std::string_view key)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char ch : store::collation::baseLetters(key))
        h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    // A finishing mix, so that keys alike in all but their last characters spread.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// The records of a table by key, without a seek each: their places in an index order, found by
// the key's hash. Two keys that differ share a hash about once in 2^64; a caller that reads the
// record at a place anyway confirms its key.
class KeyPlaces
{
public:
    void reserve(std::size_t n) { m_entries.reserve(n); }
    void add(std::string_view key, std::uint32_t place)
    {
        m_entries.push_back({keyHash(key), place});
    }
    void finish() { std::sort(m_entries.begin(), m_entries.end()); }

    // Calls f(place) for each record whose key may be `key`, in place order.
    template <typename F> void forEach(std::string_view key, F f) const
    {
        const std::uint64_t h = keyHash(key);
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), Entry{h, 0});
        for (; it != m_entries.end() && it->hash == h; ++it)
            f(it->place);
    }

private:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t place;
        bool operator<(const Entry& o) const
        {
            return hash != o.hash ? hash < o.hash : place < o.place;
        }
    };
    std::vector<Entry> m_entries;
};

// Every record's place in the cursor's index order, by its key in `field`; blank keys are left
// out when asked.
inline KeyPlaces placesOf(store::Cursor& c, const std::string& field, bool skipBlank = false)
{
    KeyPlaces places;
    places.reserve(static_cast<std::size_t>(c.recordCount()));
    c.setIndex(c.index()); // to its first record
    for (std::uint32_t pos = 0; !c.eof(); c.moveNext(), ++pos) {
        const std::string key = c.text(field);
        if (!skipBlank || !blank(key))
            places.add(key, pos);
    }
    places.finish();
    return places;
}

} // namespace tool
