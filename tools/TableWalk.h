#pragma once

#include "SampleData.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"

#include <memory>
#include <string>
#include <string_view>

namespace tool
{

// Helpers of the reports and the relations check, which walk the tables as the windows do.

inline std::string_view trimmedRight(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

inline bool blank(std::string_view s)
{
    return trimmedRight(s).empty();
}

// Keys an index holds together: trailing blanks dropped, letter case ignored.
inline bool sameIndexKey(std::string_view a, std::string_view b)
{
    a = trimmedRight(a);
    b = trimmedRight(b);
    return a == b || foldCase(a) == foldCase(b);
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
