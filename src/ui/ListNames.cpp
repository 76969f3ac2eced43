/*
 * Holds a list's texts either as one character block or as table records; setting one form
 * discards the other. Reads go through name(), which cuts block texts out directly but keeps
 * decoded record texts in a cache keyed by row number. Changing the rows therefore has to clear
 * that cache.
 */
#include "ui/ListNames.h"

#include <algorithm>

namespace ui
{

void ListNames::setBlock(QString chars, std::vector<qsizetype> starts)
{
    // size() is the number of starts minus one, so even an empty list needs one entry.
    if (starts.empty())
        starts.push_back(0);
    m_records.reset();
    m_chars = std::move(chars);
    m_starts = std::move(starts);
    clearCache();
}

void ListNames::setRecords(store::IndexRows rows)
{
    m_chars.clear();
    m_chars.squeeze();
    m_starts.assign(1, 0);
    m_starts.shrink_to_fit();
    m_records = std::move(rows);
    clearCache();
}

int ListNames::size() const
{
    if (m_records)
        return static_cast<int>(m_records->size());
    return static_cast<int>(m_starts.size()) - 1;
}

QString ListNames::decode(int row) const
{
    if (row < 0 || row >= size())
        return {};
    const auto r = static_cast<std::size_t>(row);
    if (!m_records)
        return QStringView(m_chars).mid(m_starts[r], m_starts[r + 1] - m_starts[r]).toString();
    m_buffer.clear();
    if (!m_records->appendText(r, m_buffer))
        return {};
    return QString::fromUtf8(m_buffer.data(), static_cast<qsizetype>(m_buffer.size()));
}

QString ListNames::name(int row) const
{
    if (!m_records)
        return decode(row);
    if (row < 0 || row >= size())
        return {};
    // A row's text changes only when the table is read again: the cache lasts until then.
    const std::uint64_t stamp = textStamp();
    // A moved stamp voids the slots by row number alone; old texts stay until overwritten.
    if (stamp != m_cacheStamp) {
        for (Cached& c : m_cache)
            c.row = -1;
        m_cacheStamp = stamp;
    }
    // Rows 5 and 261 share slot 5, so the stored row decides whether its text can be reused.
    Cached& c = m_cache[static_cast<std::size_t>(row) % CacheSize];
    if (c.row != row) {
        c.text = decode(row);
        c.row = row;
    }
    return c.text;
}

void ListNames::erase(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, size());
    if (first >= last)
        return;
    if (m_records) {
        m_records->erase(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
    } else {
        const auto f = static_cast<std::size_t>(first), l = static_cast<std::size_t>(last);
        // With starts {0, 3, 5, 9}, erasing row 1 removes 2 characters, drops the 5 and lowers 9
        // to 7, leaving {0, 3, 7}.
        const qsizetype length = m_starts[l] - m_starts[f];
        m_chars.remove(m_starts[f], length);
        m_starts.erase(m_starts.begin() + first + 1, m_starts.begin() + last + 1);
        for (std::size_t i = f + 1; i < m_starts.size(); ++i)
            m_starts[i] -= length;
    }
    clearCache();
}

void ListNames::clearCache()
{
    for (Cached& c : m_cache) {
        c.row = -1;
        c.text.clear();
    }
    m_cacheStamp = textStamp();
}

} // namespace ui
