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
// to. The texts lie in a few blocks, so that a list of a million names costs a few allocations;
// a block made elsewhere (Locate Band's threads) is taken over as it stands.
class TextRows
{
public:
    explicit TextRows(bool keyed = false) : m_keyed(keyed) {}

    bool keyed() const { return m_keyed; }
    std::size_t size() const { return m_rows; }
    bool empty() const { return size() == 0; }
    void reserve(std::size_t rows, std::size_t bytes);

    void append(std::string_view text, std::string_view key = {}); // key kept when keyed
    // The rows of a block of texts (row i ends at ends[i]) but the empty ones, taken over, after
    // those there are; for a list without keys.
    void appendBlock(std::string texts, std::vector<std::uint32_t> ends);
    std::string_view text(std::size_t row) const;
    // The key the row leads to; none in a list without keys.
    std::optional<std::string_view> key(std::size_t row) const;

private:
    struct Block {
        std::string texts;
        std::vector<std::uint32_t> ends; // end of each row's text in texts
        std::size_t firstRow = 0;
    };
    Block& lastBlock(std::size_t more); // the block the next row's text of that size joins

    bool m_keyed;
    std::vector<Block> m_blocks;
    std::size_t m_rows = 0;
    std::string m_keys;
    std::vector<std::size_t> m_keyEnds;
};

} // namespace search
