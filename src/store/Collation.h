#pragma once

#include "CollationTables.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

class CodePage;

// The order of text keys: one comparison for every text index whatever the table's code page,
// and for every list the windows sort, so that a list and its index never disagree.
//
// Texts compare first by their base letters, accents and letter case dropped (ß as "ss", æ as
// "ae", œ as "oe"), the shorter counted as filled with blanks; texts equal so far compare by their
// accents, character by character. Letter case never counts. Punctuation comes before the digits,
// the digits before the letters; characters of other scripts follow the Latin letters in an order
// of their own (Greek, then Cyrillic in its alphabet's order), and a character the tables do not
// know follows them all by its code. So: Abba, ábba, Åsa, Bravo, Emile = emile, Émile, straße,
// Strauss.
//
// The sort key of a field `width` bytes wide, which orders as the comparison does byte by byte:
// the primary weights of its characters filled with blanks (0x01, the least) to
// primaryLength(width) bytes, then one accent weight per character (0 none) filled with zeros
// to `width` bytes.
namespace collation
{

Weight weightOf(char32_t c);

// Table bytes in the code page (a NUL counts as a blank).
int compare(const CodePage& cp, std::string_view a, std::string_view b);
// UTF-8 texts (a broken byte counts as U+FFFD), and UTF-16 ones.
int compare(std::string_view a, std::string_view b);
int compare(std::u16string_view a, std::u16string_view b);

// Whether the text's base letters begin with those of the prefix (accents and case dropped).
bool beginsWithLetters(std::u16string_view text, std::u16string_view prefix);

// The base letters of a UTF-8 text as weight bytes, trailing blanks dropped: two texts have the
// same base letters exactly when these are equal ("Café", "CAFE" and "cafe" do).
std::string baseLetters(std::string_view utf8);

// What identifies a UTF-8 text in this order, appended to `out`: two texts compare equal exactly
// when these bytes are equal (a hash table of keys can then stand in for the index's look-up).
void appendIdentity(std::string_view utf8, std::string& out);

// Letter case folded, for a comparison that ignores it and nothing else: the Latin letters
// (ASCII, Latin-1, Latin Extended-A) to small letters, everything else (broken UTF-8 too) as it
// is. Input and output are UTF-8.
std::string foldCase(std::string_view utf8);

// A search by base letters, as a person types a name without its accents: "bjork" finds Björk,
// "strasse" Straße. A text's letter key is the primary weights of its characters, blanks
// included; a pattern is found in a text when its key stands in the text's key from the start of
// one of its letters on. Characters the tables do not know match only themselves.
// Answers whether the text held a character beyond the Latin letters (U+0300 on, but for Latin
// Extended Additional), where base letters and capitals may part: a character the tables do not
// know compares by its code alone, so its capital and its small letter differ, and Greek symbol
// forms (ϐ, ϑ) are letters of their own whose capitals are the plain ones.
bool appendLetterKey(std::string& out, std::string_view utf8);
std::string letterKey(std::string_view utf8);
// Whether the key holds the pattern's key at a letter's start (anywhere, or at its beginning).
bool holdsLetters(std::string_view key, std::string_view patternKey);
inline bool beginsWithLetterKey(std::string_view key, std::string_view patternKey)
{
    return key.starts_with(patternKey);
}

// The rows of a block of letter keys whose key holds the pattern's as holdsLetters finds it,
// appended to `out` in ascending order. Row i is block[ends[i - 1], ends[i]) (row 0 from 0), so
// the block is searched in one scan rather than a search for each row. With `among`, only those
// rows are answered, in the order given.
void rowsHoldingLetters(std::string_view block, std::span<const std::uint32_t> ends,
                        std::string_view patternKey, std::vector<std::uint32_t>& out);
void rowsHoldingLetters(std::string_view block, std::span<const std::uint32_t> ends,
                        std::string_view patternKey, std::span<const std::uint32_t> among,
                        std::vector<std::uint32_t>& out);

// One pattern searched for in many texts, with one buffer kept from text to text.
class LetterSearch
{
public:
    explicit LetterSearch(std::string_view patternUtf8)
        : m_patternBeyondLatin(appendLetterKey(m_pattern, patternUtf8))
    {
    }
    bool foundIn(std::string_view utf8) const
    {
        m_key.clear();
        m_lastBeyondLatin = appendLetterKey(m_key, utf8);
        return holdsLetters(m_key, m_pattern);
    }
    // Whether the pattern, or the text last searched, held a character beyond the Latin letters.
    bool metBeyondLatin() const { return m_patternBeyondLatin || m_lastBeyondLatin; }

private:
    std::string m_pattern;
    bool m_patternBeyondLatin;
    mutable std::string m_key;
    mutable bool m_lastBeyondLatin = false;
};

constexpr std::size_t primaryLength(std::size_t width)
{
    return 4 * width;
}
constexpr std::size_t keyLength(std::size_t width)
{
    return primaryLength(width) + width;
}
// Bytes [from, from + 8) of the sort key of a field, most significant first (past the key's end:
// zeros).
std::uint64_t keyChunk(const CodePage& cp, std::string_view field, std::size_t from);

} // namespace collation

} // namespace store
