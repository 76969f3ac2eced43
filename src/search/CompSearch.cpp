#include "search/CompSearch.h"

#include "compilations/CompilationRecords.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <algorithm>

namespace search
{

namespace sc = store::schema;

namespace
{

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string field(std::string_view name)
{
    return std::string(name);
}

} // namespace

NamePattern::NamePattern(const QString& typed)
    : m_upper(typed.toUpper()), m_upperUtf8(m_upper.toStdString()), m_asciiOnly(isAscii(m_upperUtf8))
{
}

bool NamePattern::matches(std::string_view name) const
{
    if (isAscii(name)) {
        // An ASCII name's capitals are ASCII: a pattern that needs more cannot be in them.
        if (!m_asciiOnly || m_upperUtf8.size() > name.size())
            return false;
        m_folded.resize(name.size());
        std::transform(name.begin(), name.end(), m_folded.begin(), asciiUpper);
        return m_folded.find(m_upperUtf8) != std::string::npos;
    }
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .toUpper()
        .contains(m_upper);
}

void locateBand(store::Cursor& bands, const QString& typed, TextRows& rows)
{
    const NamePattern pattern(typed);
    const std::string nameField = field(sc::bands::BandName);
    bands.setIndex(field(sc::bands::NameIndex)); // on the first record in name order
    for (; !bands.eof(); bands.moveNext()) {
        const std::string name = bands.text(nameField); // null reads as "", which holds nothing
        if (!name.empty() && pattern.matches(name))
            rows.append(name);
    }
}

std::string compilationNameByKey(store::Cursor& comps, const std::string& key)
{
    if (!compilations::seekCompilationKey(comps, key))
        return std::string(NoMatch);
    return comps.text(field(sc::comps::CompName));
}

bool searchForBand(store::Cursor& bands, store::Cursor& compTrks, store::Cursor& comps,
                   const QString& bandName, TextRows& rows)
{
    bands.setIndex(field(sc::bands::NameIndex));
    bands.seek(store::SeekOp::Equal, bandName.toStdString());
    if (bands.noMatch())
        return false;
    const std::string bandKey = bands.text(field(sc::bands::BandKey));
    // A blank key would match every row that leaves a place empty.
    if (bandKey.find_first_not_of(' ') == std::string::npos)
        return true;
    const std::string compKey = field(sc::comptrks::CompKey);
    const std::string_view placeFields[] = {sc::comptrks::BandKey1, sc::comptrks::BandKey2,
                                            sc::comptrks::BandKey3};
    for (int place = 1; place <= 3; ++place) {
        const std::string placeField = field(placeFields[place - 1]);
        compTrks.setIndex(std::string(sc::comptrks::BandIndexPrefix) + std::to_string(place));
        compTrks.seek(store::SeekOp::Equal, bandKey);
        if (compTrks.noMatch())
            continue;
        // The rows the index holds together under this key; the end of the table ends them.
        for (; !compTrks.eof(); compTrks.moveNext()) {
            if (!compilations::sameIndexKey(compTrks.text(placeField), bandKey))
                break;
            const std::string key = compTrks.text(compKey);
            rows.append(compilationNameByKey(comps, key), key);
        }
    }
    return true;
}

TextRows bandNames(store::Cursor& bands)
{
    const std::string nameField = field(sc::bands::BandName);
    TextRows rows;
    bands.setIndex(field(sc::bands::NameIndex));
    const auto count = static_cast<std::size_t>(bands.recordCount());
    rows.reserve(count, count * 16);
    for (; !bands.eof(); bands.moveNext())
        rows.append(bands.text(nameField));
    return rows;
}

} // namespace search
