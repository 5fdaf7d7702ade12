#pragma once

#include "instrument/gpib/vxi11/Rpc.h"
#include "simulator/SimulatedBus.h"
#include "simulator/Vxi11Gateway.h"

#include <QHostAddress>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace simulator {

// The simulated supply behind an emulated VXI-11 LAN/GPIB gateway: a portmapper on a port of
// its own (TCP and UDP; 111 is the one clients ask) and the core channel on another.
class EmulatedGatewayServer final : public QObject {
    Q_OBJECT

public:
    explicit EmulatedGatewayServer(int supplyAddress = 2, QObject* parent = nullptr);
    // One simulated supply at each address.
    explicit EmulatedGatewayServer(const std::vector<int>& supplyAddresses,
                                   QObject* parent = nullptr);
    ~EmulatedGatewayServer() override;

    // Port 0 picks a free one; false with the reason when a port cannot be had.
    bool listen(const QHostAddress& address, quint16 portmapperPort, QString& problem);
    quint16 portmapperPort() const;
    quint16 corePort() const;

    SimulatedBus& bus() { return *bus_; }
    Vxi11Gateway& gateway() { return gateway_; }
    // Closes every client connection now, as a cable pulled out.
    void hangUp();
    // The next core call is answered by closing its connection instead.
    void dropNextCall() { dropNextCall_ = true; }
    // After `answered` more core calls, the gateway goes on serving the calls it is sent but
    // answers none of them, as one that hangs; until answerAgain().
    void stopAnsweringAfter(std::size_t answered) { answeredBeforeSilence_ = answered; }
    void answerAgain() { answeredBeforeSilence_.reset(); }

private:
    void take(QTcpServer& server, bool core);
    void serve(QTcpSocket* socket, bool core);
    void serveDatagrams();

    std::shared_ptr<SimulatedBus> bus_;
    Vxi11Gateway gateway_;
    QTcpServer* portmapper_;
    QTcpServer* core_;
    QUdpSocket* portmapperUdp_;
    std::map<QTcpSocket*, gpib::vxi11::RecordReader> readers_;
    bool dropNextCall_ = false;
    std::optional<std::size_t> answeredBeforeSilence_; // none: every call is answered
};

} // namespace simulator
