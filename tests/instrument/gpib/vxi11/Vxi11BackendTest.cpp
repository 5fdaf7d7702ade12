/*
 * Runs the VXI-11 backend against three kinds of far end and checks both what the caller sees and
 * the RPCs that go out. The first fixture starts an emulated gateway on its own thread and
 * installs a backend whose notices it collects, so calls made through the supply can be compared
 * with the gateway's served() log. The scripted fixture installs a backend against a
 * ScriptedGateway whose callback may replace any procedure's results, and the tests read the
 * recorded calls back afterwards. The replies fixture keeps its backend uninstalled and has the
 * emulated gateway answer the next call of a chosen procedure with crafted results. Scripted tests
 * call installBackend(nullptr) before they read a script's calls or move to the next case.
 */
#include "instrument/gpib/vxi11/Vxi11Backend.h"
#include "globals/GlobalValues.h"
#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"
#include "simulator/EmulatedGatewayThread.h"
#include "tests/support/OperatorFixture.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScriptedFarEnd.h"
#include "tests/support/ScriptedGateway.h"

#include <QByteArray>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using gpib::transport::Vxi11Address;
using gpib::vxi11::Vxi11Backend;

namespace {

// Emulated gateway plus a notice log; each test installs a backend pointed at the gateway's
// portmapper before driving the supply.
class Vxi11BackendTest : public testing_support::OperatorFixture {
protected:
    // Replaces whatever backend is installed; every notice line the backend emits is appended to
    // notices, so a test can count them.
    void install(const Vxi11Address& address) {
        Vxi11Backend::Options options;
        options.notice = [this](const std::string& line) { notices.push_back(line); };
        gpib::installBackend(std::make_shared<Vxi11Backend>(address, options));
    }
    void installGateway() {
        ASSERT_TRUE(gateway.listening());
        install(Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"});
    }

    // Owns the emulated gateway's thread; its served() log lists each RPC it handled, in order, as
    // text.
    simulator::EmulatedGatewayThread gateway;
    std::vector<std::string> notices;
};

// The served log that Connect(2) produces: a portmapper lookup, a link to gpib0,2, a clear, then a
// write and a 30-byte read for each of the two maximum queries.
const std::vector<std::string> kConnectAt2 = {
    "getport 395183", "create_link gpib0,2", "device_clear",  "device_write VMAX?",
    "device_read 30", "device_write IMAX?",  "device_read 30"};

} // namespace

// The happy path end to end: a setting is a single device_write, and a query is a device_write
// followed by a device_read, appended after the connect sequence.
TEST_F(Vxi11BackendTest, ConnectAQueryAndASettingAsRpcs) {
    installGateway();
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    EXPECT_EQ(supply.MaxVoltage(), 60.0);
    EXPECT_EQ(supply.MaxCurrent(), 10.0);
    EXPECT_EQ(supply.VSET(12.5), 1.0);
    EXPECT_EQ(supply.VOUT(), 0.0); // no current allowed yet
    std::vector<std::string> expected = kConnectAt2;
    // The command text keeps the spacing the supply formats, for example two spaces after VSET.
    for (const char* line : {"device_write VSET  12.5", "device_write VOUT? ", "device_read 30"}) {
        expected.emplace_back(line);
    }
    EXPECT_EQ(gateway.served(), expected);
    // A clean run raises no operator prompt and no backend notice.
    EXPECT_TRUE(prompt->asked.empty());
    EXPECT_TRUE(notices.empty());
}

// No device answers at address 7 on the emulated gateway, so the clear fails; the prompt shows
// ENOL in the same ibsta/iberr/ibcnt form a board error takes.
TEST_F(Vxi11BackendTest, AnEmptyAddressFailsAtTheClearAsOnABoard) {
    installGateway();
    EXPECT_EQ(supply().Connect(7), -1);
    ASSERT_FALSE(prompt->asked.empty());
    EXPECT_EQ(prompt->asked[0].text,
              "Error clearing device.\r\nibsta = &H8000 < ERR>\r\niberr = ENOL <No Listener>"
              "\r\nibcnt = 0x0");
}

// Reads with nothing queued so the gateway has nothing to return within the time-out; the status
// carries ERR, TIMO and CMPL together, with error EABO and count 0.
TEST_F(Vxi11BackendTest, NoReplyWithinTheTimeOutIsATimeOut) {
    installGateway();
    // Code 10 is the time-out code that TheTimeOutCodeIsTheGatewaysIoTimeout maps to an I/O
    // time-out of 300 ms.
    constexpr int k300ms = 10;
    const int16_t ud = gpib::ibdev(0, 2, 0, k300ms, 1, 0);
    ASSERT_GT(ud, 0);
    std::array<char, 30> buffer{};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(static_cast<uint16_t>(gpib::ibrd(ud, buffer)),
              gpib::kERR | gpib::kTIMO | gpib::kCMPL);
    EXPECT_EQ(gpib::lastError(), gpib::kEABO);
    EXPECT_EQ(gpib::lastCount(), 0);
    // The 2 s bound is far below kTimeout10s, so passing shows the short time-out code reached the
    // gateway.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // Primary address 31 lies outside the GPIB range of 0 to 30, so ibdev refuses it with EARG
    // before any RPC is made.
    EXPECT_EQ(gpib::ibdev(0, 31, 0, k300ms, 1, 0), -1);
    EXPECT_EQ(gpib::lastError(), gpib::kEARG);
}

// A dropped call reaches the operator as EDVR once; the next call reconnects on its own without a
// new prompt.
TEST_F(Vxi11BackendTest, ADroppedConnectionIsReportedAndTheNextCallOpensItAgain) {
    installGateway();
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    // dropNextCall runs on the gateway's thread through run(), so the server is never touched from
    // the test thread.
    gateway.run([&] { gateway.server().dropNextCall(); });
    EXPECT_FALSE(supply.VOUT().has_value());
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text,
              "Error Sending Command to Power Supply.\r\nibsta = &H8000 < ERR>\r\n"
              "iberr = EDVR <DOS Error>\r\nibcnt = 0x0");
    EXPECT_EQ(supply.VOUT(), 0.0); // portmapper, channel and link again, by itself
    const auto served = gateway.served();
    // Guards the end() - 4 arithmetic below.
    ASSERT_GE(served.size(), 4u);
    // The tail shows a portmapper lookup and a new link but no device_clear before the retried
    // query.
    EXPECT_EQ(std::vector<std::string>(served.end() - 4, served.end()),
              (std::vector<std::string>{"getport 395183", "create_link gpib0,2",
                                        "device_write VOUT? ", "device_read 30"}));
}

