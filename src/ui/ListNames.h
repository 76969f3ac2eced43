#pragma once

#include "store/IndexRows.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui
{

// The texts of a list's rows: either one block of characters (row r is chars[starts[r],
// starts[r + 1])), or the records of a table's index (store::IndexRows), each read and decoded
// when it is asked for and kept in a small cache, so that a list of a million names holds four
// bytes a row and decodes the rows it shows.
class ListNames
{
public:
    void setBlock(QString chars, std::vector<qsizetype> starts);
    void setRecords(store::IndexRows rows);

    int size() const;
    // The row's text; empty for a record that is gone (see lostRecords()).
    QString name(int row) const;
    void erase(int first, int last);

    bool fromTable() const { return m_records.has_value(); }
    // The records the rows stand for; nullptr for rows given as texts.
    const store::IndexRows* records() const { return m_records ? &*m_records : nullptr; }
    // Rows of a table none of whose records is gone: they stand in its index's order.
    bool inIndexOrder() const { return m_records && !m_records->lostRecords(); }
    // Whether a row's record was changed or removed by another program since the rows were
    // taken: what the row shows is then no longer what the table holds.
    bool lostRecords() const { return m_records && m_records->lostRecords(); }
    // A number that moves whenever a row's text may have changed.
    std::uint64_t textStamp() const { return m_records ? m_records->textStamp() : 0; }

private:
    QString decode(int row) const;
    void clearCache();

    QString m_chars;
    std::vector<qsizetype> m_starts{0};
    std::optional<store::IndexRows> m_records;
    struct Cached {
        int row = -1;
        QString text;
    };
    static constexpr std::size_t CacheSize = 256;
    mutable std::array<Cached, CacheSize> m_cache;
    mutable std::uint64_t m_cacheStamp = 0;
    mutable std::string m_buffer; // one buffer for every record read
};

} // namespace ui
