#pragma once

#include "simulator/SimulatedBus.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

// A LAN/GPIB gateway in front of the simulated bus, as VXI-11 gateways serve their GPIB
// instruments: a portmapper (version 2 GETPORT, rpcbind 3 and 4 GETADDR) and the core channel
// (create_link, device_write, device_read, device_clear, destroy_link). The simulated supply
// answers as "gpib0,N" at its address and as "inst0", the name clients use for a LAN
// instrument. A link to an address where nobody listens is made, as on a real gateway; its
// clear and its writes fail with I/O error (17), its reads and status-byte reads with I/O
// timeout (15).
class Vxi11Gateway {
public:
    explicit Vxi11Gateway(SimulatedBus& bus) : bus_(bus) {}

    void setCorePort(std::uint16_t port) { corePort_ = port; }
    // One RPC call record in, its reply record out; empty for a message that is no call.
    std::string handle(std::string_view record);
    // As after a restart of the gateway: every link is gone.
    void restart() { links_.clear(); }

    // The procedures served, "create_link gpib0,2" and so on, while recording (for tests).
    void record(bool on) { recording_ = on; }
    const std::vector<std::string>& served() const { return served_; }
    std::size_t openLinks() const { return links_.size(); }

private:
    struct Link {
        std::string device;
        int descriptor;
    };

    std::string portmapper(std::uint32_t version, std::uint32_t procedure, std::string_view args,
                           std::uint32_t& status);
    std::string core(std::uint32_t procedure, std::string_view args, std::uint32_t& status);
    void note(const std::string& line);

    SimulatedBus& bus_;
    std::uint16_t corePort_ = 0;
    std::map<std::int32_t, Link> links_;
    std::int32_t nextLink_ = 1;
    bool recording_ = false;
    std::vector<std::string> served_;
};

} // namespace simulator
