#pragma once

#include "instrument/DriverFailure.h"

#include <cstdint>
#include <optional>
#include <string>

// What the device says of its supply: the control system's state and the status line, from
// the connection and the last look at the output switch and the fault register. No ORB here.
namespace tango_server {

enum class SupplyState { On, Off, Alarm, Fault, Init };

// Why the device cannot reach its supply, in the words the panel uses.
struct Unreachable {
    std::string reason; // "driver failure", "not connected", "bus busy", "configuration"
    std::string text;   // one or more lines
};

struct SupplyLook {
    std::optional<int16_t> output; // OUT?: 1 on, 0 off; nothing without a usable reply
    std::optional<int16_t> faults; // FAULT?
};

struct StateAndStatus {
    SupplyState state;
    std::string status;
};

// Connecting: INIT. Unreachable: FAULT with the reason. Otherwise a set fault bit: ALARM;
// the output on: ON, off: OFF; an unusable reply to either query: FAULT, saying which.
StateAndStatus stateOf(bool connecting, const std::optional<Unreachable>& unreachable,
                       const SupplyLook& look);

// A failed driver call as the panel's report box shows it, with plain line ends.
Unreachable driverFailureText(const instrument::DriverFailure& failure);

// The names of the set fault bits, as the panel's register display shows them, without the
// trailing blank.
std::string faultNames(int16_t word);

} // namespace tango_server
