#pragma once

#include "session/Sessions.h"
#include "tango/DeviceProperties.h"

#include <mutex>
#include <optional>
#include <string>

// The one bus of a server, its one owner and its sessions (one per device): the first device's
// Bus property installs it (on the bus thread), every other device must name the same bus. On the
// simulated bus each device brings a simulated supply to its own address.
namespace tango_server {

using Owner = session::BusOwner;

class ServerBus {
public:
    explicit ServerBus(Owner& owner);
    ~ServerBus();
    ServerBus(const ServerBus&) = delete;
    ServerBus& operator=(const ServerBus&) = delete;

    // The server's bus, made by main() before the devices.
    static ServerBus& instance();

    Owner& owner() { return owner_; }
    session::Sessions& sessions() { return sessions_; }

    // Nothing when the device may use the bus; else why not (the device then goes to FAULT).
    std::optional<std::string> join(const BusProperty& bus, int address);

    // The backend let go on the bus thread (a port or connection closed), then the bus thread
    // stopped.
    void shutDown();

private:
    Owner& owner_;
    session::Sessions sessions_;
    std::mutex mutex_;
    std::optional<BusProperty> joined_;
};

} // namespace tango_server
