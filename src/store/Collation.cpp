#include "Collation.h"

#include "CodePage.h"
#include "Utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store::collation
{

namespace
{

constexpr std::uint8_t Blank = 0x01; // the blank's primary weight, the least of all

// The characters of a text, one weight each, by where the text comes from.
struct PageChars {
    const Weight* table;
    const unsigned char* p;
    const unsigned char* end;
    bool next(Weight& w)
    {
        if (p == end)
            return false;
        w = table[*p++];
        return true;
    }
};

struct Utf8Chars {
    const unsigned char* p;
    const unsigned char* end;
    bool next(Weight& w)
    {
        if (p == end)
            return false;
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            ++p;
            w = Dense0000[b0];
            return true;
        }
        // F8 and above lead no sequence UTF-8 allows: a broken byte, as the decoder reads it.
        const int extra = b0 >= 0xF8 ? -1 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
        char32_t c = 0xFFFD;
        if (extra > 0 && end - p > extra) {
            char32_t v = b0 & (0x3Fu >> extra);
            bool ok = true;
            for (int k = 1; k <= extra && ok; ++k) {
                ok = (p[k] & 0xC0) == 0x80;
                v = (v << 6) | (p[k] & 0x3Fu);
            }
            static constexpr char32_t Least[4] = {0, 0x80, 0x800, 0x10000};
            if (ok && v >= Least[extra] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
                c = v;
                p += extra;
            }
        }
        ++p;
        w = weightOf(c);
        return true;
    }
};

struct Utf16Chars {
    const char16_t* p;
    const char16_t* end;
    bool next(Weight& w)
    {
        if (p == end)
            return false;
        char32_t c = *p++;
        if (c >= 0xD800 && c < 0xDC00 && p != end && *p >= 0xDC00 && *p < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
        w = weightOf(c);
        return true;
    }
};

// The primary weights of a text byte by byte, then blanks without end.
template <typename Chars> class Primaries
{
public:
    explicit Primaries(Chars chars) : m_chars(chars) {}
    std::uint8_t next()
    {
        while (m_at == m_w.size) {
            if (!m_chars.next(m_w)) {
                m_done = true;
                m_w.size = 0;
                m_at = 0;
                return Blank;
            }
            m_at = 0;
        }
        return m_w.primary[m_at++];
    }
    bool done() const { return m_done; }

private:
    Chars m_chars;
    Weight m_w{};
    std::uint8_t m_at = 0;
    bool m_done = false;
};

template <typename Chars> int comparePrimaries(Chars a, Chars b)
{
    Primaries<Chars> pa(a), pb(b);
    for (;;) {
        const std::uint8_t x = pa.next();
        const std::uint8_t y = pb.next();
        if (x != y)
            return x < y ? -1 : 1;
        if (pa.done() && pb.done())
            return 0;
    }
}

template <typename Chars> int compareSecondaries(Chars a, Chars b)
{
    Weight wa{}, wb{};
    for (;;) {
        const bool ha = a.next(wa);
        const bool hb = b.next(wb);
        if (!ha && !hb)
            return 0;
        const std::uint8_t x = ha ? wa.secondary : 0;
        const std::uint8_t y = hb ? wb.secondary : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
}

const unsigned char* bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Weights belong to each character alone, and accents are compared character by character: a
// beginning the two texts share weighs alike on both sides, and the comparison of what follows
// it decides. Neighbours in a sorted list share long beginnings. The length answered ends on a
// whole character (`whole` tells whether a unit can end one).
template <typename Unit, typename Whole>
std::size_t sharedBeginning(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b,
                            Whole whole)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    while (i > 0 && !whole(a[i - 1]))
        --i;
    return i;
}

} // namespace

Weight weightOf(char32_t c)
{
    if (c < 0x530)
        return Dense0000[c];
    if (c >= 0x1E00 && c < 0x1F00)
        return Dense1E00[c - 0x1E00];
    const SparseWeight* end = Sparse + SparseCount;
    const SparseWeight* hit = std::lower_bound(
        Sparse, end, c, [](const SparseWeight& s, char32_t code) { return s.code < code; });
    if (hit != end && hit->code == c)
        return hit->weight;
    // Unknown to the tables: after everything they know, by its code.
    return Weight{4,
                  {0xFF, static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                   static_cast<std::uint8_t>(c)},
                  0};
}

int compare(const CodePage& cp, std::string_view a, std::string_view b)
{
    if (cp.isUtf8())
        return compare(a, b);
    const std::size_t same = sharedBeginning(a, b, [](char) { return true; }); // a byte each
    a.remove_prefix(same);
    b.remove_prefix(same);
    const Weight* table = cp.weights();
    const unsigned char* pa = bytes(a);
    const unsigned char* pb = bytes(b);
    // Characters of one primary byte each line up; the first that does not goes the long way.
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i < n; ++i) {
        const Weight& x = table[pa[i]];
        const Weight& y = table[pb[i]];
        if (x.size != 1 || y.size != 1)
            break;
        if (x.primary[0] != y.primary[0])
            return x.primary[0] < y.primary[0] ? -1 : 1;
    }
    if (const int c = comparePrimaries(PageChars{table, pa + i, pa + a.size()},
                                       PageChars{table, pb + i, pb + b.size()}))
        return c;
    return compareSecondaries(PageChars{table, pa, pa + a.size()},
                              PageChars{table, pb, pb + b.size()});
}

