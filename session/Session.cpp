#include "session/Session.h"

#include "instrument/SupplyMaker.h"

#include <QMetaObject>

namespace session {

Session::Session(BusOwner& owner, std::string holder, CleanUp cleanUp)
    : owner_(owner), holder_(std::move(holder)), cleanUp_(cleanUp) {}

Session::~Session() {
    if (!supply_) {
        return;
    }
    // Gone without being released (its front end went with the program): the object goes on
    // the bus thread, where it lives; with the bus thread ended it is kept, not cleaned up, as
    // when the program is ended at once.
    std::shared_ptr<Kelvane> left(std::move(supply_));
    if (owner_.busThreadRuns() && !owner_.isBusThread()) {
        owner_.perform([left]() mutable { left.reset(); });
    } else if (owner_.isBusThread()) {
        left.reset();
    } else {
        static auto* kept = new std::vector<std::shared_ptr<Kelvane>>();
        kept->push_back(std::move(left));
    }
}

std::optional<int> Session::address() const {
    const int address = address_.load();
    return address < 0 ? std::nullopt : std::optional<int>(address);
}

Session::Hold::Hold(const std::shared_ptr<Session>& session) : session_(session) {
    session_->owner_.hold(*session_);
}

Session::Hold::~Hold() { session_->owner_.unhold(*session_); }

Kelvane& Session::supply() {
    if (!supply_) {
        supply_ = instrument::makeSupply(cleanUp_ == CleanUp::Always
                                             ? Kelvane::CleanUp::Always
                                             : Kelvane::CleanUp::OnlyAnOpenedDevice);
    }
    return *supply_;
}

int16_t Session::Connect(int16_t address) {
    address_ = address;
    const int16_t result = supply().Connect(address);
    if (result == 1) {
        connected_ = true;
    }
    return result;
}

std::string Session::deviceName() const {
    const std::lock_guard lock(deviceMutex_);
    return deviceName_;
}

int16_t Session::ConnectDevice(const std::string& name) {
    {
        const std::lock_guard lock(deviceMutex_);
        deviceName_ = name;
    }
    const int16_t result = supply().ConnectDevice(name);
    if (result == 1) {
        connected_ = true;
    }
    return result;
}

void Session::releaseSupply() {
    connected_ = false;
    // Moved out first, so the session holds none while the clean-up runs.
    const std::unique_ptr<Kelvane> released = std::move(supply_);
}

} // namespace session
