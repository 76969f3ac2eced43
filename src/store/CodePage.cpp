#include "CodePage.h"

#include "CodePageTables.h"
#include "Collation.h"
#include "DbfFormat.h"
#include "Utf8.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <cwctype>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store
{

namespace
{

// Next code point of UTF-8 text; nullopt on a malformed sequence.
std::optional<char32_t> nextUtf8(std::string_view s, std::size_t& i)
{
    // The index must be below the text's size: the lead byte is read unchecked.
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    // The last continuation byte is at i + extra, so a sequence cut off by the end of the text is
    // malformed.
    if (i + extra >= s.size())
        return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 starts with 3, and (3 << 6) | 0x29 gives
        // U+00E9.
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values beyond Unicode are not UTF-8.
    static constexpr char32_t Least[4] = {0, 0x80, 0x800, 0x10000};
    // Least is indexed by the number of continuation bytes. C0 80 decodes to 0, below the 0x80
    // that two bytes must reach, and is refused.
    if (c < Least[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return std::nullopt;
    i += extra + 1;
    return c;
}

// Where the first byte above 0x7F stands at or after i; n when there is none. Most text is
// plain ASCII: looked at sixteen or eight bytes at a time.
std::size_t skipAscii(const unsigned char* p, std::size_t i, std::size_t n)
{
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const auto high = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
        if (high != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(high));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            v &= 0x8080808080808080ULL;
            if (v != 0)
                return i + static_cast<std::size_t>(__builtin_ctzll(v)) / 8;
        }
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// Where the first byte at or after i stands that starts no valid UTF-8 character (n when there
// is none): what nextUtf8 accepts, one character after another, without decoding them. A
// continuation byte, a lead byte C0, C1 or F5-FF, a sequence cut short, an overlong form, a
// surrogate or a value beyond U+10FFFF is not valid.
std::size_t validUtf8From(const unsigned char* p, std::size_t i, std::size_t n)
{
    const auto follows = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
    for (;;) {
        i = skipAscii(p, i, n);
        if (i == n)
            return n;
        const unsigned b0 = p[i];
        if (b0 < 0xC2)
            return i;
        if (b0 < 0xE0) {
            if (i + 1 >= n || !follows(i + 1))
                return i;
            i += 2;
            continue;
        }
        // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
        if (b0 < 0xF0) {
            if (i + 2 >= n)
                return i;
            const unsigned b1 = p[i + 1];
            const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
            if (b1 < lo || b1 > hi || !follows(i + 2))
                return i;
            i += 3;
            continue;
        }
        if (b0 < 0xF5) {
            if (i + 3 >= n)
                return i;
            const unsigned b1 = p[i + 1];
            const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
            if (b1 < lo || b1 > hi || !follows(i + 2) || !follows(i + 3))
                return i;
            i += 4;
            continue;
        }
        return i;
    }
}

} // namespace

CodePage::CodePage(int number) : m_number(number)
{
    using namespace codepages;
    switch (number) {
    case 437:
        m_high = CP437;
        break;
    case 850:
        m_high = CP850;
        break;
    case 852:
        m_high = CP852;
        break;
    case 866:
        m_high = CP866;
        break;
    case 1250:
        m_high = CP1250;
        break;
    case 1251:
        m_high = CP1251;
        break;
    case 1252:
        m_high = CP1252;
        break;
    default:
        m_high = nullptr;
        break;
    }
    for (int b = 0; b < 0x80; ++b) {
        m_weights[b] = collation::weightOf(static_cast<char32_t>(b));
        m_utf8[b] = {{static_cast<char>(b), 0, 0}, 1};
    }
    if (m_high) {
        for (int b = 0x80; b < 256; ++b) {
            std::string u;
            appendUtf8(u, m_high[b - 0x80]);
            m_utf8[b].size = static_cast<std::uint8_t>(u.size());
            std::copy(u.begin(), u.end(), m_utf8[b].bytes);
            m_weights[b] = collation::weightOf(m_high[b - 0x80]);
        }
        for (unsigned k = 0; k < 8; ++k) {
            bool latin1 = true;
            for (unsigned lo = 0; lo < 16; ++lo) {
                const unsigned b = 0x80 + 16 * k + lo;
                const Utf8& form = m_utf8[b];
                latin1 = latin1 && m_high[b - 0x80] == b;
                m_rows.lead[k][lo] = static_cast<unsigned char>(form.bytes[0]);
                m_rows.second[k][lo] = static_cast<unsigned char>(form.bytes[1]);
                m_rows.notTwo[k][lo] = form.size == 2 ? 0 : 0xFF;
            }
            if (!latin1) {
                m_rows.lookedUp[m_rows.lookups++] = static_cast<unsigned char>(k);
                m_rows.lookedBelow = static_cast<signed char>(16 * k + 16 - 0x80);
            }
        }
    }
}

CodePage::Widening CodePage::widening()
{
    return widen::shuffling() ? Widening::Shuffles : Widening::Plain;
}

void CodePage::chooseWidening(Widening widening)
{
    widen::setShuffling(widening == Widening::Shuffles);
}

std::optional<CodePage> CodePage::byNumber(int number)
{
    // Each is built once: its tables cost more than a small table's records.
    static const CodePage pages[] = {CodePage(437),  CodePage(850),  CodePage(852),
                                     CodePage(866),  CodePage(1250), CodePage(1251),
                                     CodePage(1252), CodePage(65001)};
    // The page is returned as a copy, which still points to the same static character table.
    for (const CodePage& page : pages)
        if (page.m_number == number)
            return page;
    return std::nullopt;
}

CodePage CodePage::windows1252()
{
    // Dereferenced unchecked, so 1252 must stay in byNumber's list.
    return *byNumber(1252);
}

std::optional<CodePage> CodePage::byLanguageByte(std::uint8_t ldid)
{
    switch (ldid) {
    case 0x01:
        return byNumber(437);
    case 0x02:
    case 0x37:
    case 0x40:
        return byNumber(850);
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
        return byNumber(1252);
    case 0x64:
        return byNumber(852);
    case 0x26:
    case 0x65:
        return byNumber(866);
    case 0xC8:
        return byNumber(1250);
    case 0xC9:
        return byNumber(1251);
    default:
        return std::nullopt;
    }
}

std::uint8_t CodePage::languageByte() const
{
    // Several language bytes can read as one page, but one is written for each: 0x57 reads as
    // 1252, which writes 0x03. Each byte written here must read back as the same page in
    // byLanguageByte.
    switch (m_number) {
    case 437:
        return 0x01;
    case 850:
        return 0x02;
    case 852:
        return 0x64;
    case 866:
        return 0x65;
    case 1250:
        return 0xC8;
    case 1251:
        return 0xC9;
    case 1252:
        return 0x03;
    default:
        return 0x00; // UTF-8 has no language byte; the .cpg file says it
    }
}

std::optional<CodePage> CodePage::byCpgText(std::string_view text)
{
    std::string t;
    for (char ch : text) {
        // Separators and case are dropped before comparing, so "ISO-8859-1" becomes ISO88591 and
        // "ANSI 1252" becomes ANSI1252.
        if (!std::isspace(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_')
            t += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (t == "UTF8" || t == "65001")
        return CodePage(65001);
    if (t == "ISO88591" || t == "LATIN1" || t == "88591")
        return CodePage(1252); // cp1252 is a superset of Latin-1's printable characters
    // The empty prefix matches everything and takes bare numbers such as "1252". At most five
    // digits are accepted, which keeps stoi within the range of int.
    for (const char* prefix : {"ANSI", "CP", "WINDOWS", "OEM", "IBM", ""}) {
        const std::string p(prefix);
        if (t.rfind(p, 0) == 0) {
            const std::string digits = t.substr(p.size());
            if (!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit) &&
                digits.size() <= 5)
                return byNumber(std::stoi(digits));
        }
    }
    return std::nullopt;
}

std::string CodePage::decode(std::string_view bytes, bool* replaced) const
{
    std::string out;
    appendDecoded(bytes, out, replaced);
    return out;
}

void CodePage::appendDecoded(std::string_view bytes, std::string& out, bool* replaced) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (!m_high) {
        // UTF-8 table: valid text passes as it stands; each byte that starts no valid character
        // becomes U+FFFD, so that the result stays valid.
        std::size_t valid = validUtf8From(p, 0, n);
        if (valid == n) {
            out.append(bytes);
            return;
        }
        std::size_t run = 0;
        while (valid < n) {
            out.append(bytes.substr(run, valid - run));
            appendUtf8(out, 0xFFFD);
            run = valid + 1;
            valid = validUtf8From(p, run, n);
        }
        out.append(bytes.substr(run));
        if (replaced)
            *replaced = true;
        return;
    }
    // Plain ASCII is the same in every code page and is copied as it stands, eight bytes at a
    // time where it can; every other byte's UTF-8 form comes from the table. Decoded a piece at a
    // time on the stack, so that the text's room is not cleared first.
    std::size_t i = skipAscii(p, 0, n);
    out.append(bytes.data(), i);
    constexpr std::size_t Piece = 80; // its forms fit the buffer, the last written four wide
    char decoded[3 * Piece + 4];
    while (i < n) {
        const std::size_t end = std::min(n, i + Piece);
        char* q = decoded;
        for (; i + 8 <= end; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            if ((v & 0x8080808080808080ULL) == 0) {
                std::memcpy(q, &v, 8);
                q += 8;
                continue;
            }
            for (std::size_t k = i; k < i + 8; ++k)
                q = appendByte(q, p[k]);
        }
        for (; i < end; ++i)
            q = appendByte(q, p[i]);
        out.append(decoded, static_cast<std::size_t>(q - decoded));
    }
}

void CodePage::appendFieldText(std::string_view bytes, std::string& out, bool* replaced) const
{
#if defined(__SSE2__)
    // A field as wide as a name: one look at each sixteen bytes (the last sixteen overlapping the
    // ones before) tells where the text ends and which bytes are above 0x7F.
    constexpr std::size_t Room = 64;
    const std::size_t n = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (n >= 16 && n <= Room) {
        std::uint64_t kept = 0, high = 0;
        for (std::size_t at = 0;; at += 16) {
            at = std::min(at, n - 16);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                               _mm_cmpeq_epi8(v, _mm_setzero_si128()));
            kept |= static_cast<std::uint64_t>(~_mm_movemask_epi8(blank) & 0xFFFF) << at;
            high |= static_cast<std::uint64_t>(_mm_movemask_epi8(v)) << at;
            if (at == n - 16)
                break;
        }
        if (kept == 0)
            return;
        // Every byte above 0x7F is kept, so `high` names bytes of the text alone.
        const auto end = static_cast<std::size_t>(64 - __builtin_clzll(kept));
        if (high == 0) {
            out.append(bytes.data(), end);
            return;
        }
        if (!m_high) {
            const auto first = static_cast<std::size_t>(__builtin_ctzll(high));
            if (validUtf8From(p, first, end) == end)
                out.append(bytes.data(), end);
            else
                appendDecoded(bytes.substr(0, end), out, replaced);
            return;
        }
        if (widen::shuffling()) {
            // Accents of two bytes each widened in registers and stored where the text goes (a
            // copy from the stack would wait on the stores, which overlap).
            const std::size_t at = out.size();
            out.resize(at + 2 * end + 16);
            if (const char* e = widen::twoByteForms(m_rows, p, n, end, high, out.data() + at)) {
                out.resize(static_cast<std::size_t>(e - out.data()));
                return;
            }
            out.resize(at);
        }
        char decoded[3 * Room + 16];
        // The field copied where sixteen bytes can be read from any of its places; plain runs
        // copied sixteen bytes at a time, each byte above 0x7F from the table.
        alignas(16) unsigned char in[Room + 16];
        for (std::size_t at = 0; at + 16 <= n; at += 16)
            _mm_store_si128(reinterpret_cast<__m128i*>(in + at),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(in + n - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
        char* q = decoded;
        std::size_t i = 0;
        for (; high != 0; high &= high - 1) {
            const auto k = static_cast<std::size_t>(__builtin_ctzll(high));
            for (std::size_t c = i; c < k; c += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q + (c - i)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c)));
            q += k - i;
            q = appendByte(q, in[k]);
            i = k + 1;
        }
        for (std::size_t c = i; c < end; c += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + (c - i)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c)));
        q += end - i;
        out.append(decoded, static_cast<std::size_t>(q - decoded));
        return;
    }
    if (n >= 8 && n < 16) {
        // A key's width: its bytes in one register, the first eight and the rest, zeros after.
        std::uint64_t first8 = 0, last8 = 0;
        std::memcpy(&first8, p, 8);
        std::memcpy(&last8, p + n - 8, 8);
        const std::uint64_t rest = n > 8 ? last8 >> (8 * (16 - n)) : 0;
        const __m128i v =
            _mm_set_epi64x(static_cast<long long>(rest), static_cast<long long>(first8));
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                           _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        const auto kept = static_cast<unsigned>(~_mm_movemask_epi8(blank) & 0xFFFF);
        if (kept == 0)
            return;
        const auto end = static_cast<std::size_t>(32 - __builtin_clz(kept));
        if (_mm_movemask_epi8(v) == 0)
            out.append(bytes.data(), end);
        else
            appendDecoded(bytes.substr(0, end), out, replaced);
        return;
    }
    if (n < 8) {
        // A code's width: a few bytes, looked at one by one.
        std::size_t end = 0;
        unsigned any = 0;
        for (std::size_t k = 0; k < n; ++k) {
            any |= p[k];
            end = p[k] != ' ' && p[k] != 0 ? k + 1 : end;
        }
        if ((any & 0x80) == 0)
            out.append(bytes.data(), end);
        else
            appendDecoded(bytes.substr(0, end), out, replaced);
        return;
    }
    if (n > Room) {
        // A wide field, mostly blank: where its text ends, sixteen bytes at a time from the end.
        std::size_t e = n;
        for (; e >= 16; e -= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + e - 16));
            const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                               _mm_cmpeq_epi8(v, _mm_setzero_si128()));
            if (_mm_movemask_epi8(blank) != 0xFFFF)
                break;
        }
        if (e <= Room)
            return appendFieldText(bytes.substr(0, std::max<std::size_t>(e, 16)), out, replaced);
        return appendDecoded(characterBytes(bytes.substr(0, e)), out, replaced);
    }
