#include "app/BusSetup.h"

#include "instrument/gpib/DriverLayer.h"
#include "simulator/SimulatedBus.h"

#include <cstdio>
#include <memory>

void installBus(const CommandLine& commandLine) {
    if (commandLine.simulate) {
        gpib::installBackend(
            std::make_shared<simulator::SimulatedBus>(commandLine.simulatedAddress));
        return;
    }
    std::fprintf(stderr, "orvandel: no GPIB driver library support yet; "
                         "run with --simulate to use the simulated power supply\n");
    gpib::installBackend(nullptr);
}
