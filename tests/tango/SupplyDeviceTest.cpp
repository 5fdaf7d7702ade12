// The device class as a TANGO client sees it: each case sets the supply's replies on the
// simulated bus, does what a client does and looks at the value, its quality, the exception and
// what reached the supply.
#include "instrument/gpib/GpibCodes.h"
#include "tango/OrvandelSupply.h"
#include "tests/tango/LabServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using testing_support::LabServer;

namespace {

constexpr int kAddress = 2;
const std::string kDevice = "lab/test/2";
// Two devices for Init while TANGO polls them.
const std::vector<std::string> kBusyDevices{"lab/test/3", "lab/test/4"};

std::string properties(const std::string& device, int address, int samplingPeriod) {
    return device + "->Bus: simulated\n" + device + "->Address: " + std::to_string(address) + "\n" +
           device + "->SamplingPeriod: " + std::to_string(samplingPeriod) + "\n" + device +
           "->ReconnectPeriod: 1000\n";
}

// Polled as often as the device's SamplingPeriod asks, or not at all.
void poll(Tango::DeviceProxy& device, bool polled) {
    for (const char* attribute : tango_server::OrvandelSupply::kPolled) {
        if (device.is_attribute_polled(attribute) != polled) {
            if (polled) {
                device.poll_attribute(attribute, 100);
            } else {
                device.stop_poll_attribute(attribute);
            }
        }
    }
}

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The reason of the client's exception, or nothing when the call succeeded.
template <typename Call> std::string failureOf(Call call) {
    try {
        call();
    } catch (const Tango::DevFailed& failed) {
        return std::string(failed.errors[0].reason.in());
    }
    return {};
}

void waitUntil(Tango::DeviceProxy& device, Tango::DevState state) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (device.state() != state && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void waitUntilConnected(Tango::DeviceProxy& device) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (device.state() == Tango::INIT && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class SupplyDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // Every device connected and polled once at start, so the supply's scripted replies
        // go to this test's requests only.
        for (const std::string& name : kBusyDevices) {
            const auto busy = server().client(name);
            poll(*busy, false);
            waitUntilConnected(*busy);
        }
        device = server().client(kDevice);
        waitUntilConnected(*device);
        ASSERT_NE(device->state(), Tango::FAULT) << device->status();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server().forget();
    }

    static LabServer& server() { return LabServer::instance(); }

    void answer(const std::vector<std::string>& replies) {
        server().onBus([&replies](simulator::SimulatedBus& bus) {
            for (const std::string& reply : replies) {
                bus.answerNextQuery(reply);
            }
        });
    }

    // The read value and the set value of a number, switch or word attribute.
    std::pair<double, double> readAndSet(const std::string& name) {
        Tango::DeviceAttribute attribute = device->read_attribute(name.c_str());
        const auto pair = [](auto read, auto set) {
            return std::pair{static_cast<double>(read.at(0)), static_cast<double>(set.at(0))};
        };
        switch (attribute.get_type()) {
        case Tango::DEV_DOUBLE: {
            std::vector<Tango::DevDouble> read, set;
            attribute.extract_read(read);
            attribute.extract_set(set);
            return pair(read, set);
        }
        case Tango::DEV_BOOLEAN: {
            std::vector<Tango::DevBoolean> read, set;
            attribute.extract_read(read);
            attribute.extract_set(set);
            return pair(read, set);
        }
        default: {
            std::vector<Tango::DevShort> read, set;
            attribute.extract_read(read);
            attribute.extract_set(set);
            return pair(read, set);
        }
        }
    }

    std::unique_ptr<Tango::DeviceProxy> device;
};

TEST_F(SupplyDevice, StateAndStatusFollowTheSupplysRegisters) {
    struct Case {
        std::string out, fault, status; // the replies to OUT?, FAULT? and STS?
        Tango::DevState state;
        std::string statusLine;
        std::string voltage = "VOUT 0.000"; // and to VOUT? and IOUT?
        std::string current = "IOUT 0.000";
    };
    const Case cases[] = {
        {"OUT 1", "FAULT 0", "STS 513", Tango::ON, "The output is on."},
        {"OUT 0", "FAULT 0", "STS 512", Tango::OFF, "The output is off."},
        {"OUT 1", "FAULT 128", "STS 641", Tango::ALARM, "Fault register: ERR"},
        // an output beyond its soft limit (60 V, 10 A): beyond its alarm level
        {"OUT 1", "FAULT 0", "STS 513", Tango::ALARM,
         "The output is on; the output voltage 60.5 V is beyond the limit 60 V.", "VOUT 60.500"},
        {"OUT 1", "FAULT 0", "STS 514", Tango::ALARM,
         "The output is on; the output current 10.2 A is beyond the limit 10 A.", "VOUT 1.000",
         "IOUT 10.200"},
        // an over-voltage trip stops the output, whether the mask reports it or not
        {"OUT 1", "FAULT 8", "STS 520", Tango::FAULT,
         "Tripped: OV; the output is stopped (Clear or Reset)."},
        {"OUT 1", "FAULT 0", "STS 520", Tango::FAULT,
         "Tripped: OV; the output is stopped (Clear or Reset)."},
        {"OUT 7", "FAULT 0", "STS 513", Tango::FAULT,
         "The supply gave no usable reply to \"OUT?\"."},
        {"OUT 1", "FAULT x", "STS 513", Tango::FAULT,
         "The supply gave no usable reply to \"FAULT?\"."},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> replies{c.out + "\r\n", c.fault + "\r\n", c.status + "\r\n",
                                               c.voltage + "\r\n", c.current + "\r\n"};
        answer(replies);
        EXPECT_EQ(device->state(), c.state) << c.statusLine;
        answer(replies);
        EXPECT_EQ(device->status(), c.statusLine);
    }
}

TEST_F(SupplyDevice, ReadsGiveTheValueOrInvalidQualityNeverAMadeUpValue) {
    struct Case {
        std::string attribute;
        std::string reply;
        Tango::AttrQuality quality;
        double value; // when valid
    };
    const Case cases[] = {
        {"OutputVoltage", "VOUT 12.500", Tango::ATTR_VALID, 12.5},
        {"OutputVoltage", "VOUT garbage", Tango::ATTR_INVALID, 0},
        {"OutputVoltage", "VOUT 70.000", Tango::ATTR_ALARM, 70}, // beyond the 60 V soft limit
        {"OutputCurrent", "IOUT 10.001", Tango::ATTR_ALARM, 10.001},
        {"OutputCurrent", "IOUT", Tango::ATTR_INVALID, 0},
        {"Output", "OUT 1", Tango::ATTR_VALID, 1},
        {"Output", "OUT 7", Tango::ATTR_INVALID, 0},
        {"Foldback", "FOLD 3", Tango::ATTR_INVALID, 0},
        {"FaultRegister", "FAULT 8", Tango::ATTR_VALID, 8},
        {"ErrorRegister", "ERR 6", Tango::ATTR_VALID, 6},
        {"ErrorRegister", "ERR six", Tango::ATTR_INVALID, 0},
        {"ServiceRequest", "SRQ 1", Tango::ATTR_VALID, 1},
        {"LocalLockout", "LOC 1", Tango::ATTR_VALID, 1},
    };
    for (const Case& c : cases) {
        answer({c.reply + "\r\n"});
        Tango::DeviceAttribute attribute = device->read_attribute(c.attribute.c_str());
        EXPECT_EQ(attribute.get_quality(), c.quality) << c.attribute << " " << c.reply;
        EXPECT_FALSE(attribute.has_failed()) << c.attribute << " " << c.reply; // no exception
        if (c.quality != Tango::ATTR_INVALID) {
            double value = 0;
            if (attribute.get_type() == Tango::DEV_DOUBLE) {
                attribute >> value;
            } else if (attribute.get_type() == Tango::DEV_BOOLEAN) {
                bool on = false;
                attribute >> on;
                value = on;
            } else {
                Tango::DevShort word = 0;
                attribute >> word;
                value = word;
            }
            EXPECT_EQ(value, c.value) << c.attribute << " " << c.reply;
        }
    }
}

TEST_F(SupplyDevice, AWriteIsDoneOnlyWhenTheErrorRegisterSaysSo) {
    struct Case {
        std::string errorReply; // to the ERR? after the setting
        std::string reason;     // of the client's exception; empty: done
    };
    const Case cases[] = {
        {"ERR 0", ""},
        {"ERR 6", "instrument error"},
        {"ERR 5", "instrument error"},
        {"ERR garbled", "instrument error"}, // no usable error register is never "no error"
    };
    for (const Case& c : cases) {
        server().forget();
        answer({c.errorReply + "\r\n"});
        EXPECT_EQ(failureOf([&] {
                      Tango::DeviceAttribute written("Voltage", Tango::DevDouble(5));
                      device->write_attribute(written);
                  }),
                  c.reason)
            << c.errorReply;
        EXPECT_EQ(server().writesTo(kAddress), (std::vector<std::string>{"VSET  5", "ERR? "}));
        answer({c.errorReply + "\r\n"});
        EXPECT_EQ(failureOf([&] { device->command_inout("On"); }), c.reason) << c.errorReply;
    }
}

TEST_F(SupplyDevice, WritesOutsideTheRangeAreRefusedWithNothingSent) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        std::string attribute;
        double value;
    };
    const Case cases[] = {
        {"Voltage", nan},      {"Voltage", inf},        {"Voltage", -inf},
        {"Voltage", -1},       {"Voltage", 60.5},       {"Current", 10.5},
        {"Current", nan},      {"VoltageLimit", 1e308}, {"VoltageLimit", -0.5},
        {"CurrentLimit", nan}, {"OverVoltage", 1e13},   {"OverVoltage", -inf},
        {"Delay", 1e308},      {"Delay", 3.4e39},       {"Delay", -1},
        {"Delay", nan},        {"FaultMask", -1},       {"FaultMask", 9000},
    };
    for (const Case& c : cases) {
        server().forget();
        EXPECT_EQ(failureOf([&] {
                      Tango::DeviceAttribute written;
                      if (c.attribute == "FaultMask") {
                          written = Tango::DeviceAttribute(c.attribute.c_str(),
                                                           static_cast<Tango::DevShort>(c.value));
                      } else {
                          written = Tango::DeviceAttribute(c.attribute.c_str(), c.value);
                      }
                      device->write_attribute(written);
                  }),
                  "API_WAttrOutsideLimit")
            << c.attribute << " " << c.value;
        EXPECT_EQ(server().writesTo(kAddress), std::vector<std::string>{})
            << c.attribute << " " << c.value;
    }
}

