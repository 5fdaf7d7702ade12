/*
 * Gives StreamTransport one QTcpSocket to read and write through: open connects it within 3 s or
 * turns the failure into one line of advice, and close or a failed open drops it, so stream() is
 * null while closed.
 */
#include "instrument/gpib/transport/TcpTransport.h"

#include <QTcpSocket>

#ifndef _WIN32
#include <sys/ioctl.h>
#endif

namespace gpib::transport {
namespace {

constexpr int kConnectWithinMs = 3000;

// The time-out message names 3 s, which must stay in step with kConnectWithinMs.
std::string reasonFor(const QTcpSocket& socket, const TcpFarEnd& farEnd, const std::string& where,
                      const std::string& host) {
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return farEnd.name + " at " + where +
               " refused the connection; check that it is switched on and that the port is "
               "right (" +
               farEnd.usualPort + ")";
    case QAbstractSocket::HostNotFoundError:
        return farEnd.name + "'s host " + host +
               " was not found; check the name, or give its IP address";
    case QAbstractSocket::SocketTimeoutError:
        return "no answer from " + farEnd.name + " at " + where +
               " within 3 s; check that it is switched on and reachable on the network";
    default:
        return farEnd.name + " at " + where +
               " cannot be reached: " + socket.errorString().toStdString() +
               "; check the address and the network";
    }
}

} // namespace

TcpTransport::TcpTransport(TcpAddress address, TcpFarEnd farEnd)
    : address_(std::move(address)), farEnd_(std::move(farEnd)) {}

TcpTransport::~TcpTransport() = default;

std::string TcpTransport::where() const { return describe(AdapterAddress{address_}); }

bool TcpTransport::open(std::string& problem) {
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(QString::fromStdString(address_.host),
                           static_cast<quint16>(address_.port));
    if (!socket_->waitForConnected(kConnectWithinMs)) {
        problem = reasonFor(*socket_, farEnd_, where(), address_.host);
        socket_.reset();
        return false;
    }
    // Turns off Nagle's delay, so a short command leaves at once instead of waiting to be joined
    // with later bytes.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

void TcpTransport::close() {
    if (socket_) {
        // abort drops the connection at once, throwing away output not yet sent, rather than
        // waiting for it to drain.
        socket_->abort();
        socket_.reset();
    }
}

bool TcpTransport::isOpen() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

QIODevice* TcpTransport::stream() const { return socket_.get(); }

bool TcpTransport::connectionLost() const {
    // A wait that only ran out leaves SocketTimeoutError; any other error, or a socket no longer
    // connected, counts as lost.
    return socket_->state() != QAbstractSocket::ConnectedState ||
           socket_->error() != QAbstractSocket::SocketTimeoutError;
}

bool TcpTransport::systemHoldsInput() const {
#ifdef _WIN32
    return true;
#else
    int waiting = 0;
    // FIONREAD gives the number of bytes the system holds unread; a failed ioctl answers true, as
    // if input could be waiting.
    return ioctl(static_cast<int>(socket_->socketDescriptor()), FIONREAD, &waiting) != 0 ||
           waiting > 0;
#endif
}

void TcpTransport::pushOut() { socket_->flush(); } // straight to the system when it has room

} // namespace gpib::transport
