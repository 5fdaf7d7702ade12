#include "instrument/DecimalText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace instrument {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Digits, at most one point, and an exponent with its own optional sign: the only texts
// handed to from_chars, which would otherwise also take "inf", "nan" and the like.
bool isPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            digits = true;
        }
    }
    if (!digits) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t exponentStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        if (i == exponentStart) {
            return false;
        }
    }
    return i == text.size();
}

// Whether the text is a finite value of the type (from_chars refuses what lies beyond it).
template <typename Number> bool readsBackAs(std::string_view text) {
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && std::isfinite(value);
}

template <typename Number>
std::optional<std::string> plainDecimal(Number value, int significantDigits) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    if (value == 0) {
        return std::string(" 0");
    }
    // The scientific form gives the decimal exponent after rounding to the wanted digits;
    // the fixed form then writes the same digits without an exponent.
    std::array<char, 64> scientific{};
    const auto sci = std::to_chars(scientific.data(), scientific.data() + scientific.size(), value,
                                   std::chars_format::scientific, significantDigits - 1);
    const std::string_view sciText(scientific.data(),
                                   static_cast<std::size_t>(sci.ptr - scientific.data()));
    int exponent = 0;
    const std::string_view exponentText = sciText.substr(sciText.find('e') + 1);
    const char* exponentBegin = exponentText.data() + (exponentText.front() == '+' ? 1 : 0);
    std::from_chars(exponentBegin, exponentText.data() + exponentText.size(), exponent);

    std::string digits;
    if (exponent >= significantDigits - 1) {
        // A whole number with more digits than the type carries: its significant digits,
        // then zeros in place of the digits the type does not hold.
        std::string mantissa(sciText.substr(0, sciText.find('e')));
        mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
        const std::size_t sign = mantissa.front() == '-' ? 1 : 0;
        mantissa.resize(sign + static_cast<std::size_t>(exponent) + 1, '0');
        digits = mantissa;
        if (!readsBackAs<Number>(digits)) {
            // Rounded up beyond the type's largest value: the value's own digits, cut.
            std::array<char, 400> whole{};
            const auto exact = std::to_chars(whole.data(), whole.data() + whole.size(), value,
                                             std::chars_format::fixed, 0);
            digits.assign(whole.data(), exact.ptr);
            std::fill(digits.begin() + static_cast<std::ptrdiff_t>(sign) + significantDigits,
                      digits.end(), '0');
        }
    } else {
        const int decimals = significantDigits - 1 - exponent;
        std::array<char, 400> fixed{}; // wide enough for every finite double in plain decimal
        const auto fix = std::to_chars(fixed.data(), fixed.data() + fixed.size(), value,
                                       std::chars_format::fixed, decimals);
        digits.assign(fixed.data(), fix.ptr);
        if (digits.find('.') != std::string::npos) {
            digits.erase(digits.find_last_not_of('0') + 1);
            if (digits.back() == '.') {
                digits.pop_back();
            }
        }
    }
    if (digits == "-0" || digits == "0") {
        return std::string(" 0");
    }
    return digits.front() == '-' ? digits : " " + digits;
}

} // namespace

std::optional<double> readDecimal(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!isPlainDecimal(text)) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::string> valueText(double value, int significantDigits) {
    return plainDecimal(value, significantDigits);
}

std::optional<std::string> valueText(float value) { return plainDecimal(value, kFloatDigits); }

std::string valueText(int value) {
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    const std::string text(digits.data(), result.ptr);
    return value < 0 ? text : " " + text;
}

} // namespace instrument
