#pragma once

#include "simulator/ControllerEmulator.h"
#include "simulator/SimulatedBus.h"

#include <QHostAddress>
#include <QObject>

#include <chrono>

#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace simulator {

// The simulated supply behind an emulated "++" controller on a TCP port, as an Ethernet GPIB
// controller serves it. One client at a time: a new one takes over from the last.
class EmulatedControllerServer final : public QObject {
    Q_OBJECT

public:
    explicit EmulatedControllerServer(int supplyAddress = 2, QObject* parent = nullptr);
    // One simulated supply at each address.
    explicit EmulatedControllerServer(const std::vector<int>& supplyAddresses,
                                      QObject* parent = nullptr);
    ~EmulatedControllerServer() override;

    // Port 0 picks a free one; false with the reason when the port cannot be had.
    bool listen(const QHostAddress& address, quint16 port, QString& problem);
    quint16 port() const;

    SimulatedBus& bus() { return *bus_; }
    ControllerEmulator& emulator() { return emulator_; }
    // Every byte received from and sent to clients, in order, once recording is on (it is off
    // by default: a server that runs for days keeps nothing).
    void recordWire(bool record) { recordWire_ = record; }
    const std::string& received() const { return received_; }
    const std::string& sent() const { return sent_; }
    void clearWire();
    // Closes the client's connection now, as a cable pulled out.
    void hangUp();
    // Each reply leaves this long after its request came, as a real controller's bus exchange
    // takes (a millisecond or more); none by default.
    void setReplyDelay(std::chrono::microseconds delay) { replyDelay_ = delay; }

private:
    void takeClient();
    void serve();

    std::shared_ptr<SimulatedBus> bus_;
    ControllerEmulator emulator_;
    QTcpServer* server_;
    QTcpSocket* client_ = nullptr;
    std::string received_;
    std::string sent_;
    bool recordWire_ = false;
    std::chrono::microseconds replyDelay_{0};
};

} // namespace simulator