// After a gateway restart the old link id is unknown; the backend makes one new link and repeats
// the write without prompting the operator.
TEST_F(Vxi11BackendTest, ARestartedGatewayIsLinkedAgainOnce) {
    installGateway();
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    gateway.run([&] { gateway.server().gateway().restart(); }); // the links are gone
    EXPECT_EQ(supply.VSET(5), 1.0);
    EXPECT_TRUE(prompt->asked.empty());
    const auto served = gateway.served();
    // No getport appears between the failed write and the new link, so the existing connection
    // carries the new create_link.
    EXPECT_EQ(std::vector<std::string>(served.end() - 3, served.end()),
              (std::vector<std::string>{"device_write VSET  5", "create_link gpib0,2",
                                        "device_write VSET  5"}));
}

// Each way of not finding a VXI-11 core channel makes ibdev fail with ENEB and emit exactly one
// notice naming the cause.
TEST_F(Vxi11BackendTest, NoGatewayOrNoVxi11ServiceIsAMissingBoard) {
    struct Case {
        const char* what;
        std::function<int()> start; // the portmapper's port
        const char* notice;
    };
    // Listening on port 0 yields a free port; closing the server afterwards leaves a port on which
    // connections are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int refusedPort = closed.serverPort();
    closed.close();
    // Answers anything it receives with an HTTP error, so the portmapper reply is not RPC.
    testing_support::ScriptedFarEnd web(
        "", [](const std::string&) { return std::string("HTTP/1.0 400 Bad Request\r\n\r\n"); });
    // Accepts the connection but never replies, so the backend must stop waiting on its own.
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
        // Each case installs a fresh backend, replacing the one from the previous case.
        install(Vxi11Address{"127.0.0.1", c.start(), "gpib0"});
        EXPECT_EQ(gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), -1);
        EXPECT_EQ(gpib::lastError(), gpib::kENEB);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(c.notice), std::string::npos) << notices[0];
    }
}

using testing_support::RecordingSink;