TEST_F(SupplyDevice, NumbersGoOutAtTheSupplysStepInThePanelsText) {
    struct Case {
        std::string attribute;
        double value;
        std::string sent;
    };
    const Case cases[] = {
        {"Voltage", 5e-324, "VSET  0"},
        {"Voltage", 12.3456, "VSET  12.346"},
        {"OverVoltage", 65.9999, "OVSET  66"},
        {"Delay", 2.5, "DLY  2.5"},
        {"Delay", 0.1, "DLY  0.1"},
    };
    for (const Case& c : cases) {
        server().forget();
        Tango::DeviceAttribute written(c.attribute.c_str(), c.value);
        EXPECT_NO_THROW(device->write_attribute(written)) << c.attribute;
        EXPECT_EQ(server().writesTo(kAddress), (std::vector<std::string>{c.sent, "ERR? "}));
    }
    Tango::DeviceAttribute zero("Voltage", Tango::DevDouble(0));
    device->write_attribute(zero);
}

TEST_F(SupplyDevice, SetValuesAreWhatTheSupplyHoldsAfterConnectionAndAfterReset) {
    const std::vector<std::string> settings{
        "Voltage", "Current", "VoltageLimit", "CurrentLimit", "OverVoltage", "Delay",
        "Output",  "Hold",    "AuxA",         "AuxB",         "Foldback",    "FaultMask"};
    const auto expectSetValuesHeld = [&](const std::string& when) {
        for (const std::string& name : settings) {
            const auto [read, set] = readAndSet(name);
            EXPECT_EQ(set, read) << name << " " << when;
        }
    };
    expectSetValuesHeld("after connection");
    Tango::DeviceAttribute limit("VoltageLimit", Tango::DevDouble(50));
    device->write_attribute(limit);
    Tango::DeviceAttribute aux("AuxA", true);
    device->write_attribute(aux);
    device->command_inout("Clear"); // the supply's power-on settings
    expectSetValuesHeld("after Clear");
    EXPECT_EQ(readAndSet("VoltageLimit").second, 60);
    // Changed behind the device's back (from the panel, say), then Reset.
    server().onBus(
        [](simulator::SimulatedBus& bus) { bus.supplyAt(kAddress)->receive("VMAX 40"); });
    device->command_inout("Reset");
    expectSetValuesHeld("after Reset");
    EXPECT_EQ(readAndSet("VoltageLimit").second, 40);
    device->command_inout("Clear");
}

