#include "remote/RemoteServer.h"

#include "threads/Handover.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <utility>

namespace {

void refuse(qintptr descriptor, const QByteArray& line) {
    auto* socket = new QTcpSocket();
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->write(line);
    socket->disconnectFromHost(); // after what is written has left
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    } else {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

} // namespace

RemoteServer::RemoteServer(session::BusOwner& owner, QObject* parent)
    : QObject(parent), owner_(owner) {
    for (Listener* server : {&v4_, &v6_}) {
        server->take = [this](qintptr descriptor) { takeConnection(descriptor); };
        server->setProxy(QNetworkProxy::NoProxy); // loopback only: no proxy to ask for
    }
    // The client's connection lives on the bus thread and goes there, before that thread ends;
    // nothing is taken afterwards.
    connect(&owner_, &session::BusOwner::ending, this,
            [this] { stop(QStringLiteral("the program ends")); });
}

RemoteServer::~RemoteServer() {
    stop();
    for (const auto& known : mailboxes_) {
        if (const auto mailbox = known.lock()) {
            mailbox->setListener(nullptr); // nothing more is posted to this object
        }
    }
}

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

void RemoteServer::stop() { stop(QStringLiteral("the endpoint was switched off")); }

void RemoteServer::stop(const QString& reason) {
    // Told, as at a disconnect: left connected, it would wait for ever and what it kept
    // sending would pile up unread.
    closeClient(reason);
    v4_.close();
    v6_.close();
    emit stateChanged();
}

void RemoteServer::takeConnection(qintptr descriptor) {
    if (connection_) {
        refuse(descriptor, QByteArrayLiteral("ERROR: busy: another client is connected\n"));
        return;
    }
    auto* connection = new RemoteConnection(owner_, session_, descriptor);
    connection_ = connection;
    const quint64 number = ++connectionNumber_;
    clientName_ = QStringLiteral("connecting");
    lines_ = 0;
    // Told through its mailbox, never by a signal between the two threads: this object may
    // go while the connection still runs, and the other way round.
    const std::shared_ptr<RemoteConnection::Mailbox> mailbox = connection->mailbox();
    mailbox->setListener([this, number, weak = std::weak_ptr(mailbox)] {
        threads::post(this, [this, number, mailbox = weak.lock()] {
            if (mailbox) {
                takeReport(number, *mailbox);
            }
        });
    });
    std::erase_if(mailboxes_, [](const auto& known) { return known.expired(); });
    mailboxes_.push_back(mailbox);
    connection->moveToThread(&owner_.busThread());
    threads::post(connection, [connection] { connection->start(); });
    emit stateChanged();
}

void RemoteServer::takeReport(quint64 number, RemoteConnection::Mailbox& mailbox) {
    const RemoteConnection::Report report = mailbox.take();
    for (const RemoteLogEntry& entry : report.entries) {
        emit exchanged(entry); // a closed client's last line too
    }
    if (number != connectionNumber_ || !connection_) {
        return; // let go of already
    }
    clientName_ = report.client.isEmpty() ? clientName_ : report.client;
    lines_ = report.lines;
    if (report.finished) {
        RemoteConnection* finished = letGo();
        threads::post(finished,
                      [finished] { delete finished; }); // on the bus thread, where it lives
    }
    emit stateChanged();
}

void RemoteServer::closeClient(const QString& reason) {
    if (!connection_) {
        return;
    }
    // Let go of first: at the program's end, close() tells of the client's end at once.
    // Closed and deleted where it lives; the bus thread runs as long as a connection exists
    // (the server lets go of it when the bus owner ends).
    RemoteConnection* connection = letGo();
    threads::post(connection, [connection, reason] {
        connection->close(reason);
        delete connection;
    });
    emit stateChanged();
}

RemoteConnection* RemoteServer::letGo() {
    ++connectionNumber_;
    clientName_.clear();
    return std::exchange(connection_, nullptr);
}
