#include "bus/tango/TangoPlugin.h"

#include "bus/tango/TangoDeviceLink.h"
#include "bus/tango/TangoKelvane.h"
#include "instrument/gpib/BusTrace.h"

#include <tango.h>

namespace {

// Into the program's one trace: the Bus Trace window and --trace.
void traceCall(const tango_client::DeviceCall& call) {
    gpib::trace::deviceCall(
        call.device, call.operation, call.outcome, call.failed,
        std::chrono::duration_cast<std::chrono::nanoseconds>(call.duration).count());
}

} // namespace

std::unique_ptr<Kelvane> TangoPlugin::supplyOn(const bus::ControlSystem& system,
                                               Kelvane::CleanUp /*cleanUp*/) {
    // A device needs no clean-up: letting go of the proxy sends nothing.
    return std::make_unique<tango_client::TangoKelvane>(
        [system](const std::string& name) -> std::unique_ptr<tango_client::DeviceLink> {
            return std::make_unique<tango_client::TangoDeviceLink>(
                bus::fullDeviceName(system, name));
        },
        traceCall);
}

std::vector<ControlSystemPlugin::FoundSupply>
TangoPlugin::findSupplies(const bus::ControlSystem& system, std::string& problem) {
    std::vector<FoundSupply> found;
    if (!system.hasDatabase()) {
        problem = "a server without a database lists no devices: name the device in the window";
        return found;
    }
    try {
        std::string host = system.host;
        Tango::Database database(host, system.port);
        std::string deviceClass = tango_client::TangoKelvane::kDeviceClass;
        std::vector<std::string> names;
        database.get_device_exported_for_class(deviceClass) >> names;
        for (const std::string& name : names) {
            FoundSupply supply{name, {}, {}};
            Tango::DbData address{Tango::DbDatum("Address")};
            database.get_device_property(name, address);
            if (!address[0].is_empty()) {
                address[0] >> supply.address;
            }
            try {
                tango_client::TangoDeviceLink device(bus::fullDeviceName(system, name));
                supply.state = device.state();
            } catch (const tango_client::DeviceError& error) {
                supply.state = error.reason();
            }
            found.push_back(std::move(supply));
        }
    } catch (...) {
        try {
            tango_client::rethrowAsDeviceError();
        } catch (const tango_client::DeviceError& error) {
            problem = error.reason() + ": " + error.description();
        }
    }
    return found;
}
