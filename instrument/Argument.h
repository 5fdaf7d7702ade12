#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The argument of a value member: a 16-bit integer, a 32-bit or 64-bit float, or text that
// reads as a number.
class Argument {
public:
    Argument(int value) : value_(value) {}
    Argument(float value) : value_(value) {}
    Argument(double value) : value_(value) {}
    Argument(std::string_view text) : value_(std::string(text)) {}
    Argument(const char* text) : value_(std::string(text)) {}
    Argument(const std::string& text) : value_(text) {}

    enum class Range { Float64, Int16 };

    // The value text written after the command's prefix, or nothing when the argument is not
    // a number or lies outside the range of the member's values.
    std::optional<std::string> valueText(Range range) const;

private:
    std::variant<int, float, double, std::string> value_;
};
