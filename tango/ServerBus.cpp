#include "tango/ServerBus.h"

#include "bus/BusInstallation.h"
#include "instrument/gpib/DriverLayer.h"
#include "simulator/SimulatedBus.h"

#include <cstdio>

namespace tango_server {
namespace {

ServerBus* gInstance = nullptr;

bool sameBus(const bus::BusChoice& a, const bus::BusChoice& b) {
    if (std::holds_alternative<bus::SimulatedSupply>(a) ||
        std::holds_alternative<bus::SimulatedSupply>(b)) {
        return a.index() == b.index(); // one simulated bus, whatever the addresses
    }
    return a == b;
}

void printNotice(const std::string& line) {
    std::fprintf(stderr, "orvandel-tango-server: %s\n", line.c_str());
}

} // namespace

ServerBus::ServerBus(Owner& owner) : owner_(owner), sessions_(owner) { gInstance = this; }

ServerBus::~ServerBus() { gInstance = nullptr; }

ServerBus& ServerBus::instance() { return *gInstance; }

std::optional<std::string> ServerBus::join(const BusProperty& wanted, int address) {
    const std::lock_guard lock(mutex_);
    if (joined_ && !sameBus(joined_->choice, wanted.choice)) {
        return "Bus \"" + wanted.text +
               "\" differs from the bus of this server's other devices (\"" + joined_->text +
               "\"): all devices of one server share one bus; run another server "
               "instance for it";
    }
    const bool first = !joined_;
    joined_ = wanted;
    owner_.perform([first, choice = wanted.choice, address] {
        if (first) {
            bus::install(choice, printNotice);
        }
        if (const auto& simulated = bus::installed().simulated) {
            simulated->addSupply(address);
        }
    });
    return std::nullopt;
}

void ServerBus::shutDown() {
    owner_.shutDown([] { gpib::installBackend(nullptr); });
}

} // namespace tango_server
