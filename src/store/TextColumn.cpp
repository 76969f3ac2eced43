/*
 * Turns character fields into letter keys and stores a field's texts and keys row by row, in
 * blocks of ShareRows rows. For a single-byte code page, a table of 256 keys filled once by the
 * constructor serves both appendBytes and the sieve; otherwise the field is decoded and its text
 * keyed. The public endRow calls add the key, where keys are kept, before the private one stores
 * the text and counts the row, so both keep the same row numbers. appendRows joins parts in row
 * order, and letters() makes missing keys later from the stored texts.
 */
#include "TextColumn.h"

#include "Collation.h"
#include "DbfFormat.h"

#include <cstring>
#include <limits>

namespace store
{

namespace
{
// Keys have at most four bytes for each byte of text, and both count in 32 bits.
constexpr std::size_t MostTextBytes = std::numeric_limits<std::uint32_t>::max() / 4;
} // namespace

FieldLetters::FieldLetters(const CodePage& codePage)
    : m_codePage(codePage), m_byBytes(!codePage.isUtf8())
{
    if (!m_byBytes)
        return;
    std::string text, key;
    for (unsigned b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        text.clear();
        key.clear();
        codePage.appendDecoded(std::string_view(&byte, 1), text);
        const bool beyond = collation::appendLetterKey(key, text);
        // An Entry has room for four key bytes. One longer key drops the table for the whole code
        // page, and append then decodes each field.
        if (key.size() > sizeof(Entry::key)) { // no character weighs more; read the long way
            m_byBytes = false;
            return;
        }
        Entry& e = m_bytes[b];
        std::memcpy(e.key, key.data(), key.size());
        e.size = static_cast<std::uint8_t>(key.size());
        e.beyondLatin = beyond ? 1 : 0;
    }
}

// Bytes are tested without regard to their order or number, so only a "no" from the sieve is
// final. The early return leaves m_wanted at 0, which makes mayHold answer true for every field.
FieldLetters::Sieve FieldLetters::sieve(std::string_view patternKey) const
{
    Sieve s;
    std::string distinct;
    for (const char c : patternKey)
        if (distinct.find(c) == std::string::npos)
            distinct.push_back(c);
    // Seven bits tell the pattern's bytes apart, the eighth marks bytes beyond the Latin letters.
    if (!m_byBytes || distinct.empty() || distinct.size() > 7)
        return s;
    s.m_sifts = true;
    // One bit for each distinct byte: a pattern key "aba" has two, so m_wanted is binary 11.
    s.m_wanted = (1u << distinct.size()) - 1;
    for (unsigned b = 0; b < 256; ++b) {
        const Entry& e = m_bytes[b];
        std::uint8_t mark = e.beyondLatin != 0 ? Sieve::Beyond : 0;
        for (std::size_t i = 0; i < distinct.size(); ++i)
            if (std::string_view(e.key, e.size).find(distinct[i]) != std::string_view::npos)
                mark = static_cast<std::uint8_t>(mark | (1u << i));
        s.m_marks[b] = mark;
    }
    s.m_wantedCount = distinct.size();
    // mayHold reads the field untrimmed, so the sixteen-byte path is kept only if blanks and NULs
    // mark nothing.
    s.m_ascii = (s.m_marks[' '] | s.m_marks[0]) == 0;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        std::size_t found = 0;
        for (unsigned b = 0; b < 0x80; ++b) {
            if ((s.m_marks[b] & Sieve::Beyond) != 0)
                s.m_ascii = false;
            if ((s.m_marks[b] & (1u << i)) == 0)
                continue;
            // m_asciiOf has two places for each pattern byte; a third ASCII byte with the same
            // mark leaves only the byte-by-byte path.
            if (found == 2) {
                s.m_ascii = false;
                break;
            }
            s.m_asciiOf[i][found++] = static_cast<char>(b);
        }
        // The sixteen-byte path answers only when no byte of the field has its high bit set, so
        // 0x80 never matches there and the field is ruled out.
        if (found == 0) // no ASCII byte: nothing plain can match it
            s.m_asciiOf[i] = {'\x80', '\x80'};
        else if (found == 1)
            s.m_asciiOf[i][1] = s.m_asciiOf[i][0];
    }
    return s;
}

