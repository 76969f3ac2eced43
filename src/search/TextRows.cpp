#include "search/TextRows.h"

#include "store/TextColumn.h"

#include <utility>

namespace search
{

void TextRows::reserve(std::size_t rows, std::size_t bytes)
{
    m_ends.reserve(rows);
    m_texts.reserve(bytes);
}

void TextRows::appendColumnRows(std::shared_ptr<const store::TextColumn> column,
                                std::vector<std::uint32_t> rows)
{
    if (empty() && !m_keyed) {
        m_column = std::move(column);
        m_columnRows = std::move(rows);
        m_texts.clear();
        m_ends.clear();
        return;
    }
    for (const std::uint32_t row : rows)
        append(column->text(row));
}

void TextRows::copyColumnRows()
{
    const std::shared_ptr<const store::TextColumn> column = std::move(m_column);
    m_column.reset();
    const std::vector<std::uint32_t> rows = std::move(m_columnRows);
    m_columnRows.clear();
    for (const std::uint32_t row : rows)
        append(column->text(row));
}

void TextRows::append(std::string_view text, std::string_view key)
{
    if (m_column)
        copyColumnRows();
    m_texts.append(text);
    m_ends.push_back(m_texts.size());
    if (m_keyed) {
        m_keys.append(key);
        m_keyEnds.push_back(m_keys.size());
    }
}

std::string_view TextRows::text(std::size_t row) const
{
    if (m_column)
        return m_column->text(m_columnRows[row]);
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
