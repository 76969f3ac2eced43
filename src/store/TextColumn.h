#pragma once

#include "CodePage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

// The texts of one field of a table in an index's order, as a walk from the first record to
// the end reads them, in one block, and their letter keys (collation::appendLetterKey) in
// another: what a search over every record scans instead of walking the records again. One is
// made for one version of the table, and the table keeps it until its version moves
// (Cursor::textColumn). The letter keys are made with the texts when the maker asks for them,
// else the first time they are asked for. A large one is made in parts, a few threads each making
// one from its share of the rows, then joined in row order.
class TextColumn
{
public:
    TextColumn(std::uint64_t version, bool withLetters)
        : m_version(version), m_lettersMade(withLetters)
    {
    }

    std::uint64_t version() const { return m_version; }
    std::size_t size() const { return m_ends.size(); }
    std::string_view text(std::size_t row) const
    {
        const std::size_t b = row == 0 ? 0 : m_ends[row - 1];
        return std::string_view(m_texts).substr(b, m_ends[row] - b);
    }

    // Each row's letter key, in one block as the texts are.
    struct Letters {
        std::string keys;
        std::vector<std::uint32_t> ends;
        std::vector<std::uint32_t> beyondLatin; // rows whose text holds a character beyond them
        std::string_view key(std::size_t row) const
        {
            const std::size_t b = row == 0 ? 0 : ends[row - 1];
            return std::string_view(keys).substr(b, ends[row] - b);
        }
    };
    const Letters& letters() const;

    // While it is made: each row's text appended to textBuffer(), then endRow(). False when the
    // texts outgrow what the column counts (1 GiB).
    std::string& textBuffer() { return m_texts; }
    bool endRow();
    void reserve(std::size_t rows, std::size_t bytes);
    // The rows of a part made the same way (letter keys made with the texts, or neither) after
    // this one's; false, as endRow, when the texts outgrow what the column counts.
    bool appendRows(const TextColumn& part);

private:
    std::uint64_t m_version;
    std::string m_texts;
    std::vector<std::uint32_t> m_ends;
    mutable bool m_lettersMade; // while it is made: made row by row
    mutable Letters m_letters;
};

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

// Appends the rows of one block of texts, row i ending at partEnds[i], to another block.
void appendBlock(std::string& bytes, std::vector<std::uint32_t>& ends, std::string_view partBytes,
                 std::span<const std::uint32_t> partEnds);

} // namespace store
