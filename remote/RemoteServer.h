#pragma once

#include "remote/RemoteConnection.h"
#include "remote/RemoteLogEntry.h"
#include "session/BusOwner.h"

#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

// The loopback endpoint through which scripts share the instrument the panel holds: one
// client at a time, text lines in the instrument's own language, each line one background
// request of the bus owner that waits its turn and shows no report box. A query's reply comes
// back as one line; a setting gets none, but the error register is read after it in the same
// request and a code other than 0 kept for the client's next "ERR?", so that nobody else
// reads the client's error and the client reads nobody else's. What goes wrong comes back as
// one "ERROR: ..." line, and the connection is closed; so is an HTTP request, before any of it
// is sent. It listens on 127.0.0.1 and ::1 only.
//
// It listens on the thread that made it (the window thread); the client itself is served on
// the bus thread (RemoteConnection). What this object tells about the client (its name, its
// lines, the log) follows within RemoteConnection::kReportEveryMs.
class RemoteServer final : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 5025;
    using LogEntry = RemoteLogEntry;

    explicit RemoteServer(session::BusOwner& owner = session::BusOwner::instance(),
                          QObject* parent = nullptr);
    ~RemoteServer() override;

    // Which supply the lines are for; for clients to come (none: every line is refused as not
    // connected).
    void setSession(std::shared_ptr<session::Session> session) { session_ = std::move(session); }
    // False with the reason (the port is taken, say); listening goes on as before then.
    bool listen(quint16 port, QString& problem);
    // Closes the client (told so, its waiting lines dropped) and stops listening.
    void stop();
    void stop(const QString& reason); // the client is told `reason`
    bool isListening() const { return v4_.isListening(); }
    quint16 port() const { return v4_.serverPort(); }
    // "127.0.0.1:50123"; empty without a client.
    QString client() const { return clientName_; }
    quint64 linesFromClient() const { return lines_; }
    // The panel can no longer serve (disconnected, closing): the client gets the reason as an
    // error line and is closed, its waiting lines dropped unsent.
    void closeClient(const QString& reason);

signals:
    void stateChanged();
    void exchanged(const RemoteLogEntry& entry);

private:
    // Hands each accepted connection's socket over as it stands, not yet a Qt socket: the
    // client's socket is made on the thread that serves it.
    class Listener final : public QTcpServer {
    public:
        std::function<void(qintptr)> take;

    protected:
        void incomingConnection(qintptr descriptor) override { take(descriptor); }
    };

    void takeConnection(qintptr descriptor);
    // The client is no longer this endpoint's (what it was asked last still runs); returned
    // for the caller to delete.
    RemoteConnection* letGo();
    void takeReport(quint64 number, RemoteConnection::Mailbox& mailbox);

    session::BusOwner& owner_;
    std::shared_ptr<session::Session> session_;
    Listener v4_;
    Listener v6_;
    RemoteConnection* connection_ = nullptr; // lives on the bus thread
    quint64 connectionNumber_ = 0;           // later signals of an earlier one are ignored
    QString clientName_;
    quint64 lines_ = 0;
    // Of every connection made: their listeners post to this object while it exists.
    std::vector<std::weak_ptr<RemoteConnection::Mailbox>> mailboxes_;
};
