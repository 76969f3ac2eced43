/*
 * Builds the bytes of dBASE tables in memory, so that tests can change a header value, a field or
 * a record before writing them out. The helper functions return small filled tables; a test alters
 * their fields, records or flags and then calls bytes(), which lays out header, field descriptions
 * and records from the values as they stand. Nothing is checked for consistency, so contradictions
 * reach the bytes.
 */
#pragma once

// Tables written byte by byte for the damaged-file tests.

#include "store/Schema.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace damaged
{

using store::FieldDef;
using store::FieldType;

// A table written byte by byte, as another dBASE program (or damage) leaves it.
struct RawTable {
    std::vector<FieldDef> fields;
    std::vector<std::vector<QByteArray>> records; // field values, padded here
    std::vector<char> flags;                      // per record; ' ' when missing
    char version = 0x03;
    char language = 0x03;
    // Setting it makes the header claim more or fewer records than follow.
    int count = -1; // the header's record count; -1: the records written

    static RawTable of(std::string_view table)
    {
        // The table must be one that the schema knows.
        return {store::schema::findTable(table)->fields, {}, {}};
    }
    int recordLength() const
    {
        // Starts at 1 for the deletion flag in front of the fields.
        int n = 1;
        for (const auto& f : fields)
            n += f.width;
        return n;
    }
    QByteArray bytes() const
    {
        // The final 1 is the 0x0D end mark. Three fields give 32 + 96 + 1 = 129.
        const int hl = 32 + 32 * int(fields.size()) + 1;
        QByteArray h(32, '\0');
        h[0] = version;
        h[1] = char(125);
        h[2] = 6;
        h[3] = 1;
        const quint32 n = count >= 0 ? quint32(count) : quint32(records.size());
        // Lowest byte first: 300 is stored as 0x2C, 0x01, 0, 0.
        for (int i = 0; i < 4; ++i)
            h[4 + i] = char((n >> (8 * i)) & 0xFF);
        h[8] = char(hl & 0xFF);
        h[9] = char(hl >> 8);
        h[10] = char(recordLength() & 0xFF);
        h[11] = char(recordLength() >> 8);
        h[29] = language;
        for (const auto& f : fields) {
            QByteArray d(32, '\0');
            // At most ten bytes are copied, so the eleventh stays zero and ends the name.
            std::memcpy(d.data(), f.name.data(), std::min<std::size_t>(f.name.size(), 10));
            d[11] = char(f.type);
            d[16] = char(f.width);
            d[17] = char(f.decimals);
            h += d;
        }
        h += char(0x0D);
        for (std::size_t r = 0; r < records.size(); ++r) {
            h += r < flags.size() ? flags[r] : ' ';
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const QByteArray v = i < records[r].size() ? records[r][i] : QByteArray();
                // Justifying pads but does not cut: a value wider than its field shifts the bytes
                // after it.
                h += fields[i].type == FieldType::Numeric ? v.rightJustified(fields[i].width, ' ')
                                                          : v.leftJustified(fields[i].width, ' ');
            }
        }
        return h + char(0x1A);
    }
};

// Names run against the keys: for n = 10, key 0000000000 is "Band 10". Beyond ten records, keys
// repeat.
inline RawTable bands(int n = 10)
{
    RawTable t = RawTable::of(store::schema::Bands);
    for (int i = 0; i < n; ++i)
        t.records.push_back(
            {QByteArray("000000000") + char('0' + i % 10), "Band " + QByteArray::number(n - i)});
    return t;
}

inline RawTable comps(const QByteArray& year = "1999")
{
    RawTable t = RawTable::of(store::schema::Comps);
    t.records = {{"C1", "First", "", "CD", "12", "3", year},
                 {"C2", "Second", "", "CD", "9", "2", "2001"}};
    return t;
}

inline RawTable items(const QByteArray& when, int width = 5, int decimals = 1)
{
    RawTable t;
    t.fields = {{"NAME", FieldType::Character, 8, 0},
                {"QTY", FieldType::Numeric, width, decimals},
                {"WHEN", FieldType::Date, 8, 0}};
    t.records = {{"Alpha", "1.5", when}, {"Bravo", "", "20240229"}};
    return t;
}

// The pointer is valid until the fields vector is resized; null means no such field.
inline FieldDef* fieldOf(RawTable& t, std::string_view name)
{
    for (auto& f : t.fields)
        if (store::sameName(f.name, name))
            return &f;
    return nullptr;
}

} // namespace damaged