// Depth 0 records carry the bytes the driver call wrote or read; each is followed by a depth 1
// record for the vxi11 RPC that carried them and its error text.
TEST_F(Vxi11BackendTest, TheBusTraceShowsTheRpcsUnderEachCall) {
    installGateway();
    ASSERT_EQ(supply().Connect(2), 1);
    // The sink is added after Connect, so only the VOUT query's traffic is recorded.
    auto sink = std::make_shared<RecordingSink>();
    gpib::trace::addSink(sink);
    supply().VOUT();
    // Removed before the records are read so nothing else is appended to them.
    gpib::trace::removeSink(sink.get());
    std::vector<std::string> lines;
    for (const auto& record : sink->records) {
        lines.push_back(std::to_string(record.nested) + " " + record.label + " " + record.data);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0  VOUT? ", "1 vxi11 device_write error 0 (no error)",
                         "0  VOUT 0.000\r\n", "1 vxi11 device_read error 0 (no error)"}));
}

// Against a gateway played from a script: what the backend puts on the wire, and how it takes
// replies the emulated gateway never gives.

namespace {

using gpib::vxi11::Call;
using testing_support::ScriptedGateway;

// QByteArray::fromHex skips non-hex characters, so the spaces grouping the words here are ignored.
std::string bytes(const char* hex) { return QByteArray::fromHex(hex).toStdString(); }

// A call's record from its message type on (the transaction id is the backend's choice).
std::string afterXid(const std::string& record) {
    // Records shorter than one word yield an empty string instead of throwing from substr.
    return record.size() < 4 ? "" : record.substr(4);
}

// No emulated gateway here: each test plays its own.
class Vxi11ScriptedGatewayTest : public testing_support::OperatorFixture {
protected:
    // Installs a backend with default options, so no notices are collected here.
    static void installScripted(ScriptedGateway& gateway) {
        ASSERT_NE(gateway.portmapperPort(), 0);
        gpib::installBackend(std::make_shared<Vxi11Backend>(
            Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"}, Vxi11Backend::Options{}));
    }
};

} // namespace

namespace {

// The backend on its own (not installed), so its 32-bit count is seen as it gives it.
class Vxi11GatewayRepliesTest : public Vxi11BackendTest {
protected:
    // The backend is built but never installed, so the test calls it directly and reads
    // threadCount and threadError without the driver layer in between.
    void SetUp() override {
        Vxi11BackendTest::SetUp();
        ASSERT_TRUE(gateway.listening());
        Vxi11Backend::Options options;
        options.notice = [this](const std::string& line) { notices.push_back(line); };
        backend = std::make_unique<Vxi11Backend>(
            Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"}, options);
    }
    // The override is set on the gateway's thread and covers only the next call of that procedure;
    // later calls get the emulated gateway's own answer.
    void answerNext(std::uint32_t procedure, const std::string& results) {
        gateway.run([&] { gateway.server().gateway().answerNext(procedure, results); });
    }
    // rfind with position 0 is a prefix test: it keeps only the device_write lines of the served
    // log.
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

// The callback returns nullopt for every other procedure, leaving those to the scripted gateway's
// default answer.
TEST_F(Vxi11ScriptedGatewayTest, TheCallsOnTheWireHaveTheCoreChannelsLayout) {
    // device_read's results as a gateway sends them: no error, reason END, 12 bytes of data.
    ScriptedGateway gateway([](const Call& call) -> std::optional<std::string> {
        if (call.procedure == gpib::vxi11::kDeviceRead) {
            return bytes("00000000 00000004 0000000c 564f5554 20322e30 30300d0a");
        }
        return std::nullopt;
    });
    installScripted(gateway);
    const int16_t ud = gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0);
    ASSERT_GT(ud, 0);
    EXPECT_EQ(gpib::ibclr(ud), gpib::kCMPL);
    EXPECT_EQ(gpib::ibwrt(ud, "VOUT?"), gpib::kCMPL);
    // All five bytes of VOUT? are counted as written.
    EXPECT_EQ(gpib::lastCount(), 5);
    std::array<char, 30> buffer{};
    EXPECT_EQ(gpib::ibrd(ud, buffer), gpib::kEND | gpib::kCMPL);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(gpib::lastCount())),
              "VOUT 2.000\r\n");
    // Uninstalled first, so no further calls reach the script while its records are read.
    gpib::installBackend(nullptr);

