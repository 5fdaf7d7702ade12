#include "app/BusSetup.h"

#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/LibraryBackend.h"
#include "instrument/gpib/plusplus/ControllerConnection.h"
#include "simulator/SimulatedBus.h"

#include <cstdio>
#include <memory>

std::shared_ptr<simulator::SimulatedBus> installBus(const CommandLine& commandLine) {
    if (commandLine.simulate) {
        auto bus = std::make_shared<simulator::SimulatedBus>(commandLine.simulatedAddress);
        bus->keepTranscript(false);
        gpib::installBackend(bus);
        return bus;
    }
    if (commandLine.adapter) {
        // Opened at the first driver call; a controller out of reach is reported then.
        gpib::installBackend(gpib::plusplus::controllerBackend(*commandLine.adapter));
        return nullptr;
    }
    gpib::LoadedDriver driver = gpib::loadDriverLibrary(commandLine.gpibLibrary.toStdString());
    if (driver.backend) {
        std::fprintf(stderr, "orvandel: using the GPIB driver library %s\n",
                     driver.description.c_str());
    } else {
        // The program still starts: every call then fails as without a GPIB board.
        for (const std::string& message : driver.messages) {
            std::fprintf(stderr, "orvandel: %s\n", message.c_str());
        }
        std::string tried;
        for (const std::string& name :
             commandLine.gpibLibrary.isEmpty()
                 ? gpib::usualDriverLibraries()
                 : std::vector<std::string>{commandLine.gpibLibrary.toStdString()}) {
            tried += (tried.empty() ? "" : ", ") + name;
        }
        std::fprintf(stderr,
                     "orvandel: no GPIB driver library could be used (tried %s); "
                     "run with --simulate to use the simulated power supply\n",
                     tried.c_str());
    }
    gpib::installBackend(driver.backend);
    return nullptr;
}
