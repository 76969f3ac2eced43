#include "Likeness.h"

#include "Collation.h"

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

struct Word {
    std::string letters;      // primary weights
    bool commaBefore = false; // the gap before it held a comma
    bool blankAfter = false;  // the gap after it held a blank
};

bool isArticle(const std::string& letters)
{
    static const std::string articles[] = {
        collation::baseLetters("the"), collation::baseLetters("a"), collation::baseLetters("an")};
    for (const auto& a : articles)
        if (letters == a)
            return true;
    return false;
}

} // namespace

std::string key(std::string_view utf8)
{
    // Punctuation weighs less than the digits, which weigh less than every letter.
    const std::uint8_t firstDigit = collation::weightOf(U'0').primary[0];
    static const std::string And = collation::baseLetters("and");

    std::vector<Word> words;
    Word current;
    bool blank = false, comma = false; // what the gap since the last word holds
    const auto endWord = [&] {
        if (current.letters.empty())
            return;
        words.push_back(std::move(current));
        current = Word();
    };
    const auto startWord = [&] {
        if (!words.empty())
            words.back().blankAfter = blank;
        current.commaBefore = comma;
        blank = comma = false;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p != end) {
        const char32_t c = nextCodePoint(p, end);
        if (c == U'&') {
            endWord();
            startWord();
            current.letters = And;
            endWord();
            continue;
        }
        const collation::Weight w = collation::weightOf(c);
        if (w.size == 0)
            continue; // weighs nothing (a combining accent): part of the letter before it
        if (w.primary[0] < firstDigit) {
            endWord();
            blank = blank || w.primary[0] == WordGap || c == U'\t';
            comma = comma || c == U',';
            continue;
        }
        if (current.letters.empty())
            startWord();
        current.letters.append(reinterpret_cast<const char*>(w.primary), w.size);
    }
    endWord();
    if (!words.empty())
        words.back().blankAfter = blank;

    if (words.empty())
        return collation::baseLetters(utf8);
    if (words.size() > 1 && isArticle(words.front().letters) && words.front().blankAfter)
        words.erase(words.begin());
    else if (words.size() > 1 && isArticle(words.back().letters) && words.back().commaBefore)
        words.pop_back();

    std::string out;
    for (const auto& word : words) {
        if (!out.empty())
            out += WordGap;
        out += word.letters;
    }
    return out;
}

} // namespace store::likeness
