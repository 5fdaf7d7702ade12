#include "simulator/EmulatedControllerServer.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <thread>
#include <utility>

namespace simulator {

EmulatedControllerServer::EmulatedControllerServer(int supplyAddress, QObject* parent)
    : EmulatedControllerServer(std::vector<int>{supplyAddress}, parent) {}

EmulatedControllerServer::EmulatedControllerServer(const std::vector<int>& supplyAddresses,
                                                   QObject* parent)
    : QObject(parent), bus_(std::make_shared<SimulatedBus>(supplyAddresses)), emulator_(*bus_),
      server_(new QTcpServer(this)) {
    bus_->keepTranscript(false);
    // A loopback far end: the system's proxy settings are not asked for (on a thread of Qt's).
    server_->setProxy(QNetworkProxy::NoProxy);
    connect(server_, &QTcpServer::newConnection, this, &EmulatedControllerServer::takeClient);
}

EmulatedControllerServer::~EmulatedControllerServer() {
    if (client_) {
        client_->disconnect(this);
    }
}

bool EmulatedControllerServer::listen(const QHostAddress& address, quint16 port, QString& problem) {
    if (!server_->listen(address, port)) {
        problem = server_->errorString();
        return false;
    }
    return true;
}

quint16 EmulatedControllerServer::port() const { return server_->serverPort(); }

void EmulatedControllerServer::clearWire() {
    received_.clear();
    sent_.clear();
}

void EmulatedControllerServer::hangUp() {
    if (QTcpSocket* client = std::exchange(client_, nullptr)) {
        client->abort();
        client->deleteLater();
    }
}

void EmulatedControllerServer::takeClient() {
    while (QTcpSocket* next = server_->nextPendingConnection()) {
        hangUp();
        client_ = next;
        client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emulator_.connectionOpened();
        connect(client_, &QTcpSocket::readyRead, this, &EmulatedControllerServer::serve);
        // Tied to the server: no call back into a server that is being destroyed.
        connect(client_, &QTcpSocket::disconnected, this, [this, next] {
            if (client_ == next) {
                client_ = nullptr;
            }
            next->deleteLater();
        });
    }
}

void EmulatedControllerServer::serve() {
    if (!client_) {
        return;
    }
    const QByteArray bytes = client_->readAll();
    if (recordWire_) {
        received_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    bool hangUpAfter = false;
    const std::string reply = emulator_.receive(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), hangUpAfter);
    if (!reply.empty()) {
        if (replyDelay_.count() > 0) {
            std::this_thread::sleep_for(replyDelay_); // this server's own thread: the instrument
        }
        if (recordWire_) {
            sent_ += reply;
        }
        client_->write(reply.data(), static_cast<qint64>(reply.size()));
        client_->flush();
    }
    if (hangUpAfter) {
        client_->waitForBytesWritten(1000);
        hangUp();
    }
}

} // namespace simulator
