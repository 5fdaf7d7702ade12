#include "bus/BusInstallation.h"

#include "bus/ControlSystemPlugin.h"
#include "bus/TransportPlugin.h"
#include "instrument/SupplyMaker.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/LibraryBackend.h"
#include "simulator/SimulatedBus.h"

#include <cstdio>
#include <filesystem>

namespace bus {
namespace {

InstalledBus& current() {
    static InstalledBus bus{DriverLibrary{}, "In use: no bus chosen yet", {}, nullptr};
    return bus;
}

void installLibrary(const DriverLibrary& library, InstalledBus& into, const Notice& notice) {
    gpib::LoadedDriver driver = gpib::loadDriverLibrary(library.path);
    if (driver.backend) {
        notice("using the GPIB driver library " + driver.description);
        into.inUse = "In use: GPIB driver library " +
                     driver.description.substr(0, driver.description.find(", results"));
    } else {
        // The program still starts: every call then fails as without a GPIB board.
        std::string reasons;
        for (const std::string& message : driver.messages) {
            notice(message);
            reasons += (reasons.empty() ? "" : "; ") + message;
        }
        std::string tried;
        for (const std::string& name : library.path.empty()
                                           ? gpib::usualDriverLibraries()
                                           : std::vector<std::string>{library.path}) {
            tried += (tried.empty() ? "" : ", ") + name;
        }
        notice("no GPIB driver library could be used (tried " + tried +
               "); run with --simulate to use the simulated power supply");
        into.inUse = library.path.empty()
                         ? "In use: no GPIB driver library found"
                         : "In use: GPIB driver library " + library.path + " (cannot be loaded)";
        into.problem = reasons.empty() ? "tried " + tried : reasons;
    }
    gpib::installBackend(driver.backend);
}

void installController(const Controller& controller, InstalledBus& into, const Notice& notice) {
    into.inUse = "In use: " + describe(controller);
    if (const auto* port = std::get_if<gpib::transport::SerialAddress>(&controller.address)) {
        std::error_code ignored;
        if (port->device.find('/') != std::string::npos &&
            !std::filesystem::exists(port->device, ignored)) {
            into.problem = "the serial device " + port->device + " does not exist";
            into.inUse += " (the device does not exist)";
            notice(into.problem + "; Connect will fail until it is plugged in");
        }
    }
    std::string missing;
    TransportPlugin* plugin = transports(missing);
    if (plugin == nullptr) {
        // Every call then fails as without a GPIB board.
        into.problem = missing;
        into.inUse += " (cannot be used without its plugin)";
        notice(missing);
        gpib::installBackend(nullptr);
        return;
    }
    // Opened at the first driver call; a controller out of reach is reported then.
    gpib::installBackend(plugin->backendFor(controller.address, notice));
}

void installControlSystem(const ControlSystem& system, InstalledBus& into, const Notice& notice) {
    into.inUse = "In use: " + describe(system);
    gpib::installBackend(nullptr); // no GPIB bus: the supplies are the control system's devices
    std::string missing;
    ControlSystemPlugin* plugin = controlSystems(missing);
    if (plugin == nullptr) {
        // The windows' Connect then says what is missing.
        into.problem = missing;
        into.inUse += " (cannot be used without its plugin)";
        notice(missing);
        return;
    }
    // The database (or the server) is asked at the first Connect; one out of reach is
    // reported then, with the control system's reason.
    instrument::setSupplyMaker(
        [plugin, system](Kelvane::CleanUp cleanUp) { return plugin->supplyOn(system, cleanUp); });
}

} // namespace

void printNotice(const std::string& line) { std::fprintf(stderr, "orvandel: %s\n", line.c_str()); }

const InstalledBus& install(const BusChoice& choice, const Notice& notice) {
    InstalledBus& bus = current();
    gpib::installBackend(nullptr); // the old one lets go of its port or connection first
    bus = InstalledBus{choice, {}, {}, nullptr};
    instrument::setSupplyMaker({}); // a bus's own supplies, unless a control system is chosen
    if (const auto* system = std::get_if<ControlSystem>(&choice)) {
        installControlSystem(*system, bus, notice);
    } else if (const auto* library = std::get_if<DriverLibrary>(&choice)) {
        installLibrary(*library, bus, notice);
    } else if (const auto* controller = std::get_if<Controller>(&choice)) {
        installController(*controller, bus, notice);
    } else {
        bus.simulated = std::make_shared<simulator::SimulatedBus>(
            std::get<SimulatedSupply>(choice).addresses());
        bus.simulated->keepTranscript(false);
        gpib::installBackend(bus.simulated);
        bus.inUse = "In use: " + describe(choice);
    }
    return bus;
}

const InstalledBus& installed() { return current(); }

} // namespace bus
