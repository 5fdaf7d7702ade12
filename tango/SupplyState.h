#pragma once

#include "instrument/DriverFailure.h"
#include "tango/SettingRanges.h"

#include <cstdint>
#include <optional>
#include <string>

// What the device says of its supply: the control system's state and the status line, from
// the connection and the last look at the output switch and the fault register. No ORB here.
namespace tango_server {

enum class SupplyState { On, Off, Alarm, Fault, Init, Unknown };

// Why the device cannot reach its supply, in the words the panel uses.
struct Unreachable {
    std::string reason; // "driver failure", "not connected", "bus busy", "configuration"
    std::string text;   // one or more lines
};

struct SupplyLook {
    std::optional<int16_t> output;   // OUT?: 1 on, 0 off; nothing without a usable reply
    std::optional<int16_t> faults;   // FAULT?: the conditions the mask lets through
    std::optional<int16_t> status;   // STS?: what the supply does now, whatever the mask
    std::optional<double> voltage{}; // VOUT?
    std::optional<double> current{}; // IOUT?
};

// The status register's conditions that stop the output: over-voltage, over-temperature,
// shutdown, foldback, AC fail, output fail, sense protection.
inline constexpr int16_t kTripBits =
    (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6) | (1 << 10) | (1 << 11) | (1 << 12);

struct StateAndStatus {
    SupplyState state;
    std::string status;
};

// Connecting: INIT. A property it cannot use: FAULT with the reason; a supply that does not
// answer (no instrument at the address, a driver failure): UNKNOWN with the reason. Otherwise a
// protection that tripped
// (in the status register, masked or not): FAULT, naming it; a reported fault bit: ALARM; the
// output on: ON (ALARM while the output is beyond a soft limit, its alarm level), off: OFF; an
// unusable reply to any of the three registers' queries: FAULT, saying which.
StateAndStatus stateOf(bool connecting, const std::optional<Unreachable>& unreachable,
                       const SupplyLook& look, const SoftLimits& limits = {});

// A failed driver call as the panel's report box shows it, with plain line ends.
Unreachable driverFailureText(const instrument::DriverFailure& failure);

// The names of the set fault bits, as the panel's register display shows them, without the
// trailing blank.
std::string faultNames(int16_t word);

} // namespace tango_server
