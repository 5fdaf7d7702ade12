#pragma once

#include "bus/ControlSystemPlugin.h"

#include <QObject>

// A TANGO control system as the bus: its devices of class OrvandelSupply as the supplies,
// through TANGO's client library.
class TangoPlugin final : public QObject, public ControlSystemPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ORVANDEL_CONTROL_SYSTEM_PLUGIN_IID FILE "tango.json")
    Q_INTERFACES(ControlSystemPlugin)

public:
    std::unique_ptr<Kelvane> supplyOn(const bus::ControlSystem& system,
                                      Kelvane::CleanUp cleanUp) override;
    std::vector<FoundSupply> findSupplies(const bus::ControlSystem& system,
                                          std::string& problem) override;
};
