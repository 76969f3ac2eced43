/*
 * Turns the start of a text into a double. leadingNumber drops the blanks first and then chooses
 * by prefix: radixNumber for &H and &O, decimalNumber for the rest. Text without usable digits
 * ends as 0 rather than as an error, so a caller cannot tell it from a typed zero.
 */
#include "ui/LeadingNumber.h"

#include <QString>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace
{

bool isSkipped(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexDigit(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Builds the value digit by digit until one does not belong to the radix: "1F" in radix 16 gives 1
// * 16 + 15 = 31, and "178" in radix 8 stops at the 8 and gives 15. With no digit at all the
// result is 0.
double radixNumber(std::string_view digits, int radix)
{
    double value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0 || d >= radix)
            break;
        value = value * radix + d;
    }
    return value;
}

double decimalNumber(std::string_view s)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::string intDigits, fracDigits;
    while (i < s.size() && isDigit(s[i]))
        intDigits += s[i++];
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            fracDigits += s[i++];
    }
    if (intDigits.empty() && fracDigits.empty())
        return 0;

    // The exponent only counts when a digit follows its letter and sign; its size is clamped, as
    // anything past a few hundred already overflows or vanishes.
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            expNegative = s[j] == '-';
            ++j;
        }
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) {
                // Digits past the limit are still consumed but no longer counted, so the exponent
                // stays below 10,000,000,000 and cannot overflow 64 bits.
                if (exponent < 1'000'000'000)
                    exponent = exponent * 10 + (s[j] - '0');
                ++j;
            }
            if (expNegative)
                exponent = -exponent;
        }
    }

    const auto firstNonZero = intDigits.find_first_not_of('0');
    // from_chars accepts no leading plus, so the sign is kept apart and the number is rebuilt
    // without it; ".5" becomes "0.5e0".
    const std::string text = (intDigits.empty() ? std::string("0") : intDigits) + "." +
                             (fracDigits.empty() ? std::string("0") : fracDigits) + "e" +
                             std::to_string(exponent);
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    (void)end;
    // from_chars leaves value untouched when out of range, so the result is chosen here. "1e400"
    // has order 1, and 1 + 400 is positive: infinity. "0.001e-400" has order -2, and -2 - 400 is
    // negative: 0.
    if (error == std::errc::result_out_of_range) {
        // Tell an overflow from an underflow by the order of the first significant digit.
        std::int64_t order = 0;
        if (firstNonZero != std::string::npos) {
            order = static_cast<std::int64_t>(intDigits.size() - firstNonZero);
        } else {
            const auto fracNonZero = fracDigits.find_first_not_of('0');
            if (fracNonZero == std::string::npos)
                return 0;
            order = -static_cast<std::int64_t>(fracNonZero);
        }
        value = order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc()) {
        return 0;
    }
    if (value == 0)
        return 0; // no negative zero
    return negative ? -value : value;
}

} // namespace

namespace ui
{

double leadingNumber(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (!isSkipped(c))
            s += c;
    // The prefix counts only at the very start: "-&H10" goes to decimalNumber, which finds no
    // digit after the sign and gives 0.
    if (s.size() >= 2 && s[0] == '&') {
        const std::string_view digits = std::string_view(s).substr(2);
        if (s[1] == 'H' || s[1] == 'h')
            return radixNumber(digits, 16);
        if (s[1] == 'O' || s[1] == 'o')
            return radixNumber(digits, 8);
    }
    return decimalNumber(s);
}

double leadingNumber(const QString& text)
{
    return leadingNumber(text.toStdString());
}

} // namespace ui
