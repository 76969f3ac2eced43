#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

class Cursor;
class TableData;

// One bit for each record of a table.
class RecordBits
{
public:
    explicit RecordBits(std::size_t records = 0) : m_words((records + 63) / 64) {}
    bool test(std::uint32_t r) const
    {
        const std::size_t w = r >> 6;
        return w < m_words.size() && ((m_words[w] >> (r & 63)) & 1) != 0;
    }
    void set(std::uint32_t r) { m_words[r >> 6] |= std::uint64_t{1} << (r & 63); }
    std::uint64_t word(std::size_t w) const { return m_words[w]; }

private:
    std::vector<std::uint64_t> m_words;
};

// What one scan of a character field over every record found, by record number.
struct LetterScan {
    enum class Match { Holds, BeginsWith };
    // Which records' texts the scan keeps: none, those that pass or hold a character beyond
    // the Latin letters, or every one.
    enum class Keep { None, PassedOrBeyond, Every };
    RecordBits passed; // the field's letter key holds (or begins with) the pattern's
    // Its text holds a character beyond the Latin letters (letterKey says); not made by a
    // search for the keys' beginnings that keeps no texts, which reads no more than it needs.
    RecordBits beyond;
    // Records whose bytes the code page could not read, ascending: to be read again on the
    // caller's thread, where the table notes why, in the order the caller reads its rows.
    std::vector<std::uint32_t> replaced;

    // The texts kept (as CodePage::appendFieldText reads them), in record order in blocks of a
    // share's records, and where each is found: a kept record's text is the rank-th of its
    // share's block, rank counted from the bits of `kept`.
    RecordBits kept;
    struct Block {
        std::string texts;
        std::vector<std::uint32_t> ends;
    };
    std::vector<Block> blocks;
    std::vector<std::uint16_t> rankOfWord; // kept records of the share before each word
    std::string_view keptText(std::uint32_t r) const;
};

// Every record of the table (deleted ones too: the caller's rows say which count), its field's
// letter key (FieldLetters, the same as collation::appendLetterKey of its text) tested against
// the pattern's key. The records are read in record order, streaming, shared among a few threads
// in shares of ShareRows records (one thread below indexsort::ThreadsFrom); each thread makes its
// share's keys into a buffer of its own, searches it in one scan, and sets the bits of its own
// share alone. Only for a field whose text is its bytes decoded (Cursor::readsStraight). With
// `among`, only those records are read: the others pass nothing and are not noted as replaced.
LetterScan scanLetters(const TableData& t, int slot, std::string_view patternKey,
                       LetterScan::Match match, LetterScan::Keep keep = LetterScan::Keep::None,
                       const RecordBits* among = nullptr);

// Locate Band's rows without a column of every name kept.
class LetterWalk
{
public:
    // Rows in order, in parts: each row's text.
    struct Part {
        std::string texts;
        std::vector<std::uint32_t> ends; // row i's text ends at ends[i]
    };
    // The caller's test of a text whose key did not hold the pattern's, called on the walk's
    // threads, several at once.
    using AlsoHeld = std::function<bool(std::string_view text)>;

    // The cursor's table brought up to date as a walk would, its field scanned by scanLetters,
    // then the index's order (record order without one) walked once, in shares by a few threads.
    // Each live record whose key holds the pattern's is a row; so is each other one whose text
    // holds a character beyond the Latin letters (every other one with `everyText`) and passes
    // `alsoHeld`. Its text
    // is what Cursor::text reads; texts that could not be read are read again on the calling
    // thread, in that order, for the table to note. The cursor ends past the last record, as a
    // walk leaves it. Nullopt, with nothing read and the cursor not moved, for a field not read
    // straight from its bytes or while the cursor edits: walk it then.
    static std::optional<std::vector<Part>> texts(Cursor& cursor, std::size_t field,
                                                  std::string_view patternKey, bool everyText,
                                                  const AlsoHeld& alsoHeld);
};

} // namespace store
