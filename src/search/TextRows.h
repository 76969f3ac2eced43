#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace search
{

// The rows of a list: one text per row (UTF-8), and for a keyed list the COMPKEY each row leads
// to. The texts lie in one block, so that a list of a million names costs a few allocations.
class TextRows
{
public:
    explicit TextRows(bool keyed = false) : m_keyed(keyed) {}

    bool keyed() const { return m_keyed; }
    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return size() == 0; }
    void reserve(std::size_t rows, std::size_t bytes);

    void append(std::string_view text, std::string_view key = {}); // key kept when keyed
    // Rows of a block of texts (row i ends at ends[i]), those not empty, with no keys.
    void appendRows(std::string_view texts, std::span<const std::uint32_t> ends);
    std::string_view text(std::size_t row) const;
    // The key the row leads to; none in a list without keys.
    std::optional<std::string_view> key(std::size_t row) const;

private:
    bool m_keyed;
    std::string m_texts;
    std::vector<std::size_t> m_ends; // end of each row's text in m_texts
    std::string m_keys;
    std::vector<std::size_t> m_keyEnds;
};

} // namespace search
