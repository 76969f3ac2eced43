#include "Tsv.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tool
{

namespace
{
bool needsEscape(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == '\\';
}

// Whether any of eight bytes needs escaping: one below 14 (tab, line feed, carriage return) or
// a backslash. Exact for every byte, so that text with accents (UTF-8 bytes of 0x80 and above)
// is passed over eight bytes at a time too; the bytes are looked at only when one does.
bool mayNeedEscape(std::uint64_t v)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    const std::uint64_t below14 = (v - Ones * 14) & ~v;
    const std::uint64_t slash = v ^ (Ones * '\\');
    return ((below14 | ((slash - Ones) & ~slash)) & Highs) != 0;
}

// Where the first byte at or after `from` stands that needs escaping; the size when none does.
std::size_t firstToEscape(const std::string& text, std::size_t from)
{
    std::size_t i = from;
    const std::size_t n = text.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time; the last sixteen of the text overlap those looked at already, and
    // the bytes before `from` among them are not counted.
    const auto escapes = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    for (; i + 16 <= n; i += 16)
        if (const unsigned hit = escapes(i); hit != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(hit));
    if (i == n)
        return n;
    if (n >= 16) {
        const std::size_t at = n - 16;
        const unsigned hit = escapes(at) & (~0U << (i - at));
        return hit != 0 ? at + static_cast<std::size_t>(__builtin_ctz(hit)) : n;
    }
#endif
    for (std::uint64_t v = 0; i + 8 <= n; i += 8) {
        std::memcpy(&v, text.data() + i, 8);
        if (mayNeedEscape(v))
            break;
    }
    while (i < n && !needsEscape(text[i]))
        ++i;
    return i;
}
} // namespace

void escapeTsvFrom(std::string& text, std::size_t from)
{
    const std::size_t i = firstToEscape(text, from);
    if (i == text.size())
        return;
    const std::string rest = text.substr(i);
    text.resize(i);
    for (char c : rest) {
        switch (c) {
        case '\t':
            text += "\\t";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\\':
            text += "\\\\";
            break;
        default:
            text += c;
        }
    }
}

std::string escapeTsv(std::string_view value)
{
    std::string out(value);
    escapeTsvFrom(out, 0);
    return out;
}

std::string unescapeTsv(std::string_view cell)
{
    std::string out;
    out.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        // Pairs are read left to right, so two backslashes and a t give a backslash and a t, not a
        // tab. A lone backslash at the end is kept.
        if (cell[i] != '\\' || i + 1 == cell.size()) {
            out += cell[i];
            continue;
        }
        switch (cell[i + 1]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += cell[i];
            out += cell[i + 1];
        }
        ++i;
    }
    return out;
}

std::string tsvLine(const std::vector<std::string>& values)
{
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            line += '\t';
        line += escapeTsv(values[i]);
    }
    line += '\n';
    return line;
}

} // namespace tool