namespace
{

// Compares the primaries of the leading characters below `limit` that weigh one byte each, which
// line up one to one. Answers the order found, or 0 with `at` where the long way goes on.
template <typename Unit>
int compareLeading(const Unit* a, std::size_t na, const Unit* b, std::size_t nb, char32_t limit,
                   std::size_t& at)
{
    const std::size_t n = std::min(na, nb);
    std::size_t i = 0;
    for (; i < n; ++i) {
        const char32_t ca = a[i];
        const char32_t cb = b[i];
        if (ca >= limit || cb >= limit)
            break;
        const Weight& x = Dense0000[ca];
        const Weight& y = Dense0000[cb];
        if (x.size != 1 || y.size != 1)
            break;
        if (x.primary[0] != y.primary[0])
            return x.primary[0] < y.primary[0] ? -1 : 1;
    }
    at = i;
    return 0;
}

} // namespace

int compare(std::string_view a, std::string_view b)
{
    // Ending on a byte below 0x80 ends a character in every reading, broken bytes included.
    const std::size_t same =
        sharedBeginning(a, b, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    a.remove_prefix(same);
    b.remove_prefix(same);
    const unsigned char* pa = bytes(a);
    const unsigned char* pb = bytes(b);
    std::size_t at = 0;
    if (const int c = compareLeading(pa, a.size(), pb, b.size(), 0x80, at))
        return c;
    if (const int c =
            comparePrimaries(Utf8Chars{pa + at, pa + a.size()}, Utf8Chars{pb + at, pb + b.size()}))
        return c;
    return compareSecondaries(Utf8Chars{pa, pa + a.size()}, Utf8Chars{pb, pb + b.size()});
}

int compare(std::u16string_view a, std::u16string_view b)
{
    // Never between the two halves of a pair.
    const std::size_t same =
        sharedBeginning(a, b, [](char16_t c) { return c < 0xD800 || c >= 0xDC00; });
    a.remove_prefix(same);
    b.remove_prefix(same);
    const char16_t* pa = a.data();
    const char16_t* pb = b.data();
    std::size_t at = 0;
    if (const int c = compareLeading(pa, a.size(), pb, b.size(), 0x530, at))
        return c;
    if (const int c = comparePrimaries(Utf16Chars{pa + at, pa + a.size()},
                                       Utf16Chars{pb + at, pb + b.size()}))
        return c;
    return compareSecondaries(Utf16Chars{pa, pa + a.size()}, Utf16Chars{pb, pb + b.size()});
}

bool beginsWithLetters(std::u16string_view text, std::u16string_view prefix)
{
    Primaries<Utf16Chars> t(Utf16Chars{text.data(), text.data() + text.size()});
    Primaries<Utf16Chars> p(Utf16Chars{prefix.data(), prefix.data() + prefix.size()});
    for (;;) {
        const std::uint8_t y = p.next();
        if (p.done())
            return true;
        if (t.next() != y)
            return false;
    }
}

std::string baseLetters(std::string_view utf8)
{
    const unsigned char* p = bytes(utf8);
    Primaries<Utf8Chars> chars(Utf8Chars{p, p + utf8.size()});
    std::string out;
    for (std::uint8_t w = chars.next(); !chars.done(); w = chars.next())
        out += static_cast<char>(w);
    while (!out.empty() && static_cast<std::uint8_t>(out.back()) == Blank)
        out.pop_back();
    return out;
}

namespace
{

// Every ASCII character weighs one primary byte and no accent (checked once, as the tables
// stand): a text of them alone is identified by its primaries, found in one pass.
struct AsciiWeights {
    std::uint8_t primary[0x80];
    bool simple;
};

AsciiWeights asciiWeights()
{
    AsciiWeights w{};
    w.simple = true;
    for (std::size_t c = 0; c < 0x80; ++c) {
        w.primary[c] = Dense0000[c].primary[0];
        w.simple = w.simple && Dense0000[c].size == 1 && Dense0000[c].secondary == 0;
    }
    return w;
}

const AsciiWeights Ascii = asciiWeights();

} // namespace

void appendIdentity(std::string_view utf8, std::string& out)
{
    if (Ascii.simple && utf8.size() < 0x80) { // its count then fits one byte
        const std::size_t at = out.size();
        out.resize(at + 1 + utf8.size());
        char* primaries = out.data() + at + 1;
        std::size_t end = 0;
        std::size_t i = 0;
        for (; i < utf8.size(); ++i) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c >= 0x80)
                break;
            primaries[i] = static_cast<char>(Ascii.primary[c]);
            if (Ascii.primary[c] != Blank)
                end = i + 1;
        }
        if (i == utf8.size()) {
            out[at] = static_cast<char>(end);
            out.resize(at + 1 + end);
            return;
        }
        out.resize(at);
    }
    // The primaries without the trailing blanks the comparison pads with, their count first (as
    // a LEB128 number, since a primary byte may be 0), then the accents without trailing zeros.
    const unsigned char* p = bytes(utf8);
    const unsigned char* end = p + utf8.size();
    thread_local std::string primaries;
    primaries.clear();
    std::size_t primaryEnd = 0;
    for (Utf8Chars chars{p, end};;) {
        Weight w{};
        if (!chars.next(w))
            break;
        for (std::uint8_t i = 0; i < w.size; ++i) {
            primaries += static_cast<char>(w.primary[i]);
            if (w.primary[i] != Blank)
                primaryEnd = primaries.size();
        }
    }
    for (std::size_t n = primaryEnd;; n >>= 7) {
        if (n < 0x80) {
            out += static_cast<char>(n);
            break;
        }
        out += static_cast<char>(0x80 | (n & 0x7F));
    }
    out.append(primaries, 0, primaryEnd);
    std::size_t secondaryEnd = out.size();
    for (Utf8Chars chars{p, end};;) {
        Weight w{};
        if (!chars.next(w))
            break;
        out += static_cast<char>(w.secondary);
        if (w.secondary != 0)
            secondaryEnd = out.size();
    }
    out.resize(secondaryEnd);
}

