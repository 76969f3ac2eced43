#include "Likeness.h"

#include "Collation.h"

#include <array>
#include <string_view>
#include <vector>

namespace store::likeness
{

namespace
{

constexpr char WordGap = 0x01; // the blank's weight: keys order as the words would

// One code point of UTF-8 from p, moving p on; a broken byte reads as U+FFFD.
char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char b0 = *p++;
    if (b0 < 0x80)
        return b0;
    const int extra = b0 >= 0xF8 ? -1 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0 || end - p < extra)
        return 0xFFFD;
    char32_t v = b0 & (0x3Fu >> extra);
    for (int k = 0; k < extra; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0xFFFD;
        v = (v << 6) | (p[k] & 0x3Fu);
    }
    static constexpr char32_t Least[4] = {0, 0x80, 0x800, 0x10000};
    if (v < Least[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0xFFFD;
    p += extra;
    return v;
}

// A word of the key: its letters' place in the one buffer of them all.
struct Word {
    std::size_t start = 0, size = 0; // primary weights
    bool commaBefore = false;        // the gap before it held a comma
    bool blankAfter = false;         // the gap after it held a blank
};

bool isArticle(std::string_view letters)
{
    static const std::string articles[] = {
        collation::baseLetters("the"), collation::baseLetters("a"), collation::baseLetters("an")};
    for (const auto& a : articles)
        if (letters == a)
            return true;
    return false;
}

} // namespace

void appendKey(std::string_view utf8, std::string& out)
{
    // Punctuation weighs less than the digits, which weigh less than every letter.
    static const std::uint8_t firstDigit = collation::weightOf(U'0').primary[0];
    static const std::string And = collation::baseLetters("and");
    // Most names are mostly ASCII: its weights at hand, without a call each.
    static const auto ascii = [] {
        std::array<collation::Weight, 0x80> out{};
        for (char32_t c = 0; c < 0x80; ++c)
            out[c] = collation::weightOf(c);
        return out;
    }();

    // Kept from call to call, so that a walk over every artist allocates nothing.
    thread_local std::vector<Word> words;
    thread_local std::string letters;
    words.clear();
    letters.clear();
    Word current;
    bool blank = false, comma = false; // what the gap since the last word holds
    const auto endWord = [&] {
        if (current.size == 0)
            return;
        words.push_back(current);
        current = Word();
    };
    const auto startWord = [&] {
        if (!words.empty())
            words.back().blankAfter = blank;
        current.commaBefore = comma;
        current.start = letters.size();
        blank = comma = false;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p != end) {
        const char32_t c = nextCodePoint(p, end);
        if (c == U'&') {
            endWord();
            startWord();
            letters += And;
            current.size = And.size();
            endWord();
            continue;
        }
        const collation::Weight w = c < 0x80 ? ascii[c] : collation::weightOf(c);
        if (w.size == 0)
            continue; // weighs nothing (a combining accent): part of the letter before it
        if (w.primary[0] < firstDigit) {
            endWord();
            blank = blank || w.primary[0] == WordGap || c == U'\t';
            comma = comma || c == U',';
            continue;
        }
        if (current.size == 0)
            startWord();
        if (w.size == 1) // most letters: one byte, no copy of a run
            letters += static_cast<char>(w.primary[0]);
        else
            letters.append(reinterpret_cast<const char*>(w.primary), w.size);
        current.size += w.size;
    }
    endWord();
    if (!words.empty())
        words.back().blankAfter = blank;

    if (words.empty()) {
        out += collation::baseLetters(utf8);
        return;
    }
    const auto lettersOf = [&](const Word& w) {
        return std::string_view(letters).substr(w.start, w.size);
    };
    std::size_t first = 0, last = words.size();
    if (words.size() > 1 && isArticle(lettersOf(words.front())) && words.front().blankAfter)
        ++first;
    else if (words.size() > 1 && isArticle(lettersOf(words.back())) && words.back().commaBefore)
        --last;

    for (std::size_t i = first; i < last; ++i) {
        if (i > first)
            out += WordGap;
        out += lettersOf(words[i]);
    }
}

std::string key(std::string_view utf8)
{
    std::string out;
    appendKey(utf8, out);
    return out;
}

} // namespace store::likeness
