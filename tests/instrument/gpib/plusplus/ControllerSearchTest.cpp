/*
 * Checks the bus search done by searchBus over the controller backend: what it finds, where and
 * why it stops, and the exact bytes a controller receives. Each test installs a TCP backend that
 * collects notices, and then either runs a search against an emulated controller holding a given
 * set of instrument addresses or runs one against a scripted firmware. The expected wire is the
 * set-up followed by the poll bytes built by searchBytes, so a test shows that only controller
 * commands were sent.
 */
#include "globals/GlobalValues.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"
#include "instrument/gpib/plusplus/ControllerConnection.h"
#include "simulator/EmulatedControllerThread.h"
#include "tests/support/ControllerWire.h"
#include "tests/support/OperatorFixture.h"
#include "tests/support/ScriptedFarEnd.h"
#include "tests/support/SearchAll.h"

#include <gtest/gtest.h>

#include <sstream>

using gpib::plusplus::ControllerBackend;
using gpib::transport::TcpAddress;
using testing_support::searchBus;

namespace {

const std::string& kSetUp = testing_support::kControllerSetUp;
const std::string& kConnectAt2 = testing_support::kControllerConnectAt2;

// What a search of addresses 1 to `last` sends after the set-up: a short poll time-out, then
// a serial poll of each address fenced by ++ver.
std::string searchBytes(int last) {
    // Example: searchBytes(2) gives "++read_tmo_ms 100\n++spoll 1\n++ver\n++spoll 2\n++ver\n".
    std::string bytes = "++read_tmo_ms 100\n";
    for (int address = 1; address <= last; ++address) {
        bytes += "++spoll " + std::to_string(address) + "\n++ver\n";
    }
    return bytes;
}

class ControllerSearchTest : public testing_support::OperatorFixture {
protected:
    // Uses the default answer time; only the notices are routed to the vector.
    void install(int port) {
        ControllerBackend::Options options;
        options.notice = [this](const std::string& line) { notices.push_back(line); };
        gpib::installBackend(
            gpib::plusplus::controllerBackend(TcpAddress{"127.0.0.1", port}, options));
    }
    std::vector<std::string> notices;
};

} // namespace

TEST_F(ControllerSearchTest, SerialPollsFindExactlyTheInstrumentsAndSendThemNoMessage) {
    // Each table is the set of instrument addresses the emulator places on its bus.
    for (const std::vector<int>& addresses : testing_support::deviceTables()) {
        simulator::EmulatedControllerThread emulator(addresses);
        ASSERT_TRUE(emulator.listening());
        install(emulator.port());
        const auto result = searchBus();
        EXPECT_EQ(result.found, addresses);
        EXPECT_FALSE(result.stop);
        // Controller commands only: no instrument received a byte, ++addr never changed.
        const std::string wire = kSetUp + searchBytes(30);
        EXPECT_EQ(emulator.receivedAfter(0, wire), wire);
        std::vector<std::string> arrived;
        emulator.run([&] { arrived = emulator.server().bus().writes(); });
        // An empty list means no instrument was written to.
        EXPECT_TRUE(arrived.empty());
        // Removed inside the loop, before this pass's emulator is destroyed.
        gpib::installBackend(nullptr);
    }
    EXPECT_TRUE(prompt->asked.empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(ControllerSearchTest, ConnectAfterAWholeOrCancelledSearchHasTodaysTraffic) {
    // 30 is a whole search; 12 is a search stopped after address 12.
    for (const int lastAsked : {30, 12}) {
        simulator::EmulatedControllerThread emulator({2, 5});
        install(emulator.port());
        EXPECT_EQ(searchBus(lastAsked).found, (std::vector<int>{2, 5}));
        const std::string searched = kSetUp + searchBytes(lastAsked);
        ASSERT_EQ(emulator.receivedAfter(0, searched), searched);
        // After the wire is cleared, the connect sends exactly kConnectAt2: no second set-up and
        // no leftover 100 ms poll time-out.
        emulator.clearWire();
        ASSERT_EQ(supply().Connect(2), 1);
        EXPECT_EQ(supply().MaxVoltage(), 60.0);
        EXPECT_EQ(emulator.receivedAfter(0, kConnectAt2), kConnectAt2) << lastAsked;
        releaseSupply();
        gpib::installBackend(nullptr);
    }
}

TEST_F(ControllerSearchTest, ADroppedConnectionEndsTheSearchAndTheNextOneOpensItAgain) {
    simulator::EmulatedControllerThread emulator({2, 20});
    install(emulator.port());
    // A search up to 10 cannot reach the instrument at 20.
    EXPECT_EQ(searchBus(10).found, std::vector<int>{2});
    emulator.run([&] { emulator.server().hangUp(); });
    const auto result = searchBus();
    ASSERT_TRUE(result.stop);
    // The dropped connection stops the search at the first address as a failure with EDVR, without
    // an operator prompt.
    EXPECT_EQ(result.stoppedAt, 1);
    EXPECT_EQ(result.stop->kind, instrument::Probe::Kind::Failed);
    EXPECT_EQ(result.stop->failure->error, gpib::kEDVR);
    EXPECT_TRUE(prompt->asked.empty());
    // The next search opens the connection again and finds both instruments.
    EXPECT_EQ(searchBus().found, (std::vector<int>{2, 20}));
}

TEST_F(ControllerSearchTest, AFirmwareWithoutSerialPollSaysItCannotSearch) {
    // Answers each line in turn: its version, and an error line for anything unknown.
    testing_support::ScriptedFarEnd farEnd("", [](const std::string& received) {
        std::istringstream lines(received);
        std::string answer;
        for (std::string line; std::getline(lines, line);) {
            if (line == "++ver") {
                answer += "Basic GPIB controller 2.1\r\n";
            } else if (line.rfind("++spoll", 0) == 0) {
                answer += "Unrecognized command\r\n";
            }
        }
        return answer;
    });
    install(farEnd.port());
    const auto result = searchBus();
    ASSERT_TRUE(result.stop);
    EXPECT_EQ(result.stoppedAt, 1);
    // A firmware that rejects ++spoll stops the search at address 1 with ECAP.
    EXPECT_EQ(result.stop->failure->error, gpib::kECAP);
    EXPECT_TRUE(prompt->asked.empty());
}
