#pragma once

#include "bus/TransportPlugin.h"

#include <QObject>

// The "++" controllers' transports (TCP, serial port) and the VXI-11 gateway's backend, with
// Qt Network and Qt Serial Port behind them.
class TransportsPlugin final : public QObject, public TransportPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ORVANDEL_TRANSPORT_PLUGIN_IID FILE "transports.json")
    Q_INTERFACES(TransportPlugin)

public:
    std::shared_ptr<gpib::Backend>
    backendFor(const gpib::transport::AdapterAddress& address,
               const std::function<void(const std::string&)>& notice) override;
    QList<SerialPort> serialPorts() override;
};
