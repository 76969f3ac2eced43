#pragma once

#include "CodePage.h"
#include "DbfFormat.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store
{

// The letter key of a character field (collation::appendLetterKey of its text, as
// CodePage::appendFieldText reads it) made from the field's bytes. In a single-byte code page
// every byte is one character, so the key is each kept byte's key in turn, looked up without
// decoding the text first; a UTF-8 field is read into a buffer and its key made from that.
class FieldLetters
{
public:
    explicit FieldLetters(const CodePage& codePage);

    // Appends the field's key to `out`; answers whether its text held a character beyond the
    // Latin letters. `text` is a buffer of the caller's, and `replaced` is set as appendFieldText
    // sets it (a UTF-8 field whose bytes are not valid UTF-8).
    bool append(std::string_view field, std::string& out, std::string& text,
                bool* replaced = nullptr) const;
    // Whether the key is made from the bytes alone (a single-byte code page), by appendBytes.
    bool byBytes() const { return m_byBytes; }
    bool appendBytes(std::string_view field, std::string& out) const;
    // The same written at `out`, which has room for 4 bytes for each byte of the field: answers
    // the key's end, and sets `beyond` when its text held a character beyond the Latin letters.
    // With `most`, only the key's first bytes, at least that many where the key has them (the
    // rest of the text is then not looked at, nor `beyond` made from it).
    char* putBytes(std::string_view field, char* out, bool& beyond,
                   std::size_t most = std::string_view::npos) const
    {
        unsigned b = 0;
        const char* const first = out;
        for (const char c : characterBytes(field)) {
            if (static_cast<std::size_t>(out - first) >= most)
                break;
            const Entry& e = m_bytes[static_cast<unsigned char>(c)];
            std::memcpy(out, e.key, sizeof e.key);
            out += e.size;
            b |= e.beyondLatin;
        }
        beyond = b != 0;
        return out;
    }

    // A test of a field's bytes alone that tells most fields whose key cannot hold a pattern's:
    // for each byte, which of the pattern key's bytes its key holds, and whether it is beyond the
    // Latin letters. A key that holds the pattern's holds each of its bytes.
    class Sieve
    {
    public:
        // Whether the field's key may hold the pattern's, or its text holds a character beyond
        // the Latin letters: false only when neither can be.
        bool mayHold(std::string_view field) const
        {
#if defined(__SSE2__)
            // Plain ASCII, sixteen bytes at a time (the last sixteen overlapping the ones before):
            // blanks mark nothing, so the field need not be trimmed first.
            if (m_ascii && field.size() >= 16) {
                const auto* p = reinterpret_cast<const unsigned char*>(field.data());
                __m128i high = _mm_setzero_si128();
                __m128i met[7];
                for (__m128i& m : met)
                    m = _mm_setzero_si128();
                for (std::size_t at = 0;; at += 16) {
                    at = std::min(at, field.size() - 16);
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
                    high = _mm_or_si128(high, v);
                    for (std::size_t i = 0; i < m_wantedCount; ++i)
                        met[i] = _mm_or_si128(
                            met[i],
                            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(m_asciiOf[i][0])),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8(m_asciiOf[i][1]))));
                    if (at == field.size() - 16)
                        break;
                }
                if (_mm_movemask_epi8(high) == 0) {
                    for (std::size_t i = 0; i < m_wantedCount; ++i)
                        if (_mm_movemask_epi8(met[i]) == 0)
                            return false;
                    return true;
                }
            }
#endif
            unsigned seen = 0;
            for (const char c : field)
                seen |= m_marks[static_cast<unsigned char>(c)];
            return (seen & m_wanted) == m_wanted || (seen & Beyond) != 0;
        }
        // Whether the sieve tells anything (a pattern of more bytes than it can tell apart
        // lets every field through).
        bool sifts() const
        {
            return m_sifts;
        }

    private:
        friend class FieldLetters;
        static constexpr std::uint8_t Beyond = 0x80;
        std::array<std::uint8_t, 256> m_marks{};
        unsigned m_wanted = 0;
        bool m_sifts = false;
        // The ASCII bytes that mark each of the pattern's bytes, when no more than two do and
        // no ASCII byte is beyond the Latin letters (blanks then mark nothing either).
        bool m_ascii = false;
        std::size_t m_wantedCount = 0;
        std::array<std::array<char, 2>, 7> m_asciiOf{};
    };
    // For a single-byte code page (byBytes) and a non-empty pattern key.
    Sieve sieve(std::string_view patternKey) const;