bool FieldLetters::append(std::string_view field, std::string& out, std::string& text,
                          bool* replaced) const
{
    if (m_byBytes)
        return appendBytes(field, out);
    text.clear();
    m_codePage.appendFieldText(field, text, replaced);
    return collation::appendLetterKey(out, text);
}

bool FieldLetters::appendBytes(std::string_view field, std::string& out) const
{
    const std::string_view kept = characterBytes(field);
    // A field is at most 255 bytes wide; its key goes through a buffer on the stack.
    constexpr std::size_t Room = 256;
    char buffer[4 * Room];
    const auto put = [this](char* o, std::string_view bytes, unsigned& beyond) {
        for (const char c : bytes) {
            const Entry& e = m_bytes[static_cast<unsigned char>(c)];
            // Always copies four bytes but advances by the key's real size, so the next key
            // overwrites the padding. This is why the output needs four bytes of room for each
            // byte of the field.
            std::memcpy(o, e.key, sizeof e.key);
            o += e.size;
            beyond |= e.beyondLatin;
        }
        return o;
    };
    unsigned beyond = 0;
    if (kept.size() <= Room) {
        const char* end = put(buffer, kept, beyond);
        out.append(buffer, static_cast<std::size_t>(end - buffer));
    } else {
        // Grows to the largest size the key can have, writes in place, then cuts back to what was
        // written.
        const std::size_t at = out.size();
        out.resize(at + 4 * kept.size());
        const char* end = put(out.data() + at, kept, beyond);
        out.resize(static_cast<std::size_t>(end - out.data()));
    }
    return beyond != 0;
}

// Starts a new block once the last holds ShareRows rows. The reference lasts only until another
// block is added to the same vector.
TextColumn::Block& TextColumn::blockFor(std::vector<Block>& blocks) const
{
    if (blocks.empty() || blocks.back().ends.size() == ShareRows) {
        Block& b = blocks.emplace_back();
        b.ends.reserve(std::min(m_reservedRows, ShareRows));
        b.bytes.reserve(m_reservedBytes);
    }
    return blocks.back();
}

bool TextColumn::endRow(bool beyondLatin)
{
    // Tested before the text is stored but after the caller has added any key, so a column that
    // answers false is to be given up, not continued.
    if (m_textBytes + m_row.size() > MostTextBytes)
        return false;
    Block& texts = blockFor(m_texts);
    texts.bytes.append(m_row);
    texts.ends.push_back(static_cast<std::uint32_t>(texts.bytes.size()));
    m_textBytes += m_row.size();
    m_row.clear();
    if (beyondLatin)
        m_letters.beyondLatin.push_back(static_cast<std::uint32_t>(m_rows));
    ++m_rows;
    return true;
}

bool TextColumn::endRow()
{
    bool beyond = false;
    if (m_lettersMade) {
        // The key of the text just decoded, while its bytes are at hand.
        Block& keys = blockFor(m_letters.blocks);
        beyond = collation::appendLetterKey(keys.bytes, m_row);
        keys.ends.push_back(static_cast<std::uint32_t>(keys.bytes.size()));
    }
    return endRow(beyond);
}

// `field` must be the bytes that the text in textBuffer() was decoded from, as the key is made
// from one and the stored text from the other.
bool TextColumn::endRow(std::string_view field, const FieldLetters& letters)
{
    if (!m_lettersMade || !letters.byBytes())
        return endRow();
    Block& keys = blockFor(m_letters.blocks);
    const bool beyond = letters.appendBytes(field, keys.bytes);
    keys.ends.push_back(static_cast<std::uint32_t>(keys.bytes.size()));
    return endRow(beyond);
}

