#include "bus/transports/TransportsPlugin.h"

#include "instrument/gpib/plusplus/ControllerConnection.h"
#include "instrument/gpib/vxi11/Vxi11Backend.h"

#include <QSerialPortInfo>

std::shared_ptr<gpib::Backend>
TransportsPlugin::backendFor(const gpib::transport::AdapterAddress& address,
                             const std::function<void(const std::string&)>& notice) {
    if (const auto* gateway = std::get_if<gpib::transport::Vxi11Address>(&address)) {
        gpib::vxi11::Vxi11Backend::Options options;
        options.notice = notice;
        return std::make_shared<gpib::vxi11::Vxi11Backend>(*gateway, options);
    }
    gpib::plusplus::ControllerBackend::Options options;
    options.notice = notice;
    return gpib::plusplus::controllerBackend(address, options);
}

QList<TransportPlugin::SerialPort> TransportsPlugin::serialPorts() {
    QList<SerialPort> ports;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        ports.append(
            {port.systemLocation(), port.description(), port.manufacturer(), port.serialNumber()});
    }
    return ports;
}