    // Each: CALL, RPC version 2, program, version, procedure, AUTH_NONE credentials and
    // verifier (flavour 0, no body), then the procedure's arguments.
    const std::string header = "00000000 00000002";
    // Four zero words: flavour and length for the credentials, then for the verifier. There is no
    // trailing space, so the next words join directly, which fromHex reads the same.
    const std::string none = "00000000 00000000 00000000 00000000";
    const std::string core = header + " 000607af 00000001";
    const std::vector<std::string> expected = {
        // Portmapper version 2 GETPORT for the core channel, version 1, over TCP (6).
        header + " 000186a0 00000002 00000003" + none + "000607af 00000001 00000006 00000000",
        // create_link: client id, no lock, lock time-out 0, device "gpib0,2".
        core + " 0000000a" + none + "00000002 00000000 00000000 00000007 67706962 302c3200",
        // device_clear: link 1, no flags, lock time-out 0, I/O time-out 10000 ms.
        core + " 0000000f" + none + "00000001 00000000 00000000 00002710",
        // device_write: link 1, I/O and lock time-outs, flag END (8), the 5 bytes padded.
        core + " 0000000b" + none +
            "00000001 00002710 00000000 00000008 00000005 564f5554 3f000000",
        // device_read: link 1, 30 bytes at most, time-outs, no flags, no end character.
        core + " 0000000c" + none + "00000001 0000001e 00002710 00000000 00000000 00000000",
    };
    const std::vector<std::string> records = gateway.records();
    // One record per call: lookup, link, clear, write, read.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Both sides are compared as spaced hex, so a mismatch prints readable byte groups along
        // with the call index.
        EXPECT_EQ(QByteArray::fromStdString(afterXid(records[i])).toHex(' '),
                  QByteArray::fromStdString(bytes(expected[i].c_str())).toHex(' '))
            << "call " << i;
    }
}

// Error 4 or 6 on a write makes the backend create a new link and repeat the write once; error 11
// fails with EDVR and no retry.
TEST_F(Vxi11ScriptedGatewayTest, ALinkTheGatewayLostIsMadeAgainOnceOtherErrorsFail) {
    struct Case {
        std::int32_t error; // the first device_write's Device_ErrorCode
        bool linkedAgain;
    };
    const Case cases[] = {
        {4, true},   // invalid link identifier: the gateway restarted
        {6, true},   // channel not established
        {11, false}, // device locked by another link: a new link would not help
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("error " + std::to_string(c.error));
        int writes = 0;
        ScriptedGateway gateway([&](const Call& call) -> std::optional<std::string> {
            // writes is declared inside the loop, so each case fails only its own first
            // device_write; the repeat goes to the scripted gateway's default answer.
            if (call.procedure == gpib::vxi11::kDeviceWrite && writes++ == 0) {
                // Results are the error code followed by a written size of 0.
                return gpib::vxi11::XdrWriter().i32(c.error).u32(0).bytes();
            }
            return std::nullopt;
        });
        installScripted(gateway);
        const int16_t ud = gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0);
        ASSERT_GT(ud, 0);
        const int status = gpib::ibwrt(ud, "VSET 5");
        using namespace gpib::vxi11;
        if (c.linkedAgain) {
            EXPECT_EQ(status, gpib::kCMPL);
            // The count is the 6 bytes of VSET 5 from the repeat, not the failed first attempt.
            EXPECT_EQ(gpib::lastCount(), 6);
            EXPECT_EQ(
                gateway.coreProcedures(),
                (std::vector<std::uint32_t>{kCreateLink, kDeviceWrite, kCreateLink, kDeviceWrite}));
            const auto calls = gateway.calls();
            // The link id is the first word of the last call's arguments.
            XdrReader repeated(calls.back().arguments);
            EXPECT_EQ(repeated.i32(), 2); // on the new link
        } else {
            EXPECT_EQ(static_cast<uint16_t>(status), gpib::kERR);
            EXPECT_EQ(gpib::lastError(), gpib::kEDVR);
            EXPECT_EQ(gateway.coreProcedures(),
                      (std::vector<std::uint32_t>{kCreateLink, kDeviceWrite}));
        }
        // These calls go straight to the driver layer, so no operator prompt is involved in either
        // outcome.
        EXPECT_TRUE(prompt->asked.empty());
        gpib::installBackend(nullptr);
    }
}

// Reason 4 alone decides END: 5 includes it and sets END, while 1 and 0 leave only CMPL; the four
// data bytes are copied in every case.
TEST_F(Vxi11ScriptedGatewayTest, EndComesFromTheReadsEndReasonAlone) {
    struct Case {
        std::int32_t reason; // bits: 1 request count reached, 2 end character, 4 END
        int status;
    };
    const Case cases[] = {
        {4, gpib::kEND | gpib::kCMPL},
        {1, gpib::kCMPL}, // the buffer is full, the message goes on
        {5, gpib::kEND | gpib::kCMPL},
        {0, gpib::kCMPL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reason " + std::to_string(c.reason));
        ScriptedGateway gateway([&](const Call& call) -> std::optional<std::string> {
            if (call.procedure == gpib::vxi11::kDeviceRead) {
                // Results are error 0, the reason under test, then the data as an XDR opaque.
                return gpib::vxi11::XdrWriter().i32(0).i32(c.reason).opaque("VOUT").bytes();
            }
            return std::nullopt;
        });
        installScripted(gateway);
        const int16_t ud = gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0);
        ASSERT_GT(ud, 0);
        std::array<char, 30> buffer{};
        EXPECT_EQ(gpib::ibrd(ud, buffer), c.status);
        EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(gpib::lastCount())), "VOUT");
        gpib::installBackend(nullptr);
    }
}

