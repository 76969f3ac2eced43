#include "search/TextRows.h"

namespace search
{

void TextRows::reserve(std::size_t rows, std::size_t bytes)
{
    m_ends.reserve(rows);
    m_texts.reserve(bytes);
}

void TextRows::append(std::string_view text, std::string_view key)
{
    m_texts.append(text);
    m_ends.push_back(m_texts.size());
    if (m_keyed) {
        m_keys.append(key);
        m_keyEnds.push_back(m_keys.size());
    }
}

void TextRows::appendRows(std::string_view texts, std::span<const std::uint32_t> ends)
{
    const std::size_t base = m_texts.size();
    m_texts.append(texts);
    m_ends.reserve(m_ends.size() + ends.size());
    std::uint32_t from = 0;
    for (const std::uint32_t end : ends) {
        if (end != from) // an empty row is left out
            m_ends.push_back(base + end);
        from = end;
    }
}

std::string_view TextRows::text(std::size_t row) const
{
    const std::size_t begin = row == 0 ? 0 : m_ends[row - 1];
    return std::string_view(m_texts).substr(begin, m_ends[row] - begin);
}

std::optional<std::string_view> TextRows::key(std::size_t row) const
{
    if (!m_keyed)
        return std::nullopt;
    const std::size_t begin = row == 0 ? 0 : m_keyEnds[row - 1];
    return std::string_view(m_keys).substr(begin, m_keyEnds[row] - begin);
}

} // namespace search
