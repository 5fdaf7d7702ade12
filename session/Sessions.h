#pragma once

#include "session/Session.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace session {

// The supplies driven on one bus, one session each: it opens them, connects and releases them,
// keeps one holder per address, and tells when a session opens, connects, disconnects and
// closes (on the thread that made the change).
class Sessions final : public QObject {
    Q_OBJECT

public:
    // The panel's, on BusOwner::instance().
    static Sessions& instance();

    explicit Sessions(BusOwner& owner, QObject* parent = nullptr);

    BusOwner& owner() const { return owner_; }

    // A new session, not yet connected, for `holder` ("Orvandel 2", "lab/supply/5").
    std::shared_ptr<Session> open(std::string holder,
                                  Session::CleanUp cleanUp = Session::CleanUp::OnlyAnOpenedDevice);
    // Who holds `address` connected, other than `asking`; nothing while nobody does.
    std::optional<std::string> holderOf(int address, const Session* asking = nullptr) const;
    // The same for a control system's device, by its name (as the control system compares
    // names: without regard to case).
    std::optional<std::string> holderOfDevice(const std::string& name,
                                              const Session* asking = nullptr) const;
    bool anyConnected() const;

    // The operator's Connect at `address` (see BusOwner::perform()): the session is connected
    // only when Connect answered 1. Returns what Connect answered.
    int16_t connect(const std::shared_ptr<Session>& session, int16_t address);
    // The same for the device `name` of a control system.
    int16_t connectDevice(const std::shared_ptr<Session>& session, const std::string& name);
    // Not connected any more: its waiting requests are dropped, then its instrument object is
    // released on the bus thread (clean-up traffic and reports as an operator action).
    void release(const std::shared_ptr<Session>& session);
    // Released (as release()) and forgotten.
    void close(const std::shared_ptr<Session>& session);
    // The same without waiting: not connected and forgotten at once, its waiting requests
    // dropped; the release itself waits its turn on the bus behind what is already waiting
    // there (for a caller that must not wait for the bus, such as a server's Init).
    void closeWithoutWaiting(const std::shared_ptr<Session>& session);

signals:
    void opened(session::Session* session);
    void connected(session::Session* session);
    void disconnected(session::Session* session);
    void closed(session::Session* session);

private:
    void forget(const std::shared_ptr<Session>& session);

    BusOwner& owner_;
    mutable std::mutex mutex_; // guards sessions_
    std::vector<std::weak_ptr<Session>> sessions_;
};

} // namespace session
