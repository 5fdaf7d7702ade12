#include "instrument/gpib/vxi11/Vxi11Backend.h"
#include "globals/GlobalValues.h"
#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"
#include "simulator/EmulatedGatewayThread.h"
#include "tests/support/OperatorFixture.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScriptedFarEnd.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using gpib::plusplus::Vxi11Address;
using gpib::vxi11::Vxi11Backend;

namespace {

class Vxi11BackendTest : public testing_support::OperatorFixture {
protected:
    void install(const Vxi11Address& address) {
        Vxi11Backend::Options options;
        options.notice = [this](const std::string& line) { notices.push_back(line); };
        gpib::installBackend(std::make_shared<Vxi11Backend>(address, options));
    }
    void installGateway() {
        ASSERT_TRUE(gateway.listening());
        install(Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"});
    }

    simulator::EmulatedGatewayThread gateway;
    std::vector<std::string> notices;
};

const std::vector<std::string> kConnectAt2 = {
    "getport 395183", "create_link gpib0,2", "device_clear",  "device_write VMAX?",
    "device_read 30", "device_write IMAX?",  "device_read 30"};

} // namespace

TEST_F(Vxi11BackendTest, ConnectAQueryAndASettingAsRpcs) {
    installGateway();
    Kelvane& supply = GlobalValues::Supply();
    ASSERT_EQ(supply.Connect(2), 1);
    EXPECT_EQ(supply.MaxVoltage(), 60.0);
    EXPECT_EQ(supply.MaxCurrent(), 10.0);
    EXPECT_EQ(supply.VSET(12.5), 1.0);
    EXPECT_EQ(supply.VOUT(), 0.0); // no current allowed yet
    std::vector<std::string> expected = kConnectAt2;
    for (const char* line : {"device_write VSET  12.5", "device_write VOUT? ", "device_read 30"}) {
        expected.emplace_back(line);
    }
    EXPECT_EQ(gateway.served(), expected);
    EXPECT_TRUE(prompt->asked.empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(Vxi11BackendTest, AnEmptyAddressFailsAtTheClearAsOnABoard) {
    installGateway();
    EXPECT_EQ(GlobalValues::Supply().Connect(7), -1);
    ASSERT_FALSE(prompt->asked.empty());
    EXPECT_EQ(prompt->asked[0].text,
              "Error clearing device.\r\nibsta = &H8000 < ERR>\r\niberr = ENOL <No Listener>"
              "\r\nibcnt = 0x0");
}

TEST_F(Vxi11BackendTest, NoReplyWithinTheTimeOutIsATimeOut) {
    installGateway();
    constexpr int k300ms = 10;
    const int16_t ud = gpib::ibdev(0, 2, 0, k300ms, 1, 0);
    ASSERT_GT(ud, 0);
    std::array<char, 30> buffer{};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(static_cast<uint16_t>(gpib::ibrd(ud, buffer)),
              gpib::kERR | gpib::kTIMO | gpib::kCMPL);
    EXPECT_EQ(gpib::lastError(), gpib::kEABO);
    EXPECT_EQ(gpib::lastCount(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(gpib::ibdev(0, 31, 0, k300ms, 1, 0), -1);
    EXPECT_EQ(gpib::lastError(), gpib::kEARG);
}

TEST_F(Vxi11BackendTest, ADroppedConnectionIsReportedAndTheNextCallOpensItAgain) {
    installGateway();
    Kelvane& supply = GlobalValues::Supply();
    ASSERT_EQ(supply.Connect(2), 1);
    gateway.run([&] { gateway.server().dropNextCall(); });
    EXPECT_FALSE(supply.VOUT().has_value());
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text,
              "Error Sending Command to Power Supply.\r\nibsta = &H8000 < ERR>\r\n"
              "iberr = EDVR <DOS Error>\r\nibcnt = 0x0");
    EXPECT_EQ(supply.VOUT(), 0.0); // portmapper, channel and link again, by itself
    const auto served = gateway.served();
    ASSERT_GE(served.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(served.end() - 4, served.end()),
              (std::vector<std::string>{"getport 395183", "create_link gpib0,2",
                                        "device_write VOUT? ", "device_read 30"}));
}

TEST_F(Vxi11BackendTest, ARestartedGatewayIsLinkedAgainOnce) {
    installGateway();
    Kelvane& supply = GlobalValues::Supply();
    ASSERT_EQ(supply.Connect(2), 1);
    gateway.run([&] { gateway.server().gateway().restart(); }); // the links are gone
    EXPECT_EQ(supply.VSET(5), 1.0);
    EXPECT_TRUE(prompt->asked.empty());
    const auto served = gateway.served();
    EXPECT_EQ(std::vector<std::string>(served.end() - 3, served.end()),
              (std::vector<std::string>{"device_write VSET  5", "create_link gpib0,2",
                                        "device_write VSET  5"}));
}

TEST_F(Vxi11BackendTest, NoGatewayOrNoVxi11ServiceIsAMissingBoard) {
    struct Case {
        const char* what;
        std::function<int()> start; // the portmapper's port
        const char* notice;
    };
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int refusedPort = closed.serverPort();
    closed.close();
    testing_support::ScriptedFarEnd web(
        "", [](const std::string&) { return std::string("HTTP/1.0 400 Bad Request\r\n\r\n"); });
    testing_support::ScriptedFarEnd silent("", [](const std::string&) { return std::string(); });
    const Case cases[] = {
        {"refused", [&] { return refusedPort; }, "portmapper at tcp://127.0.0.1:"},
        {"not an RPC service", [&] { return web.port(); }, "does not offer a VXI-11 core channel"},
        {"a far end that accepts and stays silent", [&] { return silent.port(); },
         "(no portmapper reply)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        install(Vxi11Address{"127.0.0.1", c.start(), "gpib0"});
        EXPECT_EQ(gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), -1);
        EXPECT_EQ(gpib::lastError(), gpib::kENEB);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(c.notice), std::string::npos) << notices[0];
    }
}

using testing_support::RecordingSink;

TEST_F(Vxi11BackendTest, TheBusTraceShowsTheRpcsUnderEachCall) {
    installGateway();
    ASSERT_EQ(GlobalValues::Supply().Connect(2), 1);
    auto sink = std::make_shared<RecordingSink>();
    gpib::trace::addSink(sink);
    GlobalValues::Supply().VOUT();
    gpib::trace::removeSink(sink.get());
    std::vector<std::string> lines;
    for (const auto& record : sink->records) {
        lines.push_back(std::to_string(record.nested) + " " + record.label + " " + record.data);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0  VOUT? ", "1 vxi11 device_write error 0 (no error)",
                         "0  VOUT 0.000\r\n", "1 vxi11 device_read error 0 (no error)"}));
}

namespace {

// The backend on its own (not installed), so its 32-bit count is seen as it gives it.
class Vxi11GatewayRepliesTest : public Vxi11BackendTest {
protected:
    void SetUp() override {
        Vxi11BackendTest::SetUp();
        ASSERT_TRUE(gateway.listening());
        Vxi11Backend::Options options;
        options.notice = [this](const std::string& line) { notices.push_back(line); };
        backend = std::make_unique<Vxi11Backend>(
            Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"}, options);
    }
    void answerNext(std::uint32_t procedure, const std::string& results) {
        gateway.run([&] { gateway.server().gateway().answerNext(procedure, results); });
    }
    std::vector<std::string> writesServed() {
        std::vector<std::string> writes;
        for (const std::string& line : gateway.served()) {
            if (line.rfind("device_write", 0) == 0) {
                writes.push_back(line);
            }
        }
        return writes;
    }

    std::unique_ptr<Vxi11Backend> backend;
};

} // namespace

TEST_F(Vxi11GatewayRepliesTest, AWriteTakenInPartsIsSentWholeAndNeverCountedBeyondItsSize) {
    using gpib::vxi11::XdrWriter;
    struct Case {
        const char* what;
        std::string results; // the gateway's answer to the first device_write
        int status;
        long count;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"all taken", XdrWriter().i32(0).u32(7).bytes(), gpib::kCMPL, 7, {"device_write VSET  5"}},
        {"two of seven taken: the rest follows",
         XdrWriter().i32(0).u32(2).bytes(),
         gpib::kCMPL,
         7,
         {"device_write VSET  5", "device_write ET  5"}},
        {"more than was sent",
         XdrWriter().i32(0).u32(0xFFFFFFFFU).bytes(),
         gpib::kERR,
         0,
         {"device_write VSET  5"}},
        {"no size at all", XdrWriter().i32(0).bytes(), gpib::kERR, 0, {"device_write VSET  5"}},
        {"nothing taken",
         XdrWriter().i32(0).u32(0).bytes(),
         gpib::kERR,
         0,
         {"device_write VSET  5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int ud = backend->ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0);
        ASSERT_GT(ud, 0);
        const auto before = writesServed().size();
        answerNext(gpib::vxi11::kDeviceWrite, c.results);
        EXPECT_EQ(backend->ibwrt(ud, "VSET  5", 7) & (gpib::kERR | gpib::kCMPL), c.status);
        EXPECT_EQ(backend->threadCount(), c.count);
        if (c.status == gpib::kERR) {
            EXPECT_EQ(backend->threadError(), gpib::kEDVR);
        }
        const auto writes = writesServed();
        EXPECT_EQ(
            std::vector<std::string>(writes.begin() + static_cast<long>(before), writes.end()),
            c.writes);
        backend->ibonl(ud, 0);
    }
}

TEST_F(Vxi11GatewayRepliesTest, ALinkReplyCutShortMakesNoDevice) {
    using gpib::vxi11::XdrWriter;
    answerNext(gpib::vxi11::kCreateLink, XdrWriter().i32(0).bytes()); // error 0, no link id
    EXPECT_EQ(backend->ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), -1);
    EXPECT_EQ(backend->threadError(), gpib::kEDVR);
    answerNext(gpib::vxi11::kCreateLink, XdrWriter().i32(0).i32(9).bytes()); // no sizes
    EXPECT_EQ(backend->ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), -1);
    EXPECT_GT(backend->ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), 0); // a whole reply does
}
