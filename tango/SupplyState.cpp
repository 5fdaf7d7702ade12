/*
 * Turns the connection, the last look at the registers and measurements, and the soft limits into
 * a control-system state and a status line. The checks run in a fixed order and the first match
 * wins: connecting, unreachable, the status register's trip bits, the fault register, the output
 * switch, then each measured value against its limit. Fault names come from the panel's status-bit
 * text, cut down to the named bits and trimmed. Driver failures reuse the panel's GPIB report
 * text, with its CR-LF line ends made plain.
 */
#include "tango/SupplyState.h"

#include "globals/GlobalValues.h"
#include "instrument/GpibReportText.h"

#include <cstdio>

namespace tango_server {
namespace {

// All bits below kStatusBitCount. Higher fault-register bits are neither named nor counted as an
// alarm.
constexpr int16_t kNamedBits = (1 << GlobalValues::kStatusBitCount) - 1;

// Drops each '\r' that comes right before a '\n', so "a\r\nb" becomes "a\nb". A lone or trailing
// '\r' is kept.
std::string plainLines(std::string text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        lines += text[i];
    }
    return lines;
}

// %.15g gives at most 15 significant digits without trailing zeros, so 12.5 shows as "12.5", not
// "12.500000".
std::string shownNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

} // namespace

StateAndStatus stateOf(bool connecting, const std::optional<Unreachable>& unreachable,
                       const SupplyLook& look, const SoftLimits& limits) {
    if (connecting) {
        return {SupplyState::Init, "Connecting to the supply."};
    }
    // The reason "configuration" is a property the device cannot use, which is FAULT. Every other
    // reason is UNKNOWN.
    if (unreachable) {
        return {unreachable->reason == "configuration" ? SupplyState::Fault : SupplyState::Unknown,
                unreachable->text};
    }
    if (!look.status) {
        return {SupplyState::Fault, "The supply gave no usable reply to \"STS?\"."};
    }
    // A trip is judged from STS?, which the fault mask does not filter, and it wins over the fault
    // register. Only the trip bits are named in the text.
    if ((*look.status & kTripBits) != 0) {
        return {SupplyState::Fault,
                "Tripped: " + faultNames(static_cast<int16_t>(*look.status & kTripBits)) +
                    "; the output is stopped (Clear or Reset)."};
    }
    if (!look.faults) {
        return {SupplyState::Fault, "The supply gave no usable reply to \"FAULT?\"."};
    }
    // Only named bits count. A fault word with nothing but higher bits set goes on to the output
    // check.
    if ((*look.faults & kNamedBits) != 0) {
        return {SupplyState::Alarm, "Fault register: " + faultNames(*look.faults)};
    }
    // A reply other than 0 or 1 is treated like no reply.
    if (!look.output || (*look.output != 0 && *look.output != 1)) {
        return {SupplyState::Fault, "The supply gave no usable reply to \"OUT?\"."};
    }
    if (*look.output == 0) {
        return {SupplyState::Off, "The output is off."};
    }
    // A missing reading or missing limit never raises an alarm, and a value equal to its limit is
    // not beyond it.
    const auto beyond = [](const std::optional<double>& value, const std::optional<double>& limit) {
        return value && limit && *value > *limit;
    };
    // Voltage is checked before current, so when both are beyond their limits only the voltage is
    // reported.
    if (beyond(look.voltage, limits.voltage)) {
        return {SupplyState::Alarm, "The output is on; the output voltage " +
                                        shownNumber(*look.voltage) + " V is beyond the limit " +
                                        shownNumber(*limits.voltage) + " V."};
    }
    if (beyond(look.current, limits.current)) {
        return {SupplyState::Alarm, "The output is on; the output current " +
                                        shownNumber(*look.current) + " A is beyond the limit " +
                                        shownNumber(*limits.current) + " A."};
    }
    return {SupplyState::On, "The output is on."};
}

Unreachable driverFailureText(const instrument::DriverFailure& failure) {
    return {"driver failure",
            "Driver failure in " + failure.call + ": " +
                plainLines(instrument::gpibReportText(failure.message, failure.status,
                                                      failure.error, failure.count))};
}

std::string faultNames(int16_t word) {
    std::string names = GlobalValues::StatusBitText(static_cast<int16_t>(word & kNamedBits));
    while (!names.empty() && names.back() == ' ') {
        names.pop_back();
    }
    return names;
}

} // namespace tango_server