namespace
{

template <typename Chars> std::uint64_t chunkOf(Chars chars, std::size_t width, std::size_t from)
{
    const std::size_t primary = primaryLength(width);
    const std::size_t total = keyLength(width);
    std::uint64_t out = 0;
    std::size_t pos = from;
    int filled = 0;
    if (pos < primary) {
        Primaries<Chars> p(chars);
        for (std::size_t i = 0; i < pos; ++i)
            p.next();
        for (; filled < 8 && pos < primary; ++filled, ++pos)
            out = (out << 8) | p.next();
    }
    if (filled < 8 && pos < total) {
        Weight w{};
        std::size_t at = 0;
        for (; at < pos - primary && chars.next(w); ++at) {
        }
        for (; filled < 8 && pos < total; ++filled, ++pos)
            out = (out << 8) | (chars.next(w) ? w.secondary : 0);
    }
    return out << (8 * (8 - filled));
}

} // namespace

std::uint64_t keyChunk(const CodePage& cp, std::string_view field, std::size_t from)
{
    const unsigned char* p = bytes(field);
    if (cp.isUtf8())
        return chunkOf(Utf8Chars{p, p + field.size()}, field.size(), from);
    return chunkOf(PageChars{cp.weights(), p, p + field.size()}, field.size(), from);
}

