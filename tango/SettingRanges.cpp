#include "tango/SettingRanges.h"

#include <cmath>
#include <cstdio>

namespace tango_server {
namespace {

std::string shown(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

} // namespace

std::optional<SettingRange> rangeOf(Quantity quantity, const SoftLimits& limits) {
    switch (quantity) {
    case Quantity::Voltage: return SettingRange{0, limits.voltage.value_or(kLargestSetting)};
    case Quantity::Current: return SettingRange{0, limits.current.value_or(kLargestSetting)};
    case Quantity::VoltageLimit:
    case Quantity::CurrentLimit:
    case Quantity::OverVoltage: return SettingRange{0, kLargestSetting};
    case Quantity::Delay: return SettingRange{0, kLongestDelay};
    case Quantity::FaultMask: return SettingRange{0, kLargestMaskWord};
    default: return std::nullopt;
    }
}

std::variant<double, Refusal> settingToSend(Quantity quantity, double value,
                                            const SoftLimits& limits) {
    const std::string name(shapeOf(quantity).name);
    if (!std::isfinite(value)) {
        return Refusal{name + " takes a finite number, not " + shown(value) + "; nothing sent"};
    }
    const std::optional<SettingRange> range = rangeOf(quantity, limits);
    if (range && (value < range->min || value > range->max)) {
        return Refusal{name + " takes " + shown(range->min) + " to " + shown(range->max) +
                       ", not " + shown(value) + "; nothing sent"};
    }
    if (shapeOf(quantity).kind != Kind::Number) {
        return value;
    }
    const double stepped = std::round(value / kResolution) * kResolution;
    return stepped == 0 ? 0.0 : stepped; // never a "-0"
}

} // namespace tango_server
