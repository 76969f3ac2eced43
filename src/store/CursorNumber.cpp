// A walk's read of a number straight from a live record's bytes.
#include "Cursor.h"

#include "Table.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace store
{

namespace
{
// Up to this many digits the digits are a whole number a double holds exactly, and so is the
// power of ten that places the point: their quotient is the decimal rounded once, as a full
// parse of the text rounds it.
constexpr std::size_t MostDigits = 15;
constexpr std::array<double, MostDigits + 1> PowersOfTen = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Blanks, a sign, digits with at most one point, blanks: the value, or false for anything else
// (and for more digits than MostDigits), which the full read decodes or calls bad.
bool plainNumber(std::string_view bytes, double& out)
{
    std::size_t b = 0, e = bytes.size();
    while (b < e && bytes[b] == ' ')
        ++b;
    while (e > b && bytes[e - 1] == ' ')
        --e;
    bool negative = false;
    if (b < e && (bytes[b] == '-' || bytes[b] == '+')) {
        negative = bytes[b] == '-';
        ++b;
    }
    std::uint64_t digits = 0;
    std::size_t count = 0, decimals = 0;
    bool point = false;
    for (; b < e; ++b) {
        const char c = bytes[b];
        if (c >= '0' && c <= '9') {
            if (++count > MostDigits)
                return false;
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            decimals += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (count == 0)
        return false;
    double v = static_cast<double>(digits);
    if (decimals > 0)
        v /= PowersOfTen[decimals];
    out = negative ? -v : v;
    return true;
}
} // namespace

bool Cursor::number(std::size_t field, double& out) const
{
    if (!m_table || m_editMode != EditMode::None || !isCurrentReadable())
        return false;
    const TableData& t = *m_table;
    const auto& fields = t.layout().fields;
    if (field >= fields.size())
        return false;
    const FieldLayout& f = fields[field];
    if (f.type != FieldType::Numeric || !f.unusable.empty()) // a memo is typed Character
        return false;
    if (!plainNumber(t.fieldBytes(m_record, static_cast<int>(field)), out))
        return false;
    noteRead(f);
    return true;
}

} // namespace store
