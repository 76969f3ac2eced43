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

bool FieldLetters::append(std::string_view field, std::string& out, std::string& text,
                          bool* replaced) const
{
    if (!m_byBytes) {
        text.clear();
        m_codePage.appendFieldText(field, text, replaced);
        return collation::appendLetterKey(out, text);
    }
    const std::string_view kept = characterBytes(field);
    // A field is at most 255 bytes wide; its key goes through a buffer on the stack.
    constexpr std::size_t Room = 256;
    char buffer[4 * Room];
    const auto put = [this](char* o, std::string_view bytes, unsigned& beyond) {
        for (const char c : bytes) {
            const Entry& e = m_bytes[static_cast<unsigned char>(c)];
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
        const std::size_t at = out.size();
        out.resize(at + 4 * kept.size());
        const char* end = put(out.data() + at, kept, beyond);
        out.resize(static_cast<std::size_t>(end - out.data()));
    }
    return beyond != 0;
}

void appendBlock(std::string& bytes, std::vector<std::uint32_t>& ends, std::string_view partBytes,
                 std::span<const std::uint32_t> partEnds)
{
    const auto offset = static_cast<std::uint32_t>(bytes.size());
    bytes.append(partBytes);
    const std::size_t at = ends.size();
    ends.resize(at + partEnds.size());
    for (std::size_t i = 0; i < partEnds.size(); ++i)
        ends[at + i] = partEnds[i] + offset;
}

bool TextColumn::endRow()
{
    if (m_texts.size() > MostTextBytes)
        return false;
    const std::size_t begin = m_ends.empty() ? 0 : m_ends.back();
    const auto row = static_cast<std::uint32_t>(m_ends.size());
    m_ends.push_back(static_cast<std::uint32_t>(m_texts.size()));
    if (m_lettersMade) {
        // The key of the text just decoded, while its bytes are at hand.
        if (collation::appendLetterKey(m_letters.keys, std::string_view(m_texts).substr(begin)))
            m_letters.beyondLatin.push_back(row);
        m_letters.ends.push_back(static_cast<std::uint32_t>(m_letters.keys.size()));
    }
    return true;
}

bool TextColumn::appendRows(const TextColumn& part)
{
    if (m_texts.size() + part.m_texts.size() > MostTextBytes)
        return false;
    const auto rows = static_cast<std::uint32_t>(m_ends.size());
    appendBlock(m_texts, m_ends, part.m_texts, part.m_ends);
    if (m_lettersMade) {
        Letters& l = m_letters;
        appendBlock(l.keys, l.ends, part.m_letters.keys, part.m_letters.ends);
        for (const std::uint32_t row : part.m_letters.beyondLatin)
            l.beyondLatin.push_back(row + rows);
    }
    return true;
}

void TextColumn::reserve(std::size_t rows, std::size_t bytes)
{
    m_ends.reserve(rows);
    m_texts.reserve(bytes);
    if (m_lettersMade) {
        m_letters.ends.reserve(rows);
        m_letters.keys.reserve(bytes);
    }
}

const TextColumn::Letters& TextColumn::letters() const
{
    if (!m_lettersMade) {
        Letters& l = m_letters;
        l.ends.reserve(m_ends.size());
        l.keys.reserve(m_texts.size());
        for (std::size_t row = 0; row < m_ends.size(); ++row) {
            if (collation::appendLetterKey(l.keys, text(row)))
                l.beyondLatin.push_back(static_cast<std::uint32_t>(row));
            l.ends.push_back(static_cast<std::uint32_t>(l.keys.size()));
        }
        m_lettersMade = true;
    }
    return m_letters;
}

} // namespace store
