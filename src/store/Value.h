#pragma once

#include <string>
#include <variant>

namespace store
{

// A field's value as it crosses the engine's API: null, text (UTF-8) or a number.
class Value
{
public:
    Value() = default;
    Value(std::string text) : m_v(std::move(text)) {}
    Value(const char* text) : m_v(std::string(text)) {}
    Value(double number) : m_v(number) {}
    Value(int number) : m_v(static_cast<double>(number)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }
    bool isText() const { return std::holds_alternative<std::string>(m_v); }
    bool isNumber() const { return std::holds_alternative<double>(m_v); }

    // Only valid for the matching kind; anything else raises StoreError.
    const std::string& text() const;
    double number() const;

    // Text for display: null gives "", a number is written in plain decimal.
    std::string toText() const;

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, std::string, double> m_v;
};

// Plain decimal without trailing zeros: 3, 2.5, -0.125.
std::string formatNumber(double number);

} // namespace store
