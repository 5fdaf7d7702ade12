#include "instrument/gpib/vxi11/RpcChannel.h"

#include <QTcpSocket>

#include <algorithm>
#include <random>

namespace gpib::vxi11 {
namespace {

int millisecondsUntil(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000'000));
}

} // namespace

RpcChannel::RpcChannel() : nextXid_(static_cast<std::uint32_t>(std::random_device{}())) {}

RpcChannel::~RpcChannel() { close(); }

bool RpcChannel::open(const std::string& host, int port, std::chrono::milliseconds within,
                      std::string& problem, bool& refused) {
    close();
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    if (!socket_->waitForConnected(static_cast<int>(within.count()))) {
        refused = socket_->error() == QAbstractSocket::ConnectionRefusedError;
        problem = socket_->error() == QAbstractSocket::SocketTimeoutError
                      ? "no answer within " + std::to_string(within.count() / 1000) + " s"
                      : socket_->errorString().toStdString();
        socket_.reset();
        return false;
    }
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    records_ = RecordReader();
    return true;
}

void RpcChannel::close() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
}

bool RpcChannel::isOpen() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

RpcChannel::Outcome RpcChannel::call(std::uint32_t program, std::uint32_t version,
                                     std::uint32_t procedure, std::string_view arguments,
                                     Deadline deadline, Reply& reply) {
    if (!isOpen()) {
        return Outcome::Lost;
    }
    const std::uint32_t xid = nextXid_++;
    const std::string request =
        recordMarked(callMessage(xid, program, version, procedure, arguments));
    socket_->write(request.data(), static_cast<qint64>(request.size()));
    socket_->flush();
    for (;;) {
        while (const std::optional<std::string> record = records_.next()) {
            reply = parseReply(*record);
            if (reply.xid == xid) {
                return Outcome::Replied; // an answer to an older call is passed over
            }
        }
        if (records_.broken()) {
            close();
            return Outcome::Lost;
        }
        if (socket_->bytesAvailable() == 0 &&
            !socket_->waitForReadyRead(millisecondsUntil(deadline))) {
            if (socket_->state() != QAbstractSocket::ConnectedState ||
                socket_->error() != QAbstractSocket::SocketTimeoutError) {
                close();
                return Outcome::Lost;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return Outcome::TimedOut;
            }
            continue;
        }
        const QByteArray bytes = socket_->readAll();
        records_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
}

} // namespace gpib::vxi11