namespace
{

char32_t foldLetter(char32_t cp)
{
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
        return cp + 0x20;
    if (cp == 0x178)
        return 0xFF;
    const bool evenCapitals = (cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177);
    const bool oddCapitals = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if ((evenCapitals && cp % 2 == 0) || (oddCapitals && cp % 2 == 1))
        return cp + 1;
    return cp;
}

constexpr std::uint8_t UnknownLead = 0xFF;

// How many bytes the primary weight that begins with a byte has: the weights are a prefix code,
// whose one-byte weights are those single characters weigh; 0xFF leads a code of four.
struct LeadLengths {
    std::uint8_t length[256];
    LeadLengths()
    {
        std::fill(std::begin(length), std::end(length), std::uint8_t{2});
        const auto note = [this](const Weight& w) {
            if (w.size == 1)
                length[w.primary[0]] = 1;
        };
        for (const Weight& w : Dense0000)
            note(w);
        for (const Weight& w : Dense1E00)
            note(w);
        for (std::size_t i = 0; i < SparseCount; ++i)
            note(Sparse[i].weight);
        length[Blank] = 1;
        length[UnknownLead] = 4;
    }
};

const LeadLengths& leadLengths()
{
    static const LeadLengths lengths;
    return lengths;
}

// The primary weights of plain ASCII, one byte each (0 where a character weighs otherwise).
struct AsciiPrimaries {
    std::uint8_t byte[0x80];
    AsciiPrimaries()
    {
        for (unsigned c = 0; c < 0x80; ++c)
            byte[c] = Dense0000[c].size == 1 ? Dense0000[c].primary[0] : 0;
    }
};

const AsciiPrimaries& asciiPrimaries()
{
    static const AsciiPrimaries primaries;
    return primaries;
}

} // namespace

std::string foldCase(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ++i;
            continue;
        }
        // Two-byte sequences cover every letter folded here; others are copied as they are.
        if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() &&
            (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            const char32_t cp = (static_cast<char32_t>(c & 0x1F) << 6) |
                                (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            if (cp >= 0x80) {
                appendUtf8(out, foldLetter(cp));
                i += 2;
                continue;
            }
        }
        out += static_cast<char>(c);
        ++i;
    }
    return out;
}

namespace
{

// The letter key of a text into `o`, which has room for four bytes for each byte of text (no
// character weighs more than four bytes, and none takes fewer than one byte of UTF-8); answers
// where it ends.
std::uint8_t* putLetterKey(std::uint8_t* o, std::string_view utf8, bool& beyondLatin)
{
    const std::uint8_t* ascii = asciiPrimaries().byte;
    const unsigned char* p = bytes(utf8);
    const unsigned char* end = p + utf8.size();
    while (p != end) {
        if (*p < 0x80 && ascii[*p] != 0) {
            *o++ = ascii[*p++];
            continue;
        }
        // Up to the next plain ASCII byte the long way; no sequence begins below 0x80.
        const unsigned char* q = p + 1;
        while (q != end && *q >= 0x80)
            ++q;
        if (*p < 0x80)
            q = p + 1;
        // From U+0300 on (lead bytes CC and above), but for Latin Extended Additional.
        for (const unsigned char* b = p; b != q && !beyondLatin; ++b)
            beyondLatin = *b >= 0xCC && (*b & 0xC0) != 0x80 &&
                          !(*b == 0xE1 && q - b > 1 && b[1] >= 0xB8 && b[1] <= 0xBB);
        Utf8Chars chars{p, q};
        Weight w{};
        while (chars.next(w))
            for (std::uint8_t i = 0; i < w.size; ++i)
                *o++ = w.primary[i];
        p = q;
    }
    return o;
}

} // namespace

