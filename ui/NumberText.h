#pragma once

#include <QString>

#include <optional>

// Numbers as the operator types and reads them in text boxes.
namespace ui {

// The numeric test: a number in the operator's locale or in the plain "." form, with blanks
// around it, a sign, a decimal point and an exponent allowed; no digit grouping, no hex, no
// "inf" or "nan", nothing beyond a 64-bit float. Empty text is not numeric.
std::optional<double> numericValue(const QString& text);

// The shortest general decimal form, at most 15 significant digits: 12.000 shows as 12.
// No value (the instrument gave no usable reply) shows as empty text.
QString shownNumber(std::optional<double> value);

} // namespace ui
