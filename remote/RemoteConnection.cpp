#include "remote/RemoteConnection.h"

#include "instrument/Kelvane.h"
#include "instrument/TraceText.h"
#include "instrument/gpib/BusTrace.h"
#include "remote/RemoteLine.h"

#include <QHostAddress>
#include <QTcpSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <utility>

namespace {

QString describe(const QTcpSocket& socket) {
    const QHostAddress address = socket.peerAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(socket.peerPort());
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

// What the request of one line hands back.
struct LineResult {
    std::string reply;              // a query's reply as the instrument sent it
    std::optional<QString> problem; // why the client is closed after all
};

// Hands `bytes` to the system's socket at once, with no write notifier switched on and off
// around it (each switch wakes this thread's event loop again); the bytes taken, 0 for none.
qint64 sendNow(qintptr descriptor, std::string_view bytes) {
#ifdef Q_OS_WIN
    const int sent =
        ::send(static_cast<SOCKET>(descriptor), bytes.data(), static_cast<int>(bytes.size()), 0);
#else
    const ssize_t sent = ::send(static_cast<int>(descriptor), bytes.data(), bytes.size(),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
#endif
    return sent > 0 ? static_cast<qint64>(sent) : 0;
}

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

RemoteConnection::RemoteConnection(session::BusOwner& owner,
                                   std::shared_ptr<session::Session> session, qintptr descriptor)
    : owner_(owner), session_(std::move(session)), reportTimer_(this) {
    {
        const std::lock_guard lock(handover_);
        descriptor_ = descriptor;
    }
    reportTimer_.setSingleShot(true);
    reportTimer_.setInterval(kReportEveryMs);
    connect(&reportTimer_, &QTimer::timeout, this, [this] { report(); });
}

RemoteConnection::~RemoteConnection() {
    if (socket_) {
        // Gone without close() (the endpoint went with the program): nothing more is said.
        QTcpSocket* socket = socket_;
        forgetClient();
        socket->abort();
    }
}

void RemoteConnection::start() {
    qintptr descriptor = 0;
    {
        const std::lock_guard lock(handover_);
        descriptor = descriptor_;
    }
    auto* socket = new QTcpSocket(); // no parent: it outlives this to say its last line
    // Unbuffered: what the client sends is read straight into this object's own buffer (a
    // reply leaves by sendNow()).
    if (!socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState,
                                     QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        delete socket;
        report(true);
        return;
    }
    socket_ = socket;
    name_ = describe(*socket);
    connect(socket, &QTcpSocket::readyRead, this, &RemoteConnection::readClient);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == socket_) {
            forgetClient(); // its waiting lines are dropped, none sent
        }
    });
    mailbox_->put([this](Report& report) { report.client = name_; });
    readClient(); // what came with the connection
}

void RemoteConnection::readClient() {
    if (!socket_) {
        return;
    }
    received_ += socket_->readAll();
    // A browser's request comes as one burst, its request line first: the whole burst is
    // looked at before any line of it waits for the bus (what waits from before is dropped).
    if (const auto http = httpLineIn(received_)) {
        fail(QString::fromLatin1(http->data(), static_cast<qsizetype>(http->size()))
                 .trimmed()
                 .left(80),
             QStringLiteral("HTTP request refused: this endpoint takes instrument lines only"));
        return;
    }
    for (qsizetype end = received_.indexOf('\n'); socket_ && end >= 0;
         end = received_.indexOf('\n')) {
        const QByteArray line = received_.left(end);
        received_.remove(0, end + 1);
        runLine(line);
    }
    if (socket_ && static_cast<std::size_t>(received_.size()) > remote::kLongestLine + 1) {
        fail(QString::fromLatin1(received_.left(40)) + QStringLiteral("..."),
             QStringLiteral("line longer than %1 bytes").arg(remote::kLongestLine));
        return;
    }
    owner_.serveNow(); // answered before this thread's loop turns again, when the bus is free
}

