#pragma once

#include "session/BusOwner.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Kelvane;

namespace session {

// One supply that a front end (an instrument window, a lab-server device) drives on the bus:
// where it is, its instrument object (made, used and destroyed on the bus thread only), its one
// connected state, and its own hold. Made by Sessions; requests for it carry it.
class Session : public std::enable_shared_from_this<Session> {
public:
    // What letting go of the instrument object sends when its Connect never opened a device.
    // The window the program opens at start clears and takes descriptor 0 off-line then, as it
    // always has; every other holder sends nothing (with a driver library, descriptor 0 is the
    // board itself, and taking it off-line would cut every other supply off).
    enum class CleanUp { Always, OnlyAnOpenedDevice };

    Session(BusOwner& owner, std::string holder, CleanUp cleanUp);
    // What is left of the instrument object goes on the bus thread.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    BusOwner& owner() const { return owner_; }
    // Who drives it, as the operator knows them: "Orvandel 2", "lab/supply/5".
    const std::string& holder() const { return holder_; }
    // The primary address it is connected at (or was last tried at); nothing before a Connect.
    std::optional<int> address() const;
    // The control-system device it is connected to (or was last tried at), for a supply
    // reached by name; empty before such a Connect.
    std::string deviceName() const;
    // After a Connect that answered 1, until it is released. Read from any thread.
    bool isConnected() const { return connected_.load(); }

    // Held by an operator action for its whole run (its settings dialog included): this
    // supply's background requests wait meanwhile, and those that asked to be dropped when busy
    // are; other supplies' work goes on.
    class Hold {
    public:
        explicit Hold(const std::shared_ptr<Session>& session);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::shared_ptr<Session> session_;
    };

    // An operator action's bus work on this supply: `work(instrument)` runs on the bus thread
    // ahead of every background request, and its result comes back here (the caller waits as
    // BusOwner::perform() does). The work owns what it uses: values, never a window.
    template <typename Work> auto perform(Work work) -> decltype(work(std::declval<Kelvane&>())) {
        return owner_.performFor([self = shared_from_this(), work = std::move(work)]() mutable {
            return work(self->supply());
        });
    }

    // --- bus thread only ---
    // The instrument object, made on first use.
    Kelvane& supply();
    bool hasSupply() const { return supply_ != nullptr; }
    // Connect on the instrument object; connected from now on when it answered 1.
    int16_t Connect(int16_t address);
    // The same for the device `name` of a control system.
    int16_t ConnectDevice(const std::string& name);
    // Not connected; the instrument object is destroyed (its clean-up runs). Nothing is made or
    // sent when there is none.
    void releaseSupply();

private:
    friend class BusOwner;
    friend class Sessions;

    BusOwner& owner_;
    const std::string holder_;
    const CleanUp cleanUp_;
    std::atomic<bool> connected_{false};
    std::atomic<int> address_{-1};
    mutable std::mutex deviceMutex_; // guards deviceName_
    std::string deviceName_;
    int holds_ = 0;                   // guarded by the owner's lock
    std::unique_ptr<Kelvane> supply_; // bus thread only
};

} // namespace session
