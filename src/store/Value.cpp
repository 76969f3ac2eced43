/*
 * Hands out a Value strictly as its own kind, raising StoreError on a mismatch, or as display
 * text, with numbers going through formatNumber.
 */
#include "Value.h"

#include "StoreError.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace store
{

const std::string& Value::text() const
{
    if (!isText())
        throw StoreError("The value is not text.");
    return std::get<std::string>(m_v);
}

double Value::number() const
{
    if (!isNumber())
        throw StoreError("The value is not a number.");
    return std::get<double>(m_v);
}

std::string Value::toText() const
{
    if (isText())
        return std::get<std::string>(m_v);
    if (isNumber())
        return formatNumber(std::get<double>(m_v));
    return {};
}

std::string formatNumber(double number)
{
    if (std::isnan(number) || std::isinf(number))
        return std::isnan(number) ? "NaN" : (number > 0 ? "Infinity" : "-Infinity");
    // The bound also keeps the cast inside the range of long long.
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return std::to_string(static_cast<long long>(number)); // exact; -0 shows as "0"
    char buf[64];
    // Stops at the fewest significant digits that read back as the same double: 2.5 gives "2" at
    // precision 1, then "2.5" at 2. Seventeen digits are enough for any double.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, number);
        if (std::strtod(buf, nullptr) == number)
            break;
    }
    return buf;
}

} // namespace store
