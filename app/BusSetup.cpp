/*
 * Picks and installs the bus for one run. A bus named by a command-line option is installed for
 * this run only; otherwise the choice kept in the settings is read, and when there is none a
 * default DriverLibrary is installed. A kept choice that cannot be read is reported on the console
 * and then treated as absent.
 */
#include "app/BusSetup.h"

#include "bus/KeptChoice.h"

#include <QSettings>

namespace {

// The order of the tests sets precedence: --simulate first, then a control system, then an
// adapter, then a library path. parseCommandLine already refuses most of these pairs together.
std::optional<bus::BusChoice> namedOnTheCommandLine(const CommandLine& commandLine) {
    if (commandLine.simulate) {
        return bus::SimulatedSupply{commandLine.simulatedAddress,
                                    commandLine.moreSimulatedAddresses};
    }
    if (commandLine.controlSystem) {
        return *commandLine.controlSystem;
    }
    if (commandLine.adapter) {
        return bus::Controller{*commandLine.adapter};
    }
    if (!commandLine.gpibLibrary.isEmpty()) {
        return bus::DriverLibrary{commandLine.gpibLibrary.toStdString()};
    }
    return std::nullopt;
}

} // namespace

const bus::InstalledBus& installBus(const CommandLine& commandLine) {
    // An option wins for this run and leaves the kept choice as it is.
    if (const auto named = namedOnTheCommandLine(commandLine)) {
        return bus::install(*named);
    }
    QSettings settings;
    std::string malformed;
    const std::optional<bus::BusChoice> kept = bus::readKeptChoice(settings, malformed);
    // A non-empty `malformed` means the stored choice was present but unreadable, so the user is
    // told where to choose again.
    if (!malformed.empty()) {
        bus::printNotice(malformed + "; the kept bus choice is ignored (choose one in Bus > "
                                     "Choose Bus...)");
    }
    return bus::install(kept.value_or(bus::DriverLibrary{}));
}
