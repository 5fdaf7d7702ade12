#pragma once

#include "session/BusOwner.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <deque>
#include <memory>
#include <optional>
#include <string>

class QTcpSocket;

// The loopback endpoint through which scripts share the instrument the panel holds: one
// client at a time, text lines in the instrument's own language, each line one background
// request of the bus owner that waits its turn and shows no report box. A query's reply comes
// back as one line; a setting gets none, but the error register is read after it in the same
// request and a code other than 0 kept for the client's next "ERR?", so that nobody else
// reads the client's error and the client reads nobody else's. What goes wrong comes back as
// one "ERROR: ..." line, and the connection is closed; so is an HTTP request, before any of it
// is sent. It listens on 127.0.0.1 and ::1 only.
class RemoteServer final : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 5025;
    static constexpr std::size_t kMostWaitingLines = 100;

    struct LogEntry {
        QDateTime time;
        QString line;  // from the client
        QString reply; // to it: the reply, "(no reply)", or the error line
        bool error = false;
    };

    explicit RemoteServer(session::BusOwner& owner = session::BusOwner::instance(),
                          QObject* parent = nullptr);
    ~RemoteServer() override;

    // Which instrument the lines are for (the panel's unless told).
    void setInstrument(session::Target target) { target_ = target; }
    // False with the reason (the port is taken, say); listening goes on as before then.
    bool listen(quint16 port, QString& problem);
    // Closes the client (told so, its waiting lines dropped) and stops listening.
    void stop();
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
    void exchanged(const RemoteServer::LogEntry& entry);

private:
    void takeConnection(QTcpServer& server);
    void readClient();
    void runLine(const QByteArray& line);
    void fail(const QString& line, const QString& reason);
    void forgetClient();
    void log(const QString& line, const QString& reply, bool error);

    session::BusOwner& owner_;
    session::Target target_ = session::Target::Panel;
    QTcpServer v4_;
    QTcpServer v6_;
    QTcpSocket* client_ = nullptr;
    QString clientName_;
    QByteArray received_;
    std::deque<session::BusOwner::RequestId> waiting_;
    // The error reply read after the client's latest failed setting, until its next "ERR?";
    // used only by the client's requests, one at a time.
    std::shared_ptr<std::optional<std::string>> keptError_;
    quint64 lines_ = 0;
    quint64 generation_ = 0; // one per client: late outcomes of a gone client are ignored
};
