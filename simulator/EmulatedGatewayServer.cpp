#include "simulator/EmulatedGatewayServer.h"

#include "instrument/gpib/vxi11/Rpc.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace simulator {

EmulatedGatewayServer::EmulatedGatewayServer(int supplyAddress, QObject* parent)
    : EmulatedGatewayServer(std::vector<int>{supplyAddress}, parent) {}

EmulatedGatewayServer::EmulatedGatewayServer(const std::vector<int>& supplyAddresses,
                                             QObject* parent)
    : QObject(parent), bus_(std::make_shared<SimulatedBus>(supplyAddresses)), gateway_(*bus_),
      portmapper_(new QTcpServer(this)), core_(new QTcpServer(this)),
      portmapperUdp_(new QUdpSocket(this)) {
    bus_->keepTranscript(false);
    // A loopback far end: the system's proxy settings are not asked for (on a thread of Qt's).
    for (QTcpServer* server : {portmapper_, core_}) {
        server->setProxy(QNetworkProxy::NoProxy);
    }
    portmapperUdp_->setProxy(QNetworkProxy::NoProxy);
    connect(portmapper_, &QTcpServer::newConnection, this, [this] { take(*portmapper_, false); });
    connect(core_, &QTcpServer::newConnection, this, [this] { take(*core_, true); });
    connect(portmapperUdp_, &QUdpSocket::readyRead, this, &EmulatedGatewayServer::serveDatagrams);
}

EmulatedGatewayServer::~EmulatedGatewayServer() { hangUp(); }

bool EmulatedGatewayServer::listen(const QHostAddress& address, quint16 portmapperPort,
                                   QString& problem) {
    if (!portmapper_->listen(address, portmapperPort)) {
        problem = QStringLiteral("portmapper port %1: %2")
                      .arg(portmapperPort)
                      .arg(portmapper_->errorString());
        return false;
    }
    if (!portmapperUdp_->bind(address, portmapper_->serverPort())) {
        problem = QStringLiteral("portmapper port %1 (UDP): %2")
                      .arg(portmapper_->serverPort())
                      .arg(portmapperUdp_->errorString());
        portmapper_->close();
        return false;
    }
    if (!core_->listen(address, 0)) {
        problem = QStringLiteral("core channel: %1").arg(core_->errorString());
        portmapper_->close();
        portmapperUdp_->close();
        return false;
    }
    gateway_.setCorePort(core_->serverPort());
    return true;
}

quint16 EmulatedGatewayServer::portmapperPort() const { return portmapper_->serverPort(); }

quint16 EmulatedGatewayServer::corePort() const { return core_->serverPort(); }

void EmulatedGatewayServer::take(QTcpServer& server, bool core) {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        readers_[socket];
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, core] { serve(socket, core); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            readers_.erase(socket);
            gateway_.release(reinterpret_cast<std::uintptr_t>(socket)); // its links go too
            socket->deleteLater();
        });
    }
}

namespace {

// The address a client reached, as an address look-up names it.
std::string reachedAddress(const QHostAddress& local) {
    bool v4 = false;
    const quint32 ipv4 = local.toIPv4Address(&v4); // an IPv4 client of a dual-stack socket too
    return (v4 ? QHostAddress(ipv4) : local).toString().toStdString();
}

} // namespace

void EmulatedGatewayServer::serve(QTcpSocket* socket, bool core) {
    const auto found = readers_.find(socket);
    if (found == readers_.end()) {
        return;
    }
    const Vxi11Gateway::Client client{reinterpret_cast<std::uintptr_t>(socket),
                                      reachedAddress(socket->localAddress())};
    const QByteArray bytes = socket->readAll();
    found->second.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    while (const std::optional<std::string> record = found->second.next()) {
        if (core && dropNextCall_) {
            dropNextCall_ = false;
            socket->abort();
            return;
        }
        const std::string reply = gateway_.handle(*record, client);
        if (reply.empty()) {
            // Not an RPC client: the replies to its earlier calls still go out, then it is
            // let go, nothing more of it served.
            readers_.erase(found);
            socket->disconnectFromHost();
            return;
        }
        if (core && answeredBeforeSilence_) {
            if (*answeredBeforeSilence_ == 0) {
                continue; // served, never answered
            }
            --*answeredBeforeSilence_;
        }
        const std::string marked = gpib::vxi11::recordMarked(reply);
        socket->write(marked.data(), static_cast<qint64>(marked.size()));
    }
    if (found->second.broken()) {
        readers_.erase(found);
        socket->disconnectFromHost();
    }
}

void EmulatedGatewayServer::serveDatagrams() {
    while (portmapperUdp_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = portmapperUdp_->receiveDatagram();
        const QByteArray bytes = datagram.data();
        const std::string reply = gateway_.handle(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
            {0, reachedAddress(datagram.destinationAddress().isNull()
                                   ? portmapperUdp_->localAddress()
                                   : datagram.destinationAddress())});
        if (!reply.empty()) {
            portmapperUdp_->writeDatagram(datagram.makeReply(QByteArray::fromStdString(reply)));
        }
    }
}

void EmulatedGatewayServer::hangUp() {
    std::vector<QTcpSocket*> open;
    for (const auto& [socket, reader] : readers_) {
        open.push_back(socket);
    }
    readers_.clear();
    for (QTcpSocket* socket : open) {
        gateway_.release(reinterpret_cast<std::uintptr_t>(socket));
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace simulator
