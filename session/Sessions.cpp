/*
 * Keeps a list of the program's sessions as weak pointers, so a session lives only as long as its
 * front end holds it. Lookups walk that list under the mutex to find another connected session
 * already at an address or device name. Connecting and releasing go through the bus owner as
 * operator actions and then signal the change. close() adds forgetting to release();
 * closeWithoutWaiting() queues the release instead of waiting for it.
 */
#include "session/Sessions.h"

#include <algorithm>
#include <cctype>

namespace session {

Sessions& Sessions::instance() {
    static auto* sessions = new Sessions(BusOwner::instance()); // as long as the program
    return *sessions;
}

Sessions::Sessions(BusOwner& owner, QObject* parent) : QObject(parent), owner_(owner) {}

std::shared_ptr<Session> Sessions::open(std::string holder, Session::CleanUp cleanUp) {
    auto session = std::make_shared<Session>(owner_, std::move(holder), cleanUp);
    {
        const std::lock_guard lock(mutex_);
        // Expired entries are pruned here and in forget().
        std::erase_if(sessions_, [](const std::weak_ptr<Session>& held) { return held.expired(); });
        sessions_.push_back(session);
    }
    emit opened(session.get());
    return session;
}

std::optional<std::string> Sessions::holderOf(int address, const Session* asking) const {
    const std::lock_guard lock(mutex_);
    for (const std::weak_ptr<Session>& held : sessions_) {
        const std::shared_ptr<Session> session = held.lock();
        // The asking session is skipped, so reconnecting at its own address does not find itself;
        // a session whose Connect failed keeps its address but is not connected, so it does not
        // count.
        if (session && session.get() != asking && session->isConnected() &&
            session->address() == address) {
            return session->holder();
        }
    }
    return std::nullopt;
}

std::optional<std::string> Sessions::holderOfDevice(const std::string& name,
                                                    const Session* asking) const {
    // Names compare without regard to case: "Lab/Supply/5" finds a session at "lab/supply/5".
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    const std::string wanted = lower(name);
    const std::lock_guard lock(mutex_);
    for (const std::weak_ptr<Session>& held : sessions_) {
        const std::shared_ptr<Session> session = held.lock();
        if (session && session.get() != asking && session->isConnected() &&
            lower(session->deviceName()) == wanted) {
            return session->holder();
        }
    }
    return std::nullopt;
}

bool Sessions::anyConnected() const {
    const std::lock_guard lock(mutex_);
    return std::any_of(sessions_.begin(), sessions_.end(), [](const std::weak_ptr<Session>& held) {
        const std::shared_ptr<Session> session = held.lock();
        return session && session->isConnected();
    });
}

int16_t Sessions::connect(const std::shared_ptr<Session>& session, int16_t address) {
    const int16_t result =
        owner_.performFor([session, address] { return session->Connect(address); });
    // Only 1 counts as connected, as in Session::Connect; any other result goes back to the caller
    // unsignalled.
    if (result == 1) {
        emit connected(session.get());
    }
    return result;
}

int16_t Sessions::connectDevice(const std::shared_ptr<Session>& session, const std::string& name) {
    const int16_t result =
        owner_.performFor([session, name] { return session->ConnectDevice(name); });
    if (result == 1) {
        emit connected(session.get());
    }
    return result;
}

void Sessions::release(const std::shared_ptr<Session>& released) {
    // Kept here: the holder whose member `released` may be is deleted while this waits.
    const std::shared_ptr<Session> session = released;
    const bool wasConnected = session->isConnected();
    // Work on the bus itself and for other supplies goes on: it never touches this one. What
    // asks for this one from now on is refused as not connected.
    session->connected_ = false;
    owner_.dropWaitingFor(session.get(), DropReason::Released);
    {
        // While the object is destroyed, requests for this supply that asked to be dropped when
        // busy are dropped.
        const Session::Hold operatorAction(session);
        owner_.perform([session] { session->releaseSupply(); });
    }
    if (wasConnected) {
        emit disconnected(session.get());
    }
}

void Sessions::close(const std::shared_ptr<Session>& closing) {
    const std::shared_ptr<Session> session = closing; // as in release()
    release(session);
    forget(session);
}

void Sessions::closeWithoutWaiting(const std::shared_ptr<Session>& session) {
    const bool wasConnected = session->isConnected();
    session->connected_ = false;
    owner_.dropWaitingFor(session.get(), DropReason::Released);
    // Made for the bus itself because a request for the session would now be refused; with no
    // requester and no done, nothing comes back.
    owner_.request(nullptr,
                   [session](Exchange&) {
                       session->releaseSupply();
                       return true;
                   },
                   BusOwner::Wait::Queue, BusOwner::Report::None, nullptr, {});
    if (wasConnected) {
        emit disconnected(session.get());
    }
    forget(session);
}

void Sessions::forget(const std::shared_ptr<Session>& session) {
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(sessions_, [&session](const std::weak_ptr<Session>& held) {
            const std::shared_ptr<Session> other = held.lock();
            // Expired entries go with this one.
            return !other || other == session;
        });
    }
    emit closed(session.get());
}

} // namespace session
