#pragma once

#include "bus/ControlSystem.h"
#include "instrument/Kelvane.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

// A TANGO control system as the bus comes from a plugin, loaded only when one is chosen, so
// that the panel's own start and package never load TANGO's libraries.
class ControlSystemPlugin {
public:
    // A supply the control system's database knows.
    struct FoundSupply {
        std::string device;  // lab/supply/2
        std::string address; // its Address property, as the database has it
        std::string state;   // ON, OFF, ALARM, FAULT, ...; or why it could not be asked
    };

    virtual ~ControlSystemPlugin() = default;
    // The instrument object of a supply served as a device of `system`: nothing is asked of the
    // control system until its ConnectDevice.
    virtual std::unique_ptr<Kelvane> supplyOn(const bus::ControlSystem& system,
                                              Kelvane::CleanUp cleanUp) = 0;
    // The exported OrvandelSupply devices of the system's database, by name; with none to be
    // had, `problem` says why.
    virtual std::vector<FoundSupply> findSupplies(const bus::ControlSystem& system,
                                                  std::string& problem) = 0;
};

#define ORVANDEL_CONTROL_SYSTEM_PLUGIN_IID "org.orvandel.ControlSystemPlugin/1.0"
Q_DECLARE_INTERFACE(ControlSystemPlugin, ORVANDEL_CONTROL_SYSTEM_PLUGIN_IID)

namespace bus {

// The control system's plugin: linked in, or its file in the plugin folder; null when it
// cannot be had, and then `problem` says what is missing and where it was looked for.
ControlSystemPlugin* controlSystems(std::string& problem);

} // namespace bus
