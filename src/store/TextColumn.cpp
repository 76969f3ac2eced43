#include "TextColumn.h"

#include "Collation.h"

#include <limits>

namespace store
{

bool TextColumn::endRow()
{
    // Keys have at most four bytes for each byte of text, and both count in 32 bits.
    if (m_texts.size() > std::numeric_limits<std::uint32_t>::max() / 4)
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
