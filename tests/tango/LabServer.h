#pragma once

#include "bus/BusInstallation.h"
#include "session/BusOwner.h"
#include "simulator/SimulatedBus.h"
#include "tango/ServerBus.h"

#include <tango.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// The lab server inside the test program: its device class on the simulated bus, served by
// TANGO on the loopback address with a property file as its database, and clients in the same
// program. TANGO allows one server per program, so it is made once for the whole run.
class LabServer final : public ::testing::Environment {
public:
    // Each device: its name's last part is its address on the simulated bus.
    struct Device {
        std::string name;
        std::string properties; // lines "NAME->PROPERTY: VALUE"
    };
    explicit LabServer(std::vector<Device> devices) : devices_(std::move(devices)) {}

    static LabServer& instance();

    void SetUp() override;
    void TearDown() override;

    // A client of `device`, reading from the device itself (never from the polling buffer).
    std::unique_ptr<Tango::DeviceProxy> client(const std::string& device) const;
    // Runs `work` on the bus thread, between two requests.
    void onBus(const std::function<void(simulator::SimulatedBus&)>& work);
    // What was written to the supply at `address` since the last forget().
    std::vector<std::string> writesTo(int address) const;
    void forget();
    session::BusOwner& owner() { return *owner_; }

private:
    std::vector<Device> devices_;
    std::string folder_;
    int port_ = 0;
    std::unique_ptr<session::BusOwner> owner_;
    std::unique_ptr<tango_server::ServerBus> bus_;
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    std::thread orb_;
};

} // namespace testing_support
