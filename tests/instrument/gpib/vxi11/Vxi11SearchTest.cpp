#include "globals/GlobalValues.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"
#include "instrument/gpib/vxi11/Vxi11Backend.h"
#include "simulator/EmulatedGatewayThread.h"
#include "tests/support/OperatorFixture.h"
#include "tests/support/SearchAll.h"

#include <gtest/gtest.h>

#include <algorithm>

using gpib::transport::Vxi11Address;
using gpib::vxi11::Vxi11Backend;
using testing_support::searchBus;

namespace {

class Vxi11SearchTest : public testing_support::OperatorFixture {
protected:
    void install(simulator::EmulatedGatewayThread& gateway) {
        ASSERT_TRUE(gateway.listening());
        Vxi11Backend::Options options;
        options.notice = [this](const std::string& line) { notices.push_back(line); };
        gpib::installBackend(std::make_shared<Vxi11Backend>(
            Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"}, options));
    }
    std::vector<std::string> notices;
};

// What the gateway serves for a search of addresses 1 to `last` on a fresh backend.
std::vector<std::string> searchProcedures(int last) {
    std::vector<std::string> lines = {"getport 395183"};
    for (int address = 1; address <= last; ++address) {
        lines.push_back("create_link gpib0," + std::to_string(address));
        lines.emplace_back("device_readstb");
        lines.emplace_back("destroy_link");
    }
    return lines;
}

} // namespace

TEST_F(Vxi11SearchTest, AStatusByteOnALinkOfItsOwnFindsExactlyTheInstruments) {
    for (const std::vector<int>& addresses : testing_support::deviceTables()) {
        simulator::EmulatedGatewayThread gateway(0, addresses);
        install(gateway);
        const auto result = searchBus();
        EXPECT_EQ(result.found, addresses);
        EXPECT_FALSE(result.stop);
        // Only links and status bytes: no device_write or device_read, and every link gone.
        EXPECT_EQ(gateway.served(), searchProcedures(30));
        EXPECT_EQ(gateway.openLinks(), 0u);
        gpib::installBackend(nullptr);
    }
    EXPECT_TRUE(prompt->asked.empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(Vxi11SearchTest, ConnectAfterAWholeOrCancelledSearchHasTodaysTraffic) {
    const std::vector<std::string> connectAt2 = {"create_link gpib0,2", "device_clear",
                                                 "device_write VMAX?",  "device_read 30",
                                                 "device_write IMAX?",  "device_read 30"};
    for (const int lastAsked : {30, 12}) {
        simulator::EmulatedGatewayThread gateway(0, {2, 5});
        install(gateway);
        EXPECT_EQ(searchBus(lastAsked).found, (std::vector<int>{2, 5}));
        EXPECT_EQ(gateway.openLinks(), 0u);
        ASSERT_EQ(supply().Connect(2), 1);
        EXPECT_EQ(supply().MaxVoltage(), 60.0);
        std::vector<std::string> expected = searchProcedures(lastAsked);
        expected.insert(expected.end(), connectAt2.begin(), connectAt2.end());
        EXPECT_EQ(gateway.served(), expected) << lastAsked;
        EXPECT_EQ(gateway.openLinks(), 1u); // Connect's own
        releaseSupply();
        EXPECT_EQ(gateway.openLinks(), 0u);
        gpib::installBackend(nullptr);
    }
}

TEST_F(Vxi11SearchTest, ADroppedCallEndsTheSearchAndLeavesNoLinkBehind) {
    simulator::EmulatedGatewayThread gateway(0, {2, 20});
    install(gateway);
    EXPECT_EQ(searchBus(10).found, std::vector<int>{2});
    gateway.run([&] { gateway.server().dropNextCall(); });
    const auto result = searchBus();
    ASSERT_TRUE(result.stop);
    EXPECT_EQ(result.stoppedAt, 1);
    EXPECT_EQ(result.stop->kind, instrument::Probe::Kind::Failed);
    EXPECT_EQ(result.stop->failure->error, gpib::kEDVR);
    EXPECT_TRUE(prompt->asked.empty());
    // The next search opens the channel again.
    EXPECT_EQ(searchBus().found, (std::vector<int>{2, 20}));
    EXPECT_EQ(gateway.openLinks(), 0u);
}