bool appendLetterKey(std::string& out, std::string_view utf8)
{
    bool beyondLatin = false;
    // A name fits a buffer on the stack: appended as it is, rather than the string made four
    // times as long (and filled) and cut again.
    constexpr std::size_t Short = 256;
    if (utf8.size() <= Short) {
        std::uint8_t key[4 * Short];
        const std::uint8_t* end = putLetterKey(key, utf8, beyondLatin);
        out.append(reinterpret_cast<const char*>(key), static_cast<std::size_t>(end - key));
        return beyondLatin;
    }
    const std::size_t start = out.size();
    out.resize(start + 4 * utf8.size());
    auto* o = reinterpret_cast<std::uint8_t*>(out.data() + start);
    o = putLetterKey(o, utf8, beyondLatin);
    out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(o) - out.data()));
    return beyondLatin;
}

std::string letterKey(std::string_view utf8)
{
    std::string out;
    appendLetterKey(out, utf8);
    return out;
}

bool holdsLetters(std::string_view key, std::string_view patternKey)
{
    const std::size_t n = patternKey.size();
    if (n == 0)
        return true;
    if (key.size() < n)
        return false;
    // Called for every row of a filter, on short keys: the search is written out rather than
    // calls to memchr and memcmp for each.
    const std::uint8_t* length = leadLengths().length;
    const unsigned char* k = bytes(key);
    const unsigned char* p = bytes(patternKey);
    const std::size_t last = key.size() - n;
    std::size_t letter = 0; // a letter's start, walked up to the latest hit
    for (std::size_t at = 0; at <= last; ++at) {
        const void* first = std::memchr(k + at, p[0], last + 1 - at);
        if (!first)
            return false;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(first) - k);
        std::size_t same = 1;
        while (same < n && k[at + same] == p[same])
            ++same;
        if (same != n)
            continue;
        // A hit is a match when a letter starts there. One-byte letters (most) step by one,
        // which does not wait for each length to be read.
        while (letter < at) {
            while (letter < at && length[k[letter]] == 1)
                ++letter;
            if (letter < at)
                letter += length[k[letter]];
        }
        if (letter == at)
            return true;
    }
    return false;
}

} // namespace store::collation

namespace store::collation
{

namespace
{

constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

// The first place at or after `from` where the byte stands in k[0, size). Inline, as the search
// of a first letter calls it for nearly every row, a few bytes on from the last.
inline std::size_t findByte(const unsigned char* k, std::size_t from, std::size_t size,
                            unsigned char c)
{
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
    for (; at + 16 <= size; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + at));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, wanted)));
        if (mask != 0)
            return at + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    if (at >= size)
        return NotFound;
    const void* found = std::memchr(k + at, c, size - at);
    return found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - k)
                 : NotFound;
}

// The first place at or after `from` where the pattern (two bytes or more) stands in k[0, size).
std::size_t findPattern(const unsigned char* k, std::size_t from, std::size_t size,
                        const unsigned char* p, std::size_t n)
{
    if (size < n || from > size - n)
        return NotFound;
    const std::size_t last = size - n; // the last place the pattern fits
    const auto rest = [&](std::size_t at) {
        return n == 2 || std::memcmp(k + at + 2, p + 2, n - 2) == 0;
    };
    std::size_t at = from;
#if defined(__SSE2__)
    // Sixteen places at a time, by the pattern's first two bytes.
    const __m128i first = _mm_set1_epi8(static_cast<char>(p[0]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(p[1]));
    for (; at + 17 <= size; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + at + 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
        while (mask != 0) {
            const std::size_t hit = at + static_cast<std::size_t>(std::countr_zero(mask));
            if (hit > last)
                return NotFound;
            if (rest(hit))
                return hit;
            mask &= mask - 1;
        }
    }
#endif
    for (; at <= last; ++at) {
        const void* found = std::memchr(k + at, p[0], last + 1 - at);
        if (!found)
            return NotFound;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - k);
        if (k[at + 1] == p[1] && rest(at))
            return at;
    }
    return NotFound;
}

} // namespace