private:
    struct Entry {
        char key[4];       // the byte's key, padded: copied whole
        std::uint8_t size; // its length
        std::uint8_t beyondLatin;
    };
    CodePage m_codePage;
    bool m_byBytes;
    std::array<Entry, 256> m_bytes{};
};

// Rows read in one share: small enough that a few shares at a time stay beside the rows made
// before, and that a share's memory is taken again for one read later (FieldShares.h). What is
// made of many rows is kept in these shares too, each in its own memory as it was made, rather
// than copied into one block.
inline constexpr std::size_t ShareRows = 16384;

// The texts of one field of a table in an index's order, as a walk from the first record to
// the end reads them, and their letter keys (collation::appendLetterKey): what a search over
// every record scans instead of walking the records again. Both are kept in blocks of ShareRows
// rows in turn. One is made for one version of the table, and the table keeps it until its
// version moves (Cursor::textColumn). The letter keys are made with the texts when the maker asks
// for them, else the first time they are asked for. A large one is made in parts, a few threads
// each making one from its share of the rows, then taken in row order.
class TextColumn
{
public:
    TextColumn(std::uint64_t version, bool withLetters)
        : m_version(version), m_lettersMade(withLetters)
    {
    }

    std::uint64_t version() const { return m_version; }
    std::size_t size() const { return m_rows; }
    std::string_view text(std::size_t row) const
    {
        return m_texts[row / ShareRows].at(row % ShareRows);
    }

    // Rows of text in one block: row i is bytes[ends[i - 1], ends[i]) (row 0 from 0).
    struct Block {
        std::string bytes;
        std::vector<std::uint32_t> ends;
        std::string_view at(std::size_t i) const
        {
            const std::uint32_t b = i == 0 ? 0 : ends[i - 1];
            return std::string_view(bytes).substr(b, ends[i] - b);
        }
    };

    // Each row's letter key, in blocks as the texts are.
    struct Letters {
        std::vector<Block> blocks;
        std::vector<std::uint32_t> beyondLatin; // rows whose text holds a character beyond them
        std::string_view key(std::size_t row) const
        {
            return blocks[row / ShareRows].at(row % ShareRows);
        }
        // The rows whose key holds the pattern's, as collation::rowsHoldingLetters finds them in
        // one block, appended to `out` in ascending order.
        void rowsHolding(std::string_view patternKey, std::vector<std::uint32_t>& out) const;
    };
    const Letters& letters() const;

    // While it is made: each row's text appended to textBuffer(), then endRow(), or
    // endRow(the field's bytes, their letters) to make the key from the bytes. False when the
    // texts outgrow what the column counts (1 GiB).
    std::string& textBuffer() { return m_row; }
    bool endRow();
    bool endRow(std::string_view field, const FieldLetters& letters);
    void reserve(std::size_t rows, std::size_t bytes);
    // The rows of a part made the same way (letter keys made with the texts, or neither) after
    // this one's, its blocks taken over (the part is left empty); false, as endRow, when the
    // texts outgrow what the column counts.
    bool appendRows(TextColumn& part);

private:
    bool endRow(bool beyondLatin);
    Block& blockFor(std::vector<Block>& blocks) const; // the block the next row joins

    std::uint64_t m_version;
    std::vector<Block> m_texts;
    std::size_t m_rows = 0;
    std::size_t m_textBytes = 0;
    std::size_t m_reservedRows = 0, m_reservedBytes = 0; // for each block, from reserve()
    std::string m_row;                                   // the text of the row being made
    mutable bool m_lettersMade;                          // while it is made: made row by row
    mutable Letters m_letters;
};

} // namespace store
