#include "bus/BusChoice.h"

namespace bus {

std::string describe(const BusChoice& choice) {
    if (const auto* library = std::get_if<DriverLibrary>(&choice)) {
        return library->path.empty() ? "GPIB board through the usual driver libraries"
                                     : "GPIB driver library " + library->path;
    }
    if (const auto* controller = std::get_if<Controller>(&choice)) {
        if (const auto* port = std::get_if<gpib::plusplus::SerialAddress>(&controller->address)) {
            return "\"++\" controller on " + port->device + " at " + std::to_string(port->baud) +
                   " baud";
        }
        if (std::holds_alternative<gpib::plusplus::Vxi11Address>(controller->address)) {
            return "VXI-11 gateway at " + gpib::plusplus::describe(controller->address);
        }
        return "\"++\" controller at " + gpib::plusplus::describe(controller->address);
    }
    return "simulated power supply at address " +
           std::to_string(std::get<SimulatedSupply>(choice).address);
}

} // namespace bus