void rowsHoldingLetters(std::string_view block, std::span<const std::uint32_t> ends,
                        std::string_view patternKey, std::vector<std::uint32_t>& out)
{
    const std::size_t n = patternKey.size();
    const std::size_t rows = ends.size();
    if (n == 0) {
        for (std::size_t row = 0; row < rows; ++row)
            out.push_back(static_cast<std::uint32_t>(row));
        return;
    }
    if (rows == 0)
        return;
    const unsigned char* k = bytes(block);
    const unsigned char* p = bytes(patternKey);
    const std::uint8_t* length = leadLengths().length;
    const std::size_t size = ends[rows - 1];
    std::size_t row = 0;
    std::size_t letterRow = NotFound; // the row `letter` walks
    std::size_t letter = 0;           // a letter's start in it, walked up to the latest hit
    for (std::size_t pos = 0; pos < size;) {
        const std::size_t hit =
            n == 1 ? findByte(k, pos, size, p[0]) : findPattern(k, pos, size, p, n);
        if (hit == NotFound)
            return;
        if (ends[row] <= hit) {
            // Most hits fall in the next row; a rare pattern leaps over many.
            if (ends[row + 1] > hit)
                ++row;
            else
                row = static_cast<std::size_t>(
                    std::upper_bound(ends.begin() + static_cast<std::ptrdiff_t>(row) + 1,
                                     ends.end(), static_cast<std::uint32_t>(hit)) -
                    ends.begin());
        }
        const std::size_t end = ends[row];
        if (hit + n > end) { // runs on into the next row
            pos = hit + 1;
            continue;
        }
        const std::size_t start = row == 0 ? 0 : ends[row - 1];
        if (letterRow != row) {
            letterRow = row;
            letter = start;
        }
        // A letter that covers the hit begins at most three bytes before it, and a weight's
        // length is told by its first byte: when none of those bytes begins a longer one, the
        // hit starts a letter, with no walk from the row's start (most names).
        bool oneByteBefore = true;
        for (std::size_t b = hit - std::min<std::size_t>(3, hit - start); b < hit; ++b)
            oneByteBefore = oneByteBefore && length[k[b]] == 1;
        if (oneByteBefore)
            letter = hit;
        while (letter < hit) {
            while (letter < hit && length[k[letter]] == 1)
                ++letter;
            if (letter < hit)
                letter += length[k[letter]];
        }
        if (letter == hit) {
            out.push_back(static_cast<std::uint32_t>(row));
            pos = end;
        } else {
            pos = hit + 1;
        }
    }
}

void rowsHoldingLetters(std::string_view block, std::span<const std::uint32_t> ends,
                        std::string_view patternKey, std::span<const std::uint32_t> among,
                        std::vector<std::uint32_t>& out)
{
    const auto keyOf = [&](std::uint32_t row) {
        const std::uint32_t b = row == 0 ? 0 : ends[row - 1];
        return block.substr(b, ends[row] - b);
    };
    // A few rows are searched each on its own; many, by one scan of the whole block.
    if (among.size() < ends.size() / 8) {
        for (const std::uint32_t row : among)
            if (holdsLetters(keyOf(row), patternKey))
                out.push_back(row);
        return;
    }
    std::vector<std::uint32_t> all;
    rowsHoldingLetters(block, ends, patternKey, all);
    std::vector<bool> holds(ends.size(), false);
    for (const std::uint32_t row : all)
        holds[row] = true;
    for (const std::uint32_t row : among)
        if (holds[row])
            out.push_back(row);
}

} // namespace store::collation
