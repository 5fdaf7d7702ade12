#pragma once

#include "simulator/SimulatedBus.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

// Who sent a call to the gateway: links belong to their client's connection, and an address
// look-up is answered with the address the client reached ("127.0.0.1", "::1").
struct Vxi11Client {
    std::uintptr_t id = 0;
    std::string localAddress = "127.0.0.1";
};

// A LAN/GPIB gateway in front of the simulated bus, as VXI-11 gateways serve their GPIB
// instruments: a portmapper (version 2 GETPORT, rpcbind 3 and 4 GETADDR) and the core channel
// (create_link, device_write, device_read, device_clear, destroy_link). The simulated supply
// answers as "gpib0,N" at its address and as "inst0", the name clients use for a LAN
// instrument. A link to an address where nobody listens is made, as on a real gateway; its
// clear and its writes fail with I/O error (17), its reads and status-byte reads with I/O
// timeout (15). Calls are answered as RFC 5531 says: arguments that do not decode get
// GARBAGE_ARGS (nothing is done), a version it does not serve PROG_MISMATCH with the versions
// it does.
class Vxi11Gateway {
public:
    using Client = Vxi11Client;

    explicit Vxi11Gateway(SimulatedBus& bus) : bus_(bus) {}

    void setCorePort(std::uint16_t port) { corePort_ = port; }
    // One RPC call record in, its reply record out; empty for a message that is no call.
    std::string handle(std::string_view record, const Client& client = {});
    // The client's connection closed: its links are released.
    void release(std::uintptr_t client);
    // As after a restart of the gateway: every link is gone.
    void restart() { links_.clear(); }
    std::size_t linkCount() const { return links_.size(); }
    // The next call of `procedure` is served as usual but answered with `results` (for tests
    // of what a client makes of a gateway's odd replies).
    void answerNext(std::uint32_t procedure, std::string results) {
        replaced_[procedure] = std::move(results);
    }

    // The procedures served, "create_link gpib0,2" and so on, while recording (for tests).
    void record(bool on) { recording_ = on; }
    const std::vector<std::string>& served() const { return served_; }
    std::size_t openLinks() const { return links_.size(); }

private:
    struct Link {
        std::string device;
        int descriptor;
        std::uintptr_t client;
    };

    std::string portmapper(std::uint32_t version, std::uint32_t procedure, std::string_view args,
                           const Client& client, std::uint32_t& status);
    std::string core(std::uint32_t procedure, std::string_view args, const Client& client,
                     std::uint32_t& status);
    void note(const std::string& line);

    SimulatedBus& bus_;
    std::uint16_t corePort_ = 0;
    std::map<std::int32_t, Link> links_;
    std::int32_t nextLink_ = 1;
    bool recording_ = false;
    std::vector<std::string> served_;
    std::map<std::uint32_t, std::string> replaced_;
};

} // namespace simulator
