#pragma once

#include "remote/RemoteLogEntry.h"
#include "session/BusOwner.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QTcpSocket;

// One client of the remote endpoint, served on the bus thread: its socket is read there and
// each line's request answered there as soon as it has run, so a line on a quick bus costs no
// hop between threads (and no wake-up of a sleeping one) on its way in or out.
//
// The endpoint makes it on its own thread, moves it to the bus thread and calls start() there;
// close() too is called there. What the endpoint shows (the client, the line count, the log)
// is left in a Mailbox, under its lock, whose listener the endpoint sets, every kReportEveryMs
// at most: a script's quick lines do not wake the window thread line by line, to take a
// processor from the script and the bus. The endpoint deletes it (deleteLater) once the
// mailbox says finished or the client is no longer wanted.
class RemoteConnection final : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kMostWaitingLines = 100;
    static constexpr int kReportEveryMs = 25;

    struct Report {
        QString client; // "127.0.0.1:50123" once the socket is taken over
        quint64 lines = 0;
        QList<RemoteLogEntry> entries; // since the last take()
        bool finished = false;         // the client is gone (either side closed)
    };
    class Mailbox {
    public:
        // What is new; the entries are handed over once.
        Report take();
        // Changes the report and calls the listener, both under the lock.
        void put(const std::function<void(Report&)>& change);
        // Called on the bus thread after each change, until set to none (under the same lock,
        // so that it is never called once that has returned).
        void setListener(std::function<void()> listener);

    private:
        std::mutex mutex_;
        Report report_;
        std::function<void()> listener_;
    };

    RemoteConnection(session::BusOwner& owner, std::shared_ptr<session::Session> session,
                     qintptr descriptor);
    ~RemoteConnection() override;

    // Made before the connection moves to the bus thread; it outlives the connection.
    std::shared_ptr<Mailbox> mailbox() const { return mailbox_; }
    // Takes over the accepted socket; finished at once when that fails.
    void start();
    // The client gets the reason as an error line and is closed, its waiting lines dropped.
    void close(const QString& reason) { fail(QString(), reason); }

private:
    void readClient();
    void runLine(const QByteArray& line);
    void answer(const session::Outcome& outcome, const QString& shown, bool query,
                const std::string& reply, const std::optional<QString>& problem);
    void fail(const QString& line, const QString& reason);
    void forgetClient();
    void log(const QString& line, const QString& reply, bool error);
    void reportSoon();
    void report(bool finished = false);

    session::BusOwner& owner_;
    const std::shared_ptr<session::Session> session_;
    // Written on the listening thread, read on the bus thread: under a lock, which orders the
    // two where ThreadSanitizer sees it.
    std::mutex handover_;
    qintptr descriptor_;
    QTcpSocket* socket_ = nullptr;
    QString name_;
    QByteArray received_;
    std::deque<session::BusOwner::RequestId> waiting_;
    // The error reply read after the client's latest failed setting, until its next "ERR?";
    // used only by the client's requests, one at a time.
    std::shared_ptr<std::optional<std::string>> keptError_ =
        std::make_shared<std::optional<std::string>>();
    quint64 lines_ = 0;
    QList<RemoteLogEntry> unreported_;
    const std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    QTimer reportTimer_;
};
