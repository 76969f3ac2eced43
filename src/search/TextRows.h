#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store
{
class TextColumn;
}

namespace search
{

// The rows of a list: one text per row (UTF-8), and for a keyed list the COMPKEY each row leads
// to. The texts lie in one block, so that a list of a million names costs a few allocations; or
// they are rows of a column of names the table keeps, not copied at all.
class TextRows
{
public:
    explicit TextRows(bool keyed = false) : m_keyed(keyed) {}

    bool keyed() const { return m_keyed; }
    std::size_t size() const { return m_column ? m_columnRows.size() : m_ends.size(); }
    bool empty() const { return size() == 0; }
    void reserve(std::size_t rows, std::size_t bytes);

    void append(std::string_view text, std::string_view key = {}); // key kept when keyed
    // The texts of those rows of the column, in the order given. An empty list without keys
    // refers to the column rather than copying them.
    void appendColumnRows(std::shared_ptr<const store::TextColumn> column,
                          std::vector<std::uint32_t> rows);
    std::string_view text(std::size_t row) const;
    // The key the row leads to; none in a list without keys.
    std::optional<std::string_view> key(std::size_t row) const;

private:
    void copyColumnRows(); // the texts referred to, into the block of their own

    bool m_keyed;
    std::shared_ptr<const store::TextColumn> m_column;
    std::vector<std::uint32_t> m_columnRows;
    std::string m_texts;
    std::vector<std::size_t> m_ends; // end of each row's text in m_texts
    std::string m_keys;
    std::vector<std::size_t> m_keyEnds;
};

} // namespace search
