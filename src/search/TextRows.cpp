/*
 * Keeps row texts end to end in large strings and remembers only where each row ends, so a row's
 * text is the stretch between two neighbouring ends. Rows come one at a time or as a ready block.
 * Each block notes the number of its first row, which lets a lookup pick the block by binary
 * search. Keys lie apart, in one string with ends of its own.
 */
#include "search/TextRows.h"

#include <algorithm>
#include <limits>

namespace search
{

void TextRows::reserve(std::size_t rows, std::size_t bytes)
{
    Block& b = lastBlock(0);
    b.ends.reserve(b.ends.size() + rows);
    b.texts.reserve(b.texts.size() + bytes);
}

TextRows::Block& TextRows::lastBlock(std::size_t more)
{
    // Ends count in 32 bits: a block that would outgrow them is followed by a new one.
    if (m_blocks.empty() ||
        m_blocks.back().texts.size() + more > std::numeric_limits<std::uint32_t>::max()) {
        Block& b = m_blocks.emplace_back();
        b.firstRow = m_rows;
        return b;
    }
    return m_blocks.back();
}

void TextRows::append(std::string_view text, std::string_view key)
{
    Block& b = lastBlock(text.size());
    b.texts.append(text);
    b.ends.push_back(static_cast<std::uint32_t>(b.texts.size()));
    ++m_rows;
    if (m_keyed) {
        m_keys.append(key);
        m_keyEnds.push_back(m_keys.size());
    }
}

void TextRows::appendBlock(std::string texts, std::vector<std::uint32_t> ends)
{
    std::erase_if(ends, [previous = std::uint32_t{0}](std::uint32_t end) mutable {
        const bool empty = end == previous;
        previous = end;
        return empty;
    });
    if (ends.empty())
        return;
    // A block without rows, as reserve can leave it, goes first: it would share its first row
    // number with the new block.
    if (!m_blocks.empty() && m_blocks.back().ends.empty())
        m_blocks.pop_back();
    Block& b = m_blocks.emplace_back();
    b.texts = std::move(texts);
    b.ends = std::move(ends);
    b.firstRow = m_rows;
    m_rows += b.ends.size();
}

std::string_view TextRows::text(std::size_t row) const
{
    // The row must be below size(). With blocks that start at rows 0 and 5, row 7 falls in the
    // second and is row 2 there.
    auto b = m_blocks.begin();
    if (m_blocks.size() > 1)
        b = std::prev(
            std::upper_bound(m_blocks.begin(), m_blocks.end(), row,
                             [](std::size_t r, const Block& block) { return r < block.firstRow; }));
    const std::size_t i = row - b->firstRow;
    const std::uint32_t begin = i == 0 ? 0 : b->ends[i - 1];
    return std::string_view(b->texts).substr(begin, b->ends[i] - begin);
}

std::optional<std::string_view> TextRows::key(std::size_t row) const
{
    if (!m_keyed)
        return std::nullopt;
    const std::size_t begin = row == 0 ? 0 : m_keyEnds[row - 1];
    return std::string_view(m_keys).substr(begin, m_keyEnds[row] - begin);
}

} // namespace search
