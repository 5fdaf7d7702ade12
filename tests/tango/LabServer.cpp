#include "tests/tango/LabServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <map>

namespace testing_support {
namespace {

LabServer* gInstance = nullptr;

int freePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// The supply each descriptor was opened for, from the bus's own record of its ibdev calls.
std::map<int, int> gAddressOf;

void noteDescriptors(const std::vector<simulator::TranscriptEntry>& entries) {
    for (const simulator::TranscriptEntry& entry : entries) {
        if (entry.call == simulator::DriverCall::Ibdev && entry.arguments.size() > 1) {
            gAddressOf[entry.ud] = entry.arguments[1];
        }
    }
}

} // namespace

LabServer& LabServer::instance() { return *gInstance; }

void LabServer::SetUp() {
    gInstance = this;
    static QTemporaryDir folder;
    folder_ = folder.path().toStdString();
    port_ = freePort();
    const std::string file = folder_ + "/lab.db";
    {
        std::ofstream database(file);
        database << "orvandel-tango-server/test/DEVICE/OrvandelSupply: ";
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            database << (i ? ", " : "") << devices_[i].name;
        }
        database << "\n";
        for (const Device& device : devices_) {
            database << device.properties;
        }
    }
    owner_ = std::make_unique<session::BusOwner>(session::BusOwner::Boxes::None);
    bus_ = std::make_unique<tango_server::ServerBus>(*owner_);
    arguments_ = {"orvandel-tango-server", "test", "-file=" + file, "-ORBendPoint",
                  "giop:tcp:127.0.0.1:" + std::to_string(port_)};
    for (std::string& argument : arguments_) {
        argv_.push_back(argument.data());
    }
    argv_.push_back(nullptr);
    Tango::Util* util = Tango::Util::init(static_cast<int>(arguments_.size()), argv_.data());
    util->server_init(false);
    // TANGO's loop runs on a thread omniORB knows.
    orb_ = std::thread([util] {
        omni_thread::create_dummy();
        util->server_run();
        omni_thread::release_dummy();
    });
    onBus([](simulator::SimulatedBus& bus) { bus.keepTranscript(true); });
    // Connected again with the bus recording, so what is written can be told apart by supply.
    for (const Device& device : devices_) {
        client(device.name)->command_inout("Init");
    }
}

void LabServer::TearDown() {
    Tango::Util::instance()->shutdown_ds(); // as the admin device's Kill: the devices go first
    orb_.join();
    bus_->shutDown();
}

std::unique_ptr<Tango::DeviceProxy> LabServer::client(const std::string& device) const {
    const std::string name =
        "tango://127.0.0.1:" + std::to_string(port_) + "/" + device + "#dbase=no";
    auto proxy = std::make_unique<Tango::DeviceProxy>(name.c_str());
    proxy->set_source(Tango::DEV);
    return proxy;
}

void LabServer::onBus(const std::function<void(simulator::SimulatedBus&)>& work) {
    owner_->perform([&work] { work(*bus::installed().simulated); });
}

std::vector<std::string> LabServer::writesTo(int address) const {
    std::vector<std::string> written;
    const auto entries = bus::installed().simulated->transcript();
    noteDescriptors(entries);
    for (const simulator::TranscriptEntry& entry : entries) {
        if (entry.call == simulator::DriverCall::Ibwrt && gAddressOf[entry.ud] == address) {
            written.push_back(entry.bytes);
        }
    }
    return written;
}

void LabServer::forget() {
    onBus([](simulator::SimulatedBus& bus) {
        noteDescriptors(bus.transcript());
        bus.clearTranscript();
    });
}

} // namespace testing_support
