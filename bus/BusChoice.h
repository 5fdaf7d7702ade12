#pragma once

#include "bus/ControlSystem.h"
#include "instrument/gpib/transport/AdapterAddress.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
    gpib::transport::AdapterAddress address;
    bool operator==(const Controller& other) const {
        return gpib::transport::describe(address) == gpib::transport::describe(other.address);
    }
};

// The built-in simulated power supply at a primary address, and as many more, each
// independent, at other addresses of the same bus.
struct SimulatedSupply {
    SimulatedSupply(int first = 2, std::vector<int> more = {})
        : address(first), others(std::move(more)) {}
    int address;
    std::vector<int> others;
    bool operator==(const SimulatedSupply&) const = default;
    std::vector<int> addresses() const;
};

// "2", or "2,5,7": the addresses of the simulated supplies, as options and settings give them.
std::string addressListText(const SimulatedSupply& supplies);
// From that text: primary addresses 0 to 30, each once; nothing when the text is not so.
std::optional<SimulatedSupply> parseAddressList(std::string_view text);

using BusChoice = std::variant<DriverLibrary, Controller, SimulatedSupply, ControlSystem>;

// In words a person reads: `"++" controller on /dev/ttyUSB0 at 115200 baud`.
std::string describe(const BusChoice& choice);

} // namespace bus