// Each time-out code must reach the gateway as the same I/O time-out on the clear, the write and
// the read.
TEST_F(Vxi11ScriptedGatewayTest, TheTimeOutCodeIsTheGatewaysIoTimeout) {
    struct Case {
        int code;
        std::uint32_t ioTimeoutMs;
    };
    const Case cases[] = {
        {0, 0xFFFFFFFFU}, // none: the longest the protocol can say, never 0 (give up at once)
        {1, 1},           // 10 us: the shortest a gateway is told
        {10, 300},
        {13, 10'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("time-out code " + std::to_string(c.code));
        // No script: every call gets the scripted gateway's default answer.
        ScriptedGateway gateway;
        installScripted(gateway);
        const int16_t ud = gpib::ibdev(0, 2, 0, c.code, 1, 0);
        ASSERT_GT(ud, 0);
        EXPECT_EQ(gpib::ibclr(ud), gpib::kCMPL);
        EXPECT_EQ(gpib::ibwrt(ud, "VOUT?"), gpib::kCMPL);
        std::array<char, 30> buffer{};
        EXPECT_EQ(gpib::ibrd(ud, buffer), gpib::kEND | gpib::kCMPL);
        gpib::installBackend(nullptr);
        std::vector<std::uint32_t> ioTimeouts;
        for (const Call& call : gateway.calls()) {
            gpib::vxi11::XdrReader in(call.arguments);
            // Where each procedure's arguments hold the I/O time-out, after the link.
            const int words = call.procedure == gpib::vxi11::kDeviceClear   ? 3
                              : call.procedure == gpib::vxi11::kDeviceWrite ? 1
                              : call.procedure == gpib::vxi11::kDeviceRead  ? 2
                                                                            : -1;
            // Portmapper calls and create_link (words -1) carry no I/O time-out and are skipped.
            if (call.program != gpib::vxi11::kCoreProgram || words < 0) {
                continue;
            }
            for (int i = 0; i < words; ++i) {
                in.u32();
            }
            ioTimeouts.push_back(in.u32());
        }
        // Exactly three values, one each from the clear, the write and the read.
        EXPECT_EQ(ioTimeouts, std::vector<std::uint32_t>(3, c.ioTimeoutMs));
    }
}

// The backend loops until device_write has taken all 7 bytes. A size larger than was sent, a
// missing size, or a size of 0 ends with EDVR and a count of 0.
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
        // The served log accumulates across cases, so only writes after this point belong to the
        // case.
        const auto before = writesServed().size();
        answerNext(gpib::vxi11::kDeviceWrite, c.results);
        // Masked to ERR and CMPL so other status bits do not affect the comparison.
        EXPECT_EQ(backend->ibwrt(ud, "VSET  5", 7) & (gpib::kERR | gpib::kCMPL), c.status);
        EXPECT_EQ(backend->threadCount(), c.count);
        if (c.status == gpib::kERR) {
            EXPECT_EQ(backend->threadError(), gpib::kEDVR);
        }
        const auto writes = writesServed();
        EXPECT_EQ(
            std::vector<std::string>(writes.begin() + static_cast<long>(before), writes.end()),
            c.writes);
        // Takes the device offline so the next case opens its own.
        backend->ibonl(ud, 0);
    }
}

// A create_link reply missing its link id or its sizes yields no device and EDVR. Each override
// covers one call, so the third ibdev gets a whole reply and succeeds.
TEST_F(Vxi11GatewayRepliesTest, ALinkReplyCutShortMakesNoDevice) {
    using gpib::vxi11::XdrWriter;
    answerNext(gpib::vxi11::kCreateLink, XdrWriter().i32(0).bytes()); // error 0, no link id
    EXPECT_EQ(backend->ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), -1);
    EXPECT_EQ(backend->threadError(), gpib::kEDVR);
    answerNext(gpib::vxi11::kCreateLink, XdrWriter().i32(0).i32(9).bytes()); // no sizes
    EXPECT_EQ(backend->ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), -1);
    EXPECT_GT(backend->ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), 0); // a whole reply does
}
