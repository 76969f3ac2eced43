#pragma once

#include "Collation.h"
#include "Cursor.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace store
{

// Index keys compare without regard to letter case and trailing blanks (Collation.h), while the
// catalogue's keys are matched exactly (letter case counts): a look-up walks the run of keys the
// index holds equal and keeps the exact ones.

inline std::string_view trimmedRight(std::string_view s)
{
    const auto end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

// Two keys the index holds as one: trailing blanks and letter case ignored, accents counted.
inline bool sameIndexKey(std::string_view a, std::string_view b)
{
    return collation::compare(a, b) == 0;
}

// Calls each() on every record, in the order of the cursor's index (one on `field`, a text field
// `width` wide), whose `field` is exactly the key; each() answers whether to go on. It may delete
// the record it stands on: the walk goes on with the one after.
template <typename Each>
void forEachExactKey(Cursor& c, std::string_view field, std::string_view key, std::size_t width,
                     Each each)
{
    const std::string_view wanted = trimmedRight(key);
    std::string padded(wanted);
    if (padded.size() < width)
        padded.resize(width, ' ');
    c.seek(SeekOp::GreaterOrEqual, padded);
    if (c.noMatch())
        return;
    for (; !c.eof(); c.moveNext()) {
        const std::string k = c.text(field);
        if (k == wanted) {
            if (!each())
                return;
        } else if (!sameIndexKey(k, wanted)) {
            return;
        }
    }
}

} // namespace store