TEST_F(SupplyDevice, TheSoftLimitsAreTheAlarmLevelsOfSettingsAndReadings) {
    const auto maxAlarms = [&] {
        std::vector<std::string> levels;
        for (const char* name : {"Voltage", "OutputVoltage", "Current", "OutputCurrent"}) {
            levels.push_back(device->get_attribute_config(name).alarms.max_alarm);
        }
        return levels;
    };
    EXPECT_EQ(maxAlarms(), (std::vector<std::string>{"60", "60", "10", "10"}));
    Tango::DeviceAttribute limit("CurrentLimit", Tango::DevDouble(4));
    device->write_attribute(limit);
    EXPECT_EQ(maxAlarms(), (std::vector<std::string>{"60", "60", "4", "4"}));
    device->command_inout("Clear");
    EXPECT_EQ(maxAlarms(), (std::vector<std::string>{"60", "60", "10", "10"}));
}

TEST_F(SupplyDevice, ARequestNotStartedInTimeIsDroppedBeforeTheClientGivesUp) {
    using tango_server::OrvandelSupply;
    device->set_timeout_millis(6000);
    struct Case {
        std::string attribute;
        std::chrono::milliseconds startWithin;
        std::chrono::milliseconds before; // the answer comes before this
    };
    const Case cases[] = {
        {"Voltage", OrvandelSupply::kStartWithin, std::chrono::milliseconds(3000)}, // the client's
        // a polled reading waits no longer than TANGO's polling does, which holds the monitor
        {"OutputVoltage", OrvandelSupply::kPollStartWithin, OrvandelSupply::kStartWithin},
    };
    for (const Case& c : cases) {
        // The bus is held by an exchange longer than the device lets a request wait.
        server().owner().request(nullptr,
                                 [](session::Exchange&) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(3200));
                                     return true;
                                 },
                                 session::BusOwner::Wait::Queue, session::BusOwner::Report::None,
                                 nullptr, {});
        const auto start = Clock::now();
        EXPECT_EQ(failureOf([&] { device->read_attribute(c.attribute.c_str()); }), "bus busy");
        const long long waited = msSince(start);
        EXPECT_GE(waited, c.startWithin.count() - 100) << c.attribute;
        EXPECT_LT(waited, c.before.count()) << c.attribute;
        std::this_thread::sleep_for(std::chrono::milliseconds(3300) - (Clock::now() - start));
        EXPECT_EQ(server().writesTo(kAddress), std::vector<std::string>{}); // nothing sent, ever
    }
}

