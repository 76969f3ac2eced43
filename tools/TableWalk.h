#pragma once

#include "store/Catalogue.h"
#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/ExactKey.h"
#include "store/Schema.h"
#include "store/StoreError.h"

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

} // namespace tool
