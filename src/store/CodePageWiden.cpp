// Single-byte text widened to UTF-8 with byte shuffles, chosen when the program starts by what
// the processor has.
#include "CodePageWiden.h"

#include <array>
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRELLON_WIDEN_SHUFFLES 1
#endif

namespace store::widen
{

namespace
{

#ifdef BRELLON_WIDEN_SHUFFLES
// For each pattern of high bytes among eight: which bytes of the eight (first, second) pairs to
// keep, in order (the first of every pair, the second only of a high byte's), and how many.
struct Pattern {
    std::array<std::array<char, 16>, 256> pick{};
    std::array<std::uint8_t, 256> extra{};
};

constexpr Pattern makePattern()
{
    Pattern p;
    for (unsigned m = 0; m < 256; ++m) {
        unsigned at = 0;
        for (unsigned k = 0; k < 8; ++k) {
            p.pick[m][at++] = static_cast<char>(2 * k);
            if (m & (1U << k)) {
                p.pick[m][at++] = static_cast<char>(2 * k + 1);
                ++p.extra[m];
            }
        }
        for (; at < 16; ++at)
            p.pick[m][at] = static_cast<char>(0x80); // zero: past the text
    }
    return p;
}

alignas(16) constexpr Pattern Patterns = makePattern();
#endif

std::atomic<bool>& chosen()
{
    static std::atomic<bool> on{processorShuffles()};
    return on;
}

} // namespace

bool processorShuffles()
{
#ifdef BRELLON_WIDEN_SHUFFLES
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

bool shuffling()
{
    return chosen().load(std::memory_order_relaxed);
}

void setShuffling(bool on)
{
    chosen().store(on && processorShuffles(), std::memory_order_relaxed);
}

#ifdef BRELLON_WIDEN_SHUFFLES
namespace
{
// Eight bytes' (first, second) pairs kept as the pattern of high bytes among them says.
__attribute__((target("ssse3"))) inline char* put(__m128i pairs, unsigned mask, std::size_t bytes,
                                                  char* out)
{
    const auto* pick = reinterpret_cast<const __m128i*>(Patterns.pick[mask].data());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(pairs, _mm_load_si128(pick)));
    return out + bytes + Patterns.extra[mask];
}
} // namespace

__attribute__((target("ssse3"))) char* twoByteForms(const Rows& rows, const unsigned char* in,
                                                    std::size_t n, std::size_t end,
                                                    std::uint64_t high, char* out)
{
    const __m128i six = _mm_set1_epi8(0x40), low6 = _mm_set1_epi8(0x3F);
    const __m128i low4 = _mm_set1_epi8(0x0F), top = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
    const auto row = [](const unsigned char(&table)[8][16], unsigned k) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(table[k]));
    };
    // Indices that move sixteen bytes down by s, zeros coming in: Shift + s.
    alignas(16) static constexpr char Shift[32] = {0,    1,    2,    3,    4,    5,    6,    7,
                                                   8,    9,    10,   11,   12,   13,   14,   15,
                                                   -128, -128, -128, -128, -128, -128, -128, -128,
                                                   -128, -128, -128, -128, -128, -128, -128, -128};
    for (std::size_t i = 0; i < end; i += 16) {
        // Sixteen bytes from i; past the field's end, its last sixteen moved down (no reload of
        // bytes stored just before, which would wait on the store).
        __m128i v;
        if (i + 16 <= n) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        } else {
            v = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n - 16)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(Shift + (i + 16 - n))));
        }
        // As Latin-1: a high byte b is C2 or C3 (b's top two bits), then 80 | its low six bits.
        const __m128i isHigh = _mm_cmplt_epi8(v, _mm_setzero_si128());
        __m128i lead = _mm_sub_epi8(c2, _mm_cmpeq_epi8(_mm_and_si128(v, six), six));
        __m128i second = _mm_or_si128(_mm_and_si128(v, low6), top);
        const __m128i looked = _mm_cmpgt_epi8(_mm_set1_epi8(rows.lookedBelow), v);
        if (rows.lookups != 0 && _mm_movemask_epi8(looked) != 0) {
            // The rows of other characters from their tables, by the byte's low half.
            const __m128i half = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
            const __m128i lo = _mm_and_si128(v, low4);
            __m128i notTwo = _mm_setzero_si128();
            for (unsigned r = 0; r < rows.lookups; ++r) {
                const unsigned k = rows.lookedUp[r];
                const __m128i in_k = _mm_cmpeq_epi8(half, _mm_set1_epi8(static_cast<char>(8 + k)));
                lead = _mm_or_si128(_mm_andnot_si128(in_k, lead),
                                    _mm_and_si128(in_k, _mm_shuffle_epi8(row(rows.lead, k), lo)));
                second =
                    _mm_or_si128(_mm_andnot_si128(in_k, second),
                                 _mm_and_si128(in_k, _mm_shuffle_epi8(row(rows.second, k), lo)));
                notTwo = _mm_or_si128(
                    notTwo, _mm_and_si128(in_k, _mm_shuffle_epi8(row(rows.notTwo, k), lo)));
            }
            if (_mm_movemask_epi8(notTwo) != 0)
                return nullptr;
        }
        const __m128i first =
            _mm_or_si128(_mm_and_si128(isHigh, lead), _mm_andnot_si128(isHigh, v));
        const auto mask = static_cast<unsigned>(high >> i);
        const std::size_t left = end - i;
        out = put(_mm_unpacklo_epi8(first, second), mask & 0xFF, left < 8 ? left : 8, out);
        if (left <= 8)
            break;
        out = put(_mm_unpackhi_epi8(first, second), (mask >> 8) & 0xFF, left < 16 ? left - 8 : 8,
                  out);
    }
    return out;
}
#else
char* twoByteForms(const Rows&, const unsigned char*, std::size_t, std::size_t, std::uint64_t,
                   char*)
{
    return nullptr; // never chosen: shuffling() is false
}
#endif

} // namespace store::widen