TEST_F(SupplyDevice, ASupplyThatStopsAnsweringIsUnknownAndComesBackByItself) {
    struct Case {
        std::string when;
        std::function<void()> lose; // makes the supply fail one exchange
    };
    const auto failNextWrite = [] {
        LabServer::instance().onBus([](simulator::SimulatedBus& bus) {
            bus.failNextAt(simulator::DriverCall::Ibwrt, kAddress, gpib::kERR, gpib::kENOL);
        });
    };
    const Case cases[] = {
        {"connecting",
         [&] {
             failNextWrite();
             device->command_inout("Init");
         }},
        {"looking at the output",
         [&] {
             failNextWrite();
             device->state();
         }},
    };
    for (const Case& c : cases) {
        c.lose();
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (device->state() == Tango::INIT && Clock::now() < until) {
        }
        EXPECT_EQ(device->state(), Tango::UNKNOWN) << c.when;
        const std::string status = device->status();
        EXPECT_NE(status.find("No Listener"), std::string::npos) << status;
        EXPECT_NE(status.find("Next try in 1 s (every 1000 ms)."), std::string::npos) << status;
        const auto lost = Clock::now();
        waitUntil(*device, Tango::ON);
        EXPECT_EQ(device->state(), Tango::ON) << c.when << ": " << device->status();
        EXPECT_GE(msSince(lost), 500) << c.when; // not before its ReconnectPeriod
    }
}

TEST(SupplyDeviceInit, InitAnswersAtOnceWhileTangoPollsTheDevice) {
    LabServer& server = LabServer::instance();
    std::vector<std::unique_ptr<Tango::DeviceProxy>> devices;
    for (const std::string& name : kBusyDevices) {
        devices.push_back(server.client(name));
        poll(*devices.back(), true);
    }
    long long slowest = 0;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        devices[static_cast<std::size_t>(i) % devices.size()]->command_inout("Init");
        slowest = std::max(slowest, msSince(start));
    }
    EXPECT_LT(slowest, 1000);
    for (auto& device : devices) {
        poll(*device, false);
        waitUntilConnected(*device);
        EXPECT_TRUE(device->state() == Tango::ON || device->state() == Tango::OFF)
            << device->status();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    std::vector<LabServer::Device> devices{{kDevice, properties(kDevice, kAddress, 3600000)}};
    for (const std::string& name : kBusyDevices) {
        const int address = std::stoi(name.substr(name.rfind('/') + 1));
        devices.push_back({name, properties(name, address, 100)});
    }
    ::testing::AddGlobalTestEnvironment(new LabServer(devices));
    return RUN_ALL_TESTS();
}
