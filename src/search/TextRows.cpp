/*
 * Packs the rows' texts end to end in one string and finds each again from the stored end offsets.
 * Keys use a second string and offset list of the same form.
 */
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

std::string_view TextRows::text(std::size_t row) const
{
    // After "AB" and "CDE" the ends are 2 and 5, so row 1 begins at 2 and is 3 bytes long.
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
