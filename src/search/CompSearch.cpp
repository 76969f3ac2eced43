#include "search/CompSearch.h"

#include "artists/BandNames.h"
#include "compilations/CompilationRecords.h"
#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/ExactKey.h"
#include "store/LetterScan.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/Utf8.h"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace search
{

namespace sc = store::schema;

namespace
{

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

NamePattern::NamePattern(const QString& typed)
{
    char bytes[4];
    for (const char32_t c : typed.toUcs4())
        m_upper.append(bytes,
                       static_cast<std::size_t>(store::putUtf8(bytes, QChar::toUpper(c)) - bytes));
}

bool NamePattern::matches(std::string_view name) const
{
    return matches(name, m_folded);
}

bool NamePattern::matches(std::string_view name, std::string& folded) const
{
    // No character grows by more than three times (a broken byte becomes a replacement mark).
    folded.resize(name.size() * 3);
    char* out = folded.data();
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const auto* end = p + name.size();
    while (p < end) {
        if (end - p >= 8) {
            // Eight plain ASCII bytes at once: each small letter loses its 0x20 bit.
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
            if ((w & highs) == 0) {
                const std::uint64_t atLeastA = (w + (0x80 - 'a') * ones) & highs;
                const std::uint64_t aboveZ = (w + (0x7F - 'z') * ones) & highs;
                w -= (atLeastA & ~aboveZ) >> 2;
                std::memcpy(out, &w, 8);
                out += 8;
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            *out++ = asciiUpper(static_cast<char>(*p++));
            continue;
        }
        // UTF-8 as the engine gives it; a broken sequence counts as one replacement character.
        char32_t c = *p;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (more < 0 || end - p <= more) {
            c = 0xFFFD;
            more = 0;
        } else {
            c &= 0x3Fu >> more;
            for (int i = 1; i <= more; ++i) {
                if ((p[i] & 0xC0) != 0x80) {
                    c = 0xFFFD;
                    more = i - 1;
                    break;
                }
                c = (c << 6) | (p[i] & 0x3Fu);
            }
        }
        p += more + 1;
        out = store::putUtf8(out, QChar::toUpper(c));
    }
    const std::string_view made(folded.data(), static_cast<std::size_t>(out - folded.data()));
    return made.find(m_upper) != std::string_view::npos;
}

void locateBand(store::Cursor& bands, const QString& typed, TextRows& rows)
{
    namespace co = store::collation;
    const std::string pattern = typed.toStdString();
    const NamePattern capitals(typed);
    const std::size_t field = artists::bandNameField(bands);
    bands.setIndex(sc::bands::NameIndex);
    // By base letters, all names in one scan of the records; beyond the Latin letters, where
    // these and capitals may part, by capitals too (every name, for a pattern beyond them).
    std::string key;
    const bool patternBeyondLatin = co::appendLetterKey(key, pattern);
    // The capitals are tested on the walk's threads, each with a buffer of its own.
    const auto alsoHeld = [&capitals](std::string_view name) {
        thread_local std::string folded;
        return capitals.matches(name, folded);
    };
    if (auto parts = store::LetterWalk::texts(bands, field, key, patternBeyondLatin, alsoHeld)) {
        // Null reads as "", which holds nothing: the block leaves empty texts out.
        for (store::LetterWalk::Part& part : *parts)
            rows.appendBlock(std::move(part.texts), std::move(part.ends));
        return;
    }
    const co::LetterSearch letters(pattern);
    artists::forEachBandName(bands, [&](std::string_view name) {
        if (name.empty())
            return;
        if (letters.foundIn(name) || (letters.metBeyondLatin() && capitals.matches(name)))
            rows.append(name);
    });
}

std::string compilationNameByKey(store::Cursor& comps, const std::string& key)
{
    if (!compilations::seekCompilationKey(comps, key))
        return std::string(NoMatch);
    return comps.text(sc::comps::CompName);
}

bool searchForBand(store::Cursor& bands, store::Cursor& compTrks, store::Cursor& comps,
                   const QString& bandName, TextRows& rows)
{
    if (!artists::seekBandName(bands, bandName))
        return false;
    const std::string bandKey = bands.text(sc::bands::BandKey);
    // A blank key would match every row that leaves a place empty.
    if (bandKey.find_first_not_of(' ') == std::string::npos)
        return true;
    const std::string_view compKey = sc::comptrks::CompKey;
    const std::string_view placeFields[] = {sc::comptrks::BandKey1, sc::comptrks::BandKey2,
                                            sc::comptrks::BandKey3};
    for (int place = 1; place <= 3; ++place) {
        const std::string_view placeField = placeFields[place - 1];
        compTrks.setIndex(std::string(sc::comptrks::BandIndexPrefix) + std::to_string(place));
        compTrks.seek(store::SeekOp::Equal, bandKey);
        if (compTrks.noMatch())
            continue;
        // The rows the index holds together under this key; the end of the table ends them.
        for (; !compTrks.eof(); compTrks.moveNext()) {
            if (!store::sameIndexKey(compTrks.text(placeField), bandKey))
                break;
            const std::string key = compTrks.text(compKey);
            rows.append(compilationNameByKey(comps, key), key);
        }
    }
    return true;
}

TextRows bandNames(store::Cursor& bands)
{
    TextRows rows;
    const auto count = static_cast<std::size_t>(bands.recordCount());
    rows.reserve(count, count * 16);
    artists::forEachBandName(bands, [&](std::string_view name) { rows.append(name); });
    return rows;
}

} // namespace search
