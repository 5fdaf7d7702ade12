/*
 * Checks that a bus search through the VXI-11 backend finds exactly the instruments an emulated
 * gateway on a local thread was given, using only a link, a status-byte read and a link teardown
 * per address. Each gateway gets a fresh backend, and looping cases uninstall that backend before
 * their gateway is destroyed at the end of the iteration. The gateway's log of served procedures
 * is compared whole against searchProcedures, so any extra or missing call fails a test. Failure
 * cases spoil one call and expect the search to stop there as a driver failure, and the next
 * search to reopen the channel and find everyone again.
 */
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

// Adds to the operator fixture a way to point the driver layer at one gateway, and keeps the
// backend's notices so a test can require that none came.
class Vxi11SearchTest : public testing_support::OperatorFixture {
protected:
    // Builds the backend for the gateway's portmapper port on the loopback address with the
    // interface "gpib0" and installs it as the driver layer's backend; the gateway must already be
    // listening for the backend to reach it.
    void install(simulator::EmulatedGatewayThread& gateway) {
        ASSERT_TRUE(gateway.listening());
        Vxi11Backend::Options options;
        options.notice = [this](const std::string& line) { notices.push_back(line); };
        gpib::installBackend(std::make_shared<Vxi11Backend>(
            Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"}, options));
    }
    // Lines reported through the backend's notice callback, in the order they came.
    std::vector<std::string> notices;
};

// What the gateway serves for a search of addresses 1 to `last` on a fresh backend.
std::vector<std::string> searchProcedures(int last) {
    // The port lookup comes once, then three calls per address whether or not anything answers
    // there; for last = 2 the list is getport, then create_link gpib0,1, device_readstb,
    // destroy_link, then the same three for gpib0,2.
    std::vector<std::string> lines = {"getport 395183"};
    for (int address = 1; address <= last; ++address) {
        lines.push_back("create_link gpib0," + std::to_string(address));
        lines.emplace_back("device_readstb");
        lines.emplace_back("destroy_link");
    }
    return lines;
}

} // namespace

// Runs a search once per device table, each on a new gateway and backend, and expects the found
// list to equal the table in the same order with no stop.
TEST_F(Vxi11SearchTest, AStatusByteOnALinkOfItsOwnFindsExactlyTheInstruments) {
    for (const std::vector<int>& addresses : testing_support::deviceTables()) {
        simulator::EmulatedGatewayThread gateway(0, addresses);
        install(gateway);
        const auto result = searchBus();
        EXPECT_EQ(result.found, addresses);
        EXPECT_FALSE(result.stop);
        // Only links and status bytes: no device_write or device_read, and every link gone.
        EXPECT_EQ(gateway.served(), searchProcedures(30));
        // Every create_link of the search was matched by a destroy_link.
        EXPECT_EQ(gateway.openLinks(), 0u);
        // Uninstalls the backend while its gateway still exists.
        gpib::installBackend(nullptr);
    }
    // No operator report and no backend notice across all the tables.
    EXPECT_TRUE(prompt->asked.empty());
    EXPECT_TRUE(notices.empty());
}

// After a whole search of 30 addresses or one ended at 12, connecting at address 2 must add
// exactly Connect's traffic to the search's own, so the search leaves nothing that changes it.
TEST_F(Vxi11SearchTest, ConnectAfterAWholeOrCancelledSearchHasTodaysTraffic) {
    // Connect's traffic: its own link, a device clear, then the VMAX? and IMAX? queries, each
    // write followed by its read.
    const std::vector<std::string> connectAt2 = {"create_link gpib0,2", "device_clear",
                                                 "device_write VMAX?",  "device_read 30",
                                                 "device_write IMAX?",  "device_read 30"};
    for (const int lastAsked : {30, 12}) {
        simulator::EmulatedGatewayThread gateway(0, {2, 5});
        install(gateway);
        // Both instruments lie within 1 to 12, so the shorter search finds them too.
        EXPECT_EQ(searchBus(lastAsked).found, (std::vector<int>{2, 5}));
        EXPECT_EQ(gateway.openLinks(), 0u);
        // Connect reports success with 1.
        ASSERT_EQ(supply().Connect(2), 1);
        EXPECT_EQ(supply().MaxVoltage(), 60.0);
        std::vector<std::string> expected = searchProcedures(lastAsked);
        expected.insert(expected.end(), connectAt2.begin(), connectAt2.end());
        EXPECT_EQ(gateway.served(), expected) << lastAsked;
        EXPECT_EQ(gateway.openLinks(), 1u); // Connect's own
        // Releasing the supply removes Connect's link, leaving none open.
        releaseSupply();
        EXPECT_EQ(gateway.openLinks(), 0u);
        gpib::installBackend(nullptr);
    }
}

// One dropped call makes the next search stop as a driver failure (kEDVR) with no operator box,
// and the search after that works again.
TEST_F(Vxi11SearchTest, ADroppedCallEndsTheSearchAndLeavesNoLinkBehind) {
    simulator::EmulatedGatewayThread gateway(0, {2, 20});
    install(gateway);
    // Searching 1 to 10 finds only 2, since the other instrument is at 20; this search opens the
    // channel the dropped call hits.
    EXPECT_EQ(searchBus(10).found, std::vector<int>{2});
    // Only the next call is dropped, the first call of the following search, hence stoppedAt 1.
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

// A success reply lacking the value that should follow it, at address 1, ends the search as a
// driver failure with only kERR in the status and kEDVR as the error.
TEST_F(Vxi11SearchTest, ASuccessWithoutWhatItCarriesEndsTheSearchAsADriverFailure) {
    using gpib::vxi11::XdrWriter;
    struct Case {
        const char* what;
        std::uint32_t procedure; // its first call, at address 1, is answered with `results`
        std::string results;
    };
    // Each reply is a single XDR 32-bit zero, the error field alone, with no status byte or link
    // id after it.
    const Case cases[] = {
        {"device_readstb: no error, no status byte", gpib::vxi11::kDeviceReadStb,
         XdrWriter().i32(0).bytes()},
        {"create_link: no error, no link", gpib::vxi11::kCreateLink, XdrWriter().i32(0).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        simulator::EmulatedGatewayThread gateway(0, {2, 20});
        install(gateway);
        // Only the first reply to that procedure is replaced, the one at address 1.
        gateway.run([&] { gateway.server().gateway().answerNext(c.procedure, c.results); });
        const auto result = searchBus();
        EXPECT_TRUE(result.found.empty()); // nobody counted at address 1
        ASSERT_TRUE(result.stop);
        EXPECT_EQ(result.stoppedAt, 1);
        EXPECT_EQ(result.stop->kind, instrument::Probe::Kind::Failed);
        // Only the error bit, unlike the time-out case below.
        EXPECT_EQ(static_cast<uint16_t>(result.stop->failure->status), gpib::kERR);
        EXPECT_EQ(result.stop->failure->error, gpib::kEDVR);
        // The channel went, and the probe's link with it; the next search opens it again.
        EXPECT_EQ(searchBus().found, (std::vector<int>{2, 20}));
        // No link stays open, including the one the device_readstb case had opened at address 1.
        EXPECT_EQ(gateway.openLinks(), 0u);
        gpib::installBackend(nullptr);
    }
    EXPECT_TRUE(prompt->asked.empty());
}

// A gateway that stops answering partway through address 5 ends the search there as a time-out
// failure, well within the run's limit, and nothing is sent after the unanswered call.
TEST_F(Vxi11SearchTest, AGatewayThatStopsAnsweringEndsTheSearchAtItsFirstUnansweredCall) {
    using namespace std::chrono_literals;
    struct Case {
        const char* unanswered; // at address 5, the gateway's last call served
        // Calls answered at address 5 before the silence: 0, 1 or 2.
        std::size_t answeredThere;
    };
    const Case cases[] = {{"create_link gpib0,5", 0}, {"device_readstb", 1}, {"destroy_link", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unanswered);
        simulator::EmulatedGatewayThread gateway(0, {2, 20});
        install(gateway);
        // Addresses 1 to 4 are three calls each.
        gateway.run([&] { gateway.server().stopAnsweringAfter(4 * 3 + c.answeredThere); });
        // Searches up to the highest primary address with a 5 s limit; outOfTime tells whether
        // that limit ran out.
        const auto result = searchBus(gpib::kHighestPrimaryAddress, 5s);
        EXPECT_FALSE(result.outOfTime) << "the search went on after the unanswered call";
        EXPECT_EQ(result.found, std::vector<int>{2});
        ASSERT_TRUE(result.stop);
        EXPECT_EQ(result.stoppedAt, 5);
        EXPECT_EQ(result.stop->kind, instrument::Probe::Kind::Failed);
        // A timed-out call's status: error, time-out and completion bits together, with kEABO as
        // the error.
        EXPECT_EQ(static_cast<uint16_t>(result.stop->failure->status),
                  gpib::kERR | gpib::kTIMO | gpib::kCMPL);
        EXPECT_EQ(result.stop->failure->error, gpib::kEABO);
        // The search's own wait (0.1 s and the 2 s margin), not a link's 12 s.
        EXPECT_LT(result.took, 4s);
        // Nothing was sent after the call that went unanswered.
        std::vector<std::string> served = searchProcedures(4);
        const std::vector<std::string> atAddress5 = {"create_link gpib0,5", "device_readstb",
                                                     "destroy_link"};
        // The unanswered call is still logged, hence the + 1: answeredThere 1 gives create_link
        // and device_readstb at address 5.
        served.insert(served.end(), atAddress5.begin(),
                      atAddress5.begin() + static_cast<long>(c.answeredThere) + 1);
        EXPECT_EQ(gateway.served(), served);
        // Answering again, the gateway is searched whole on a channel opened again.
        gateway.run([&] { gateway.server().answerAgain(); });
        EXPECT_EQ(searchBus().found, (std::vector<int>{2, 20}));
        EXPECT_EQ(gateway.openLinks(), 0u);
        gpib::installBackend(nullptr);
    }
    EXPECT_TRUE(prompt->asked.empty());
}
