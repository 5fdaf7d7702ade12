#pragma once

#include <optional>
#include <string>
#include <string_view>

// The number texts of the instrument's command language.
namespace instrument {

// Reads a plain decimal number: optional blanks, tabs and line ends around it, an optional
// sign, digits with an optional "." and an optional exponent. Anything else (hex, "inf",
// "nan", grouping, a value beyond a 64-bit float) is not a number.
std::optional<double> readDecimal(std::string_view text);

// The value text of a set command: the first character is the sign position (a blank for
// zero and positive values), then plain decimal digits with "." and no exponent, at most
// `significantDigits` significant digits, no trailing zeros, and "0" before the point below 1.
// Returns nothing for a value that is not finite.
std::optional<std::string> valueText(double value, int significantDigits);
std::optional<std::string> valueText(float value);
std::string valueText(int value);

inline constexpr int kDoubleDigits = 15;
inline constexpr int kFloatDigits = 7;

} // namespace instrument
