#pragma once

#include "tango/SupplyAttributes.h"

#include <optional>
#include <string>
#include <variant>

// What a written setting may be, and the number that then goes to the supply: within the
// supply's own ranges and the soft limits read from it, at its step of a thousandth (volts,
// amperes, seconds), in the panel's value text (15 significant digits, 7 for the delay, which
// the panel sends as a 32-bit float). No ORB here.
namespace tango_server {

inline constexpr double kResolution = 0.001;
// The largest values those texts carry at that step.
inline constexpr double kLargestSetting = 999999999999.999;
inline constexpr double kLongestDelay = 9999.999;
// Every reportable condition of the fault mask: bits 0 to 12.
inline constexpr int kLargestMaskWord = 0x1FFF;

// The soft limits as last read from the supply (at connection, after Reset or Clear, after a
// limit was written); nothing before the first read.
struct SoftLimits {
    std::optional<double> voltage; // VMAX?
    std::optional<double> current; // IMAX?
};

struct SettingRange {
    double min;
    double max;
};

// The range of a number or word setting; nothing for switches, the foldback choice and what
// cannot be written.
std::optional<SettingRange> rangeOf(Quantity quantity, const SoftLimits& limits);

struct Refusal {
    std::string text;
};

// The value to send for `value` written to `quantity` (rounded to the supply's step), or why
// it is refused (not a number, infinite, outside the range): then nothing is sent.
std::variant<double, Refusal> settingToSend(Quantity quantity, double value,
                                            const SoftLimits& limits);

} // namespace tango_server
