#pragma once

#include "bus/BusChoice.h"

#include <functional>
#include <memory>
#include <string>

namespace simulator {
class SimulatedBus;
}

namespace bus {

struct InstalledBus {
    BusChoice choice;
    std::string inUse;   // "In use: ..." for the Bus menu
    std::string problem; // why it cannot be used as it stands (empty: none known yet)
    std::shared_ptr<simulator::SimulatedBus> simulated; // the simulated bus, when that is the one
};

// Where the lines about the bus go (standard error, "orvandel: " first).
using Notice = std::function<void(const std::string&)>;
void printNotice(const std::string& line);

// Releases the bus in use (a serial port or a connection it held is closed), then installs
// `choice` as its command-line option does, with the same lines on standard error. A bus
// that cannot be used is installed all the same: every call then fails as its option's does.
const InstalledBus& install(const BusChoice& choice, const Notice& notice = printNotice);
// What install() last installed; before any, the usual driver libraries, not yet loaded.
const InstalledBus& installed();

} // namespace bus
