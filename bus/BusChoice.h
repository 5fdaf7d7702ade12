#pragma once

#include "instrument/gpib/plusplus/AdapterAddress.h"

#include <string>
#include <variant>

// Which bus the program talks to, as a value: from a command-line option, from the kept
// settings, or from the Bus dialog.
namespace bus {

// A GPIB board through its driver library: exactly `path`, or (empty) the usual libraries.
struct DriverLibrary {
    std::string path;
    bool operator==(const DriverLibrary&) const = default;
};

// A "++" GPIB controller on a serial port or the network.
struct Controller {
    gpib::plusplus::AdapterAddress address;
    bool operator==(const Controller& other) const {
        return gpib::plusplus::describe(address) == gpib::plusplus::describe(other.address);
    }
};

// The built-in simulated power supply at a primary address.
struct SimulatedSupply {
    int address = 2;
    bool operator==(const SimulatedSupply&) const = default;
};

using BusChoice = std::variant<DriverLibrary, Controller, SimulatedSupply>;

// In words a person reads: `"++" controller on /dev/ttyUSB0 at 115200 baud`.
std::string describe(const BusChoice& choice);

} // namespace bus