void RemoteConnection::runLine(const QByteArray& received) {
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
    reportSoon();
    if (waiting_.size() >= kMostWaitingLines) {
        fail(shown, QStringLiteral("too many lines waiting"));
        return;
    }
    if (!session_) {
        fail(shown, QStringLiteral("not connected")); // nothing to send it to
        return;
    }
    const bool query = remote::isQuery(message);
    auto result = std::make_shared<LineResult>();
    const auto id = std::make_shared<session::BusOwner::RequestId>(0);
    *id = owner_.request(
        session_,
        [message, result, kept = keptError_,
         who = "client " + name_.toStdString()](session::Exchange& bus) {
            const gpib::trace::Annotation fromClient("remote", who);
            return exchangeLine(bus.instrument(), message, *kept, *result);
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::None, this,
        [this, shown, query, result, id](const session::Outcome& outcome) {
            waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), *id), waiting_.end());
            if (socket_) {
                answer(outcome, shown, query, result->reply, result->problem);
            }
        });
    if (*id != 0) {
        waiting_.push_back(*id);
    }
}

void RemoteConnection::answer(const session::Outcome& outcome, const QString& shown, bool query,
                              const std::string& reply, const std::optional<QString>& problem) {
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
    if (problem) {
        fail(shown, *problem);
        return;
    }
    if (!query) {
        log(shown, QStringLiteral("(no reply)"), false);
        return;
    }
    const std::optional<std::string> line = remote::replyLine(reply);
    if (!line) {
        fail(shown,
             QStringLiteral("the reply holds a line end inside it: %1").arg(shownReply(reply)));
        return;
    }
    // Straight out when nothing waits before it; what the system does not take now (or all of
    // it, on an error the socket then reports) goes the socket's usual way.
    const qint64 sent =
        socket_->bytesToWrite() == 0 ? sendNow(socket_->socketDescriptor(), *line) : 0;
    if (sent < static_cast<qint64>(line->size())) {
        socket_->write(line->data() + sent, static_cast<qint64>(line->size()) - sent);
        socket_->flush();
    }
    log(shown, QString::fromStdString(*line).trimmed(), false);
}

void RemoteConnection::fail(const QString& line, const QString& reason) {
    if (!socket_) {
        return;
    }
    const QString error = QStringLiteral("ERROR: %1").arg(reason);
    QTcpSocket* socket = socket_;
    socket->write((error + QLatin1Char('\n')).toUtf8());
    socket->flush(); // out now, should the endpoint itself go next
    log(line, error, true);
    forgetClient();
    socket->disconnectFromHost();
}

void RemoteConnection::forgetClient() {
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    std::deque<session::BusOwner::RequestId> dropping;
    dropping.swap(waiting_);
    for (const auto id : dropping) {
        owner_.cancel(id, "the client is gone");
    }
    received_.clear();
    report(true); // its last log lines first
    socket->disconnect(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    }
}

void RemoteConnection::log(const QString& line, const QString& reply, bool error) {
    // In UTC: the local time zone is looked up (a file read) only where the log is shown.
    unreported_.push_back({QDateTime::currentDateTimeUtc(), line, reply, error});
    reportSoon();
}

void RemoteConnection::reportSoon() {
    if (!reportTimer_.isActive()) {
        reportTimer_.start();
    }
}

void RemoteConnection::report(bool finished) {
    reportTimer_.stop();
    mailbox_->put([this, finished](Report& report) {
        report.lines = lines_;
        report.entries.append(std::exchange(unreported_, {}));
        report.finished = report.finished || finished;
    });
}

RemoteConnection::Report RemoteConnection::Mailbox::take() {
    const std::lock_guard lock(mutex_);
    Report taken = report_;
    report_.entries.clear();
    return taken;
}

void RemoteConnection::Mailbox::put(const std::function<void(Report&)>& change) {
    const std::lock_guard lock(mutex_);
    change(report_);
    if (listener_) {
        listener_();
    }
}

void RemoteConnection::Mailbox::setListener(std::function<void()> listener) {
    const std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}