#endif
    appendDecoded(characterBytes(bytes), out, replaced);
}

bool printableAsIs(std::string_view bytes, std::size_t* characters)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes.size(); ++count) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F || b == '\\')
                return false;
            ++i;
            continue;
        }
        const auto c = nextUtf8(bytes, i);
        if (!c || *c < 0xA0) // U+0080 to U+009F are control characters
            return false;
    }
    if (characters)
        *characters = count;
    return true;
}

std::string printable(std::string_view bytes)
{
    if (printableAsIs(bytes))
        return std::string(bytes);
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        const auto c = nextUtf8(bytes, i);
        if (c && *c >= 0x20 && *c != 0x7F && !(*c >= 0x80 && *c < 0xA0) && *c != '\\') {
            out.append(bytes.substr(start, i - start));
            continue;
        }
        i = start + 1;
        const auto b = static_cast<unsigned char>(bytes[start]);
        out += "\\x";
        out += Hex[b >> 4];
        out += Hex[b & 0xF];
    }
    return out;
}

std::optional<std::string> CodePage::encode(std::string_view utf8) const
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t start = i;
        const auto c = nextUtf8(utf8, i);
        if (!c)
            return std::nullopt;
        if (!m_high) {
            // The text is copied as it stands, but only after nextUtf8 has accepted the sequence.
            out.append(utf8.substr(start, i - start));
            continue;
        }
        if (*c < 0x80) {
            out += static_cast<char>(*c);
            continue;
        }
        const auto* end = m_high + 128;
        const auto* hit = std::find(m_high, end, *c);
        if (hit == end)
            return std::nullopt;
        // The position in the upper half gives the byte: U+00E9 is entry 0x69 of code page 1252,
        // so it becomes 0xE9.
        out += static_cast<char>(0x80 + (hit - m_high));
    }
    return out;
}

} // namespace store
