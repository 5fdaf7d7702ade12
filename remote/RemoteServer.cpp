#include "remote/RemoteServer.h"

#include "instrument/Kelvane.h"
#include "instrument/TraceText.h"
#include "instrument/gpib/BusTrace.h"
#include "remote/RemoteLine.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

constexpr auto kSettle = std::chrono::microseconds(30);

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

std::string_view viewOf(const QByteArray& bytes, qsizetype from, qsizetype to) {
    return {bytes.constData() + from, static_cast<std::size_t>(to - from)};
}

// The first line of `received` (the last one perhaps still coming) that is part of an HTTP
// request.
std::optional<std::string_view> httpLineIn(const QByteArray& received) {
    for (qsizetype start = 0; start < received.size();) {
        qsizetype end = received.indexOf('\n', start);
        if (end < 0) {
            end = received.size();
        }
        const std::string_view line = viewOf(received, start, end);
        if (remote::looksLikeHttp(line)) {
            return line;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// What the request of one line hands back to the window thread.
struct LineResult {
    std::string reply;              // a query's reply as the instrument sent it
    std::optional<QString> problem; // why the client is closed after all
};

QString shownReply(std::string_view reply) {
    return QString::fromStdString(instrument::escapedBytes(reply.substr(0, 80)));
}

// One line of the client on the bus, with `kept` the client's error reply kept from before.
// Returns false when the instrument gave no usable reply.
bool exchangeLine(Kelvane& instrument, const std::string& message, std::optional<std::string>& kept,
                  LineResult& result) {
    if (kept && remote::isErrorQuery(message)) {
        // The register was read right after the client's own setting that failed.
        result.reply = *std::exchange(kept, std::nullopt);
        return true;
    }
    if (instrument.Write(message) != 1) {
        return true;
    }
    if (remote::isQuery(message)) {
        const std::optional<std::string> got = instrument.ReadReply();
        result.reply = got.value_or(std::string());
        return got.has_value();
    }
    // Whether it took, read in the same exchange: nobody else (the panel, a sequence) can read
    // this client's error in between, and the client reads nobody else's.
    if (instrument.Write(remote::kErrorQuery) != 1) {
        return true;
    }
    const std::optional<std::string> errorReply = instrument.ReadReply();
    if (!errorReply) {
        return false;
    }
    const std::optional<int> code = remote::errorCode(*errorReply);
    if (!code) {
        result.problem =
            QStringLiteral("the error register gave no usable reply after the line: %1")
                .arg(shownReply(*errorReply));
    } else if (*code != 0) {
        kept = *errorReply; // the latest, as the instrument's register keeps it
    }
    return true;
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
    // Told, as at a disconnect: left connected, it would wait for ever and what it kept
    // sending would pile up unread.
    closeClient(QStringLiteral("the endpoint was switched off"));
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
        keptError_ = std::make_shared<std::optional<std::string>>();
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
    // A browser's request comes as one burst, its request line first: the whole burst is
    // looked at before any line of it waits for the bus (what waits from before is dropped).
    if (const auto http = httpLineIn(received_)) {
        fail(QString::fromLatin1(http->data(), static_cast<qsizetype>(http->size()))
                 .trimmed()
                 .left(80),
             QStringLiteral("HTTP request refused: this endpoint takes instrument lines only"));
        return;
    }
    for (qsizetype end = received_.indexOf('\n'); client_ && end >= 0;
         end = received_.indexOf('\n')) {
        const QByteArray line = received_.left(end);
        received_.remove(0, end + 1);
        runLine(line);
    }
    if (client_ && static_cast<std::size_t>(received_.size()) > remote::kLongestLine + 1) {
        fail(QString::fromLatin1(received_.left(40)) + QStringLiteral("..."),
             QStringLiteral("line longer than %1 bytes").arg(remote::kLongestLine));
        return;
    }
    // A line on a quick bus is answered before this turn of the event loop ends.
    owner_.settleBriefly(kSettle);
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
    auto result = std::make_shared<LineResult>();
    const std::string who = "client " + clientName_.toStdString();
    const quint64 generation = generation_;
    const auto id = std::make_shared<session::BusOwner::RequestId>(0);
    *id = owner_.request(
        [message, result, kept = keptError_, who](session::Exchange& bus) {
            const gpib::trace::Annotation fromClient("remote", who);
            return exchangeLine(bus.instrument(), message, *kept, *result);
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::None, this,
        [this, shown, query, result, generation, id](const session::Outcome& outcome) {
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
            if (result->problem) {
                fail(shown, *result->problem);
                return;
            }
            if (!query) {
                log(shown, QStringLiteral("(no reply)"), false);
                return;
            }
            const std::optional<std::string> line = remote::replyLine(result->reply);
            if (!line) {
                fail(shown, QStringLiteral("the reply holds a line end inside it: %1")
                                .arg(shownReply(result->reply)));
                return;
            }
            client_->write(line->data(), static_cast<qint64>(line->size()));
            client_->flush(); // now, not at the event loop's next turn
            log(shown, QString::fromStdString(*line).trimmed(), false);
        },
        target_);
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
    socket->flush(); // out now, should the endpoint itself go next
    socket->disconnectFromHost();
    log(line, error, true);
}

void RemoteServer::closeClient(const QString& reason) { fail(QString(), reason); }

void RemoteServer::forgetClient() {
    QTcpSocket* socket = client_;
    client_ = nullptr;
    clientName_.clear();
    keptError_.reset();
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
