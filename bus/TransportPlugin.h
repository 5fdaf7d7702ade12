#pragma once

#include "instrument/gpib/Backend.h"
#include "instrument/gpib/transport/AdapterAddress.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

// The buses that need Qt Network or Qt Serial Port ("++" controllers over TCP or a serial port,
// VXI-11 gateways) come from a plugin, loaded when a bus first needs one, so that a session on
// the simulated supply or a driver library never loads those libraries.
class TransportPlugin {
public:
    struct SerialPort {
        QString location; // what the operator chooses: /dev/ttyUSB0, COM3
        QString description;
        QString manufacturer;
        QString serialNumber;
    };

    virtual ~TransportPlugin() = default;
    // The backend for the controller or gateway at `address`; nothing is opened until the
    // first driver call. `notice` takes the one-line reports of an unreachable far end.
    virtual std::shared_ptr<gpib::Backend>
    backendFor(const gpib::transport::AdapterAddress& address,
               const std::function<void(const std::string&)>& notice) = 0;
    // The serial ports this machine has now.
    virtual QList<SerialPort> serialPorts() = 0;
};

#define ORVANDEL_TRANSPORT_PLUGIN_IID "org.orvandel.TransportPlugin/1.0"
Q_DECLARE_INTERFACE(TransportPlugin, ORVANDEL_TRANSPORT_PLUGIN_IID)

namespace bus {

// The transports' plugin: linked in, or its file in the plugin folder; null when it cannot be
// had, and then `problem` says what is missing and where it was looked for.
TransportPlugin* transports(std::string& problem);

} // namespace bus
