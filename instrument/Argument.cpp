#include "instrument/Argument.h"

#include "instrument/DecimalText.h"

namespace {

constexpr double kInt16Min = -32768.0;
constexpr double kInt16Max = 32767.0;

bool fits(double value, Argument::Range range) {
    return range == Argument::Range::Float64 || (value >= kInt16Min && value <= kInt16Max);
}

} // namespace

std::optional<std::string> Argument::valueText(Range range) const {
    if (const int* whole = std::get_if<int>(&value_)) {
        if (!fits(*whole, range)) {
            return std::nullopt;
        }
        return instrument::valueText(*whole);
    }
    if (const float* single = std::get_if<float>(&value_)) {
        if (!fits(static_cast<double>(*single), range)) {
            return std::nullopt;
        }
        return instrument::valueText(*single);
    }
    // A 64-bit float and a number read from text both carry 15 significant digits.
    const std::optional<double> number =
        std::holds_alternative<double>(value_)
            ? std::optional(std::get<double>(value_))
            : instrument::readDecimal(std::get<std::string>(value_));
    if (!number || !fits(*number, range)) {
        return std::nullopt;
    }
    return instrument::valueText(*number, instrument::kDoubleDigits);
}