// Both columns must agree on whether letter keys are made, since the part's keys are read by this
// one's flag.
bool TextColumn::appendRows(TextColumn& part)
{
    if (m_textBytes + part.m_textBytes > MostTextBytes)
        return false;
    const auto rows = static_cast<std::uint32_t>(m_rows);
    // Looking up a row by division needs every block but the last to be full. With 16384 rows
    // here, a part of 100 becomes the second block whole; the next part then starts at row 16484
    // and is copied row by row into that block.
    if (m_rows % ShareRows == 0 && (part.m_rows == 0 || part.m_texts.size() == 1)) {
        // Whole blocks so far: the part's block is taken over as it stands.
        for (Block& b : part.m_texts)
            m_texts.push_back(std::move(b));
        if (m_lettersMade)
            for (Block& b : part.m_letters.blocks)
                m_letters.blocks.push_back(std::move(b));
    } else {
        for (std::size_t row = 0; row < part.m_rows; ++row) {
            Block& texts = blockFor(m_texts);
            texts.bytes.append(part.text(row));
            texts.ends.push_back(static_cast<std::uint32_t>(texts.bytes.size()));
            if (m_lettersMade) {
                Block& keys = blockFor(m_letters.blocks);
                keys.bytes.append(part.m_letters.key(row));
                keys.ends.push_back(static_cast<std::uint32_t>(keys.bytes.size()));
            }
        }
    }
    // The part counts its rows from 0: its row 5 becomes 16389 after 16384 rows.
    if (m_lettersMade)
        for (const std::uint32_t row : part.m_letters.beyondLatin)
            m_letters.beyondLatin.push_back(row + rows);
    m_rows += part.m_rows;
    m_textBytes += part.m_textBytes;
    // The blocks may have been moved out, so the counts are reset with them; the version and the
    // letter setting stay.
    part = TextColumn(part.m_version, part.m_lettersMade);
    return true;
}

void TextColumn::reserve(std::size_t rows, std::size_t bytes)
{
    m_reservedRows = rows;
    // The average row times the rows of one block: 1,000,000 bytes over 40,000 rows is 25 each, so
    // 409,600 for a block. It is only a capacity; a block with longer texts still grows.
    m_reservedBytes = rows == 0 ? 0 : bytes / rows * std::min(rows, ShareRows);
    m_texts.reserve((rows + ShareRows - 1) / ShareRows);
    if (m_lettersMade)
        m_letters.blocks.reserve((rows + ShareRows - 1) / ShareRows);
}

// The first call on a column without keys fills mutable members with no lock, so it must not run
// beside another use of the column.
const TextColumn::Letters& TextColumn::letters() const
{
    if (!m_lettersMade) {
        Letters& l = m_letters;
        for (std::size_t row = 0; row < m_rows; ++row) {
            Block& keys = blockFor(l.blocks);
            if (keys.ends.empty())
                keys.bytes.reserve(m_texts[row / ShareRows].bytes.size());
            if (collation::appendLetterKey(keys.bytes, text(row)))
                l.beyondLatin.push_back(static_cast<std::uint32_t>(row));
            keys.ends.push_back(static_cast<std::uint32_t>(keys.bytes.size()));
        }
        // From here on endRow makes a key for each added row too, so the keys stay level with the
        // texts.
        m_lettersMade = true;
    }
    return m_letters;
}

void TextColumn::Letters::rowsHolding(std::string_view patternKey,
                                      std::vector<std::uint32_t>& out) const
{
    std::uint32_t base = 0;
    for (const Block& b : blocks) {
        const std::size_t from = out.size();
        collation::rowsHoldingLetters(b.bytes, b.ends, patternKey, out);
        // Each block numbers its rows from 0, and only the rows it just added are shifted: row 3
        // of the second block becomes 16387. What `out` held before stays as it was.
        for (std::size_t i = from; i < out.size(); ++i)
            out[i] += base;
        base += static_cast<std::uint32_t>(b.ends.size());
    }
}

} // namespace store
