#include "remote/RemoteServer.h"

#include "instrument/Kelvane.h"
#include "instrument/gpib/BusTrace.h"
#include "remote/RemoteLine.h"

#include <QTcpSocket>

#include <algorithm>

namespace {

QString describe(const QTcpSocket& socket) {
    const QHostAddress address = socket.peerAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(socket.peerPort());
}

void refuse(QTcpSocket* socket, const QByteArray& line) {
    socket->write(line);
    socket->disconnectFromHost(); // after what is written has left
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

RemoteServer::RemoteServer(session::BusOwner& owner, QObject* parent)
    : QObject(parent), owner_(owner) {
    for (QTcpServer* server : {&v4_, &v6_}) {
        connect(server, &QTcpServer::newConnection, this,
                [this, server] { takeConnection(*server); });
    }
}

RemoteServer::~RemoteServer() { stop(); }

bool RemoteServer::listen(quint16 port, QString& problem) {
    QTcpServer v4;
    if (!v4.listen(QHostAddress::LocalHost, port)) {
        problem = QStringLiteral("port %1 on 127.0.0.1: %2").arg(port).arg(v4.errorString());
        return false;
    }
    v4.close();
    stop();
    if (!v4_.listen(QHostAddress::LocalHost, port)) {
        problem = QStringLiteral("port %1 on 127.0.0.1: %2").arg(port).arg(v4_.errorString());
        emit stateChanged();
        return false;
    }
    port = v4_.serverPort(); // the one chosen, when asked for any
    // ::1 too where the machine has IPv6; a port taken there is taken.
    if (!v6_.listen(QHostAddress::LocalHostIPv6, port) &&
        v6_.serverError() == QAbstractSocket::AddressInUseError) {
        problem = QStringLiteral("port %1 on ::1: %2").arg(port).arg(v6_.errorString());
        v4_.close();
        emit stateChanged();
        return false;
    }
    emit stateChanged();
    return true;
}

void RemoteServer::stop() {
    if (client_) {
        forgetClient();
    }
    v4_.close();
    v6_.close();
    emit stateChanged();
}

void RemoteServer::takeConnection(QTcpServer& server) {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        if (client_) {
            refuse(socket, QByteArrayLiteral("ERROR: busy: another client is connected\n"));
            continue;
        }
        client_ = socket;
        clientName_ = describe(*socket);
        lines_ = 0;
        received_.clear();
        ++generation_;
        connect(socket, &QTcpSocket::readyRead, this, &RemoteServer::readClient);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == client_) {
                forgetClient(); // its waiting lines are dropped, none sent
            }
        });
        emit stateChanged();
    }
}

void RemoteServer::readClient() {
    if (!client_) {
        return;
    }
    received_ += client_->readAll();
    for (qsizetype end = received_.indexOf('\n'); client_ && end >= 0;
         end = received_.indexOf('\n')) {
        const QByteArray line = received_.left(end);
        received_.remove(0, end + 1);
        runLine(line);
    }
    if (client_ && static_cast<std::size_t>(received_.size()) > remote::kLongestLine + 1) {
        fail(QString::fromLatin1(received_.left(40)) + QStringLiteral("..."),
             QStringLiteral("line longer than %1 bytes").arg(remote::kLongestLine));
    }
}

void RemoteServer::runLine(const QByteArray& received) {
    const std::string_view raw(received.constData(), static_cast<std::size_t>(received.size()));
    const QString shown = QString::fromLatin1(received).trimmed();
    if (const auto problem = remote::lineProblem(raw)) {
        fail(shown.left(80), QString::fromStdString(*problem)); // nothing sent
        return;
    }
    const std::string message(remote::withoutLineEnd(raw));
    if (message.empty()) {
        return;
    }
    ++lines_;
    emit stateChanged();
    if (waiting_.size() >= kMostWaitingLines) {
        fail(shown, QStringLiteral("too many lines waiting"));
        return;
    }
    const bool query = remote::isQuery(message);
    auto reply = std::make_shared<std::string>();
    const std::string who = "client " + clientName_.toStdString();
    const quint64 generation = generation_;
    const auto id = std::make_shared<session::BusOwner::RequestId>(0);
    *id = owner_.request(
        [message, query, reply, who](session::Exchange& bus) {
            const gpib::trace::Annotation fromClient("remote", who);
            if (bus.instrument().Write(message) != 1 || !query) {
                return true;
            }
            const std::optional<std::string> got = bus.instrument().ReadReply();
            *reply = got.value_or(std::string());
            return got.has_value();
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::None, this,
        [this, shown, query, reply, generation, id](const session::Outcome& outcome) {
            waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), *id), waiting_.end());
            if (generation != generation_ || !client_) {
                return; // the client is gone
            }
            switch (outcome.kind) {
            case session::Outcome::Kind::Dropped: // released: a waiting line never finds it busy
                fail(shown, QStringLiteral("not connected"));
                return;
            case session::Outcome::Kind::DriverFailure: {
                const std::string line = remote::failureLine(*outcome.failure);
                fail(shown, QString::fromStdString(line.substr(7))); // after "ERROR: "
                return;
            }
            default: break;
            }
            if (query) {
                const std::string line = remote::replyLine(*reply);
                client_->write(line.data(), static_cast<qint64>(line.size()));
                log(shown, QString::fromStdString(line).trimmed(), false);
            } else {
                log(shown, QStringLiteral("(no reply)"), false);
            }
        });
    if (*id != 0) {
        waiting_.push_back(*id);
    }
}

void RemoteServer::fail(const QString& line, const QString& reason) {
    if (!client_) {
        return;
    }
    const QString error = QStringLiteral("ERROR: %1").arg(reason);
    QTcpSocket* socket = client_;
    forgetClient();
    socket->write((error + QLatin1Char('\n')).toUtf8());
    socket->disconnectFromHost();
    log(line, error, true);
}

void RemoteServer::closeClient(const QString& reason) { fail(QString(), reason); }

void RemoteServer::forgetClient() {
    QTcpSocket* socket = client_;
    client_ = nullptr;
    clientName_.clear();
    ++generation_;
    std::deque<session::BusOwner::RequestId> dropping;
    dropping.swap(waiting_);
    for (const auto id : dropping) {
        owner_.cancel(id, "the client is gone");
    }
    received_.clear();
    socket->disconnect(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    }
    emit stateChanged();
}

void RemoteServer::log(const QString& line, const QString& reply, bool error) {
    emit exchanged({QDateTime::currentDateTime(), line, reply, error});
}
