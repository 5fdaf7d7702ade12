/*
 * Tests the emulated VXI-11 gateway in two ways: by passing RPC call messages straight to
 * Vxi11Gateway::handle and decoding the accepted reply, and by talking to EmulatedGatewayThread's
 * core channel over loopback TCP with record marking. The fixture makes one link for the default
 * client in SetUp and clears the bus transcript. Each test starts with one link and can check that
 * rejected calls leave the bus silent and the link count unchanged. Links belong to a client id,
 * and both release() and a closed TCP connection remove that client's links.
 */
#include "simulator/Vxi11Gateway.h"

#include "instrument/gpib/vxi11/Rpc.h"
#include "simulator/EmulatedGatewayThread.h"

#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

using namespace gpib::vxi11;

namespace {

// Accepted-reply status values from RFC 5531, compared with the status word statusAndRest
// extracts.
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kProgramUnavailable = 1;
constexpr std::uint32_t kProgramMismatch = 2;
constexpr std::uint32_t kProcedureUnavailable = 3;
constexpr std::uint32_t kGarbageArguments = 4;

// The accepted reply's status word and what follows it (RFC 5531: xid, REPLY, MSG_ACCEPTED,
// the verifier's flavour and length, then the status).
std::pair<std::uint32_t, std::string> statusAndRest(const std::string& reply) {
    // Skips the five header words, then reads the status.
    XdrReader in(reply);
    for (int word = 0; word < 5; ++word) {
        in.u32();
    }
    const std::uint32_t status = in.u32();
    // A reply too short to hold the status yields 0xFFFFFFFF, which matches none of the constants,
    // so the comparison fails instead of reading garbage.
    return {in.ok() ? status : 0xFFFFFFFFU, std::string(in.rest())};
}

// The gateway alone, called record by record.
class Vxi11GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0x1234 appears in address lookups as its high and low bytes, 18 and 52.
        gateway.setCorePort(0x1234);
        gateway.record(true);
        // Client id 1, no lock, lock time-out 0, device gpib0,2; made with the default Client,
        // whose id release(0) later removes.
        const auto [status, results] =
            statusAndRest(call(kCoreProgram, kCoreVersion, kCreateLink,
                               XdrWriter().i32(1).boolean(false).u32(0).opaque("gpib0,2").bytes()));
        ASSERT_EQ(status, kSuccess);
        XdrReader in(results);
        ASSERT_EQ(in.i32(), kNoError);
        link = in.i32();
        // Cleared so the link's creation does not count as bus traffic in the tests.
        bus.clearTranscript();
    }
    std::string call(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                     const std::string& arguments,
                     const simulator::Vxi11Gateway::Client& client = {}) {
        // xid is incremented before use, so the first call made from SetUp carries xid 1.
        return gateway.handle(callMessage(++xid, program, version, procedure, arguments), client);
    }

    simulator::SimulatedBus bus;
    simulator::Vxi11Gateway gateway{bus};
    std::uint32_t xid = 0;
    std::int32_t link = 0;
};

} // namespace

// Cut-short or missing arguments get GARBAGE_ARGS with nothing after the status. Wrong versions
// get PROG_MISMATCH plus the lowest and highest versions served. Unknown programs and procedures
// get their own statuses.
TEST_F(Vxi11GatewayTest, MalformedCallsAreAnsweredAsRfc5531SaysAndDoNothing) {
    const std::string lid = XdrWriter().i32(link).bytes();
    // Link, I/O time-out 1000, lock time-out 0, flag END; the data's length and bytes are left for
    // each case to add or omit.
    const std::string writeHead = XdrWriter().i32(link).u32(1000).u32(0).u32(kFlagEnd).bytes();
    struct Case {
        const char* what;
        std::uint32_t program;
        std::uint32_t version;
        std::uint32_t procedure;
        std::string arguments;
        std::uint32_t status;
        std::string rest; // after the status word
    };
    const Case cases[] = {
        {"device_write with its data cut short", kCoreProgram, 1, kDeviceWrite,
         writeHead + XdrWriter().u32(7).bytes() + "VSE", kGarbageArguments, ""},
        {"device_write without its data", kCoreProgram, 1, kDeviceWrite, writeHead,
         kGarbageArguments, ""},
        {"device_write with the link id only", kCoreProgram, 1, kDeviceWrite, lid,
         kGarbageArguments, ""},
        {"device_read with the link id only", kCoreProgram, 1, kDeviceRead, lid, kGarbageArguments,
         ""},
        {"device_read with no size of read", kCoreProgram, 1, kDeviceRead,
         lid + XdrWriter().u32(30).u32(1000).bytes(), kGarbageArguments, ""},
        {"device_read with no arguments", kCoreProgram, 1, kDeviceRead, "", kGarbageArguments, ""},
        {"device_clear with the link id only", kCoreProgram, 1, kDeviceClear, lid,
         kGarbageArguments, ""},
        {"destroy_link with no link id", kCoreProgram, 1, kDestroyLink, "", kGarbageArguments, ""},
        {"destroy_link with half a link id", kCoreProgram, 1, kDestroyLink, lid.substr(0, 2),
         kGarbageArguments, ""},
        {"create_link with its name cut short", kCoreProgram, 1, kCreateLink,
         XdrWriter().i32(1).boolean(false).u32(0).u32(7).bytes() + "gpi", kGarbageArguments, ""},
        {"GETPORT with two of its four words", kPortmapperProgram, 2, kGetPort,
         XdrWriter().u32(kCoreProgram).u32(kCoreVersion).bytes(), kGarbageArguments, ""},
        {"GETADDR with no network id", kPortmapperProgram, 3, kRpcbindGetAddr,
         XdrWriter().u32(kCoreProgram).u32(kCoreVersion).bytes(), kGarbageArguments, ""},
        {"the core channel at version 2", kCoreProgram, 2, kDeviceClear,
         lid + XdrWriter().u32(0).u32(0).u32(0).bytes(), kProgramMismatch,
         XdrWriter().u32(1).u32(1).bytes()},
        {"the portmapper at version 1", kPortmapperProgram, 1, kGetPort,
         XdrWriter().u32(kCoreProgram).u32(1).u32(kTcpProtocol).u32(0).bytes(), kProgramMismatch,
         XdrWriter().u32(2).u32(4).bytes()},
        {"the portmapper at version 5", kPortmapperProgram, 5, kRpcbindGetAddr, "",
         kProgramMismatch, XdrWriter().u32(2).u32(4).bytes()},
        {"a program it does not serve", 100003, 3, 0, "", kProgramUnavailable, ""},
        {"a procedure it does not serve", kCoreProgram, 1, 99, lid, kProcedureUnavailable, ""},
    };
    for (const Case& c : cases) {
        // Each case must also leave the bus untouched and the fixture's link in place.
        SCOPED_TRACE(c.what);
        const auto [status, rest] =
            statusAndRest(call(c.program, c.version, c.procedure, c.arguments));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(rest, c.rest);
        EXPECT_TRUE(bus.transcript().empty()); // nothing reached the bus
        EXPECT_EQ(gateway.linkCount(), 1u);    // and the link is still there
    }
    // The same link still works with whole arguments.
    const auto [status, results] = statusAndRest(
        call(kCoreProgram, 1, kDeviceClear, lid + XdrWriter().u32(0).u32(0).u32(1000).bytes()));
    EXPECT_EQ(status, kSuccess);
    EXPECT_EQ(results, XdrWriter().i32(kNoError).bytes());
}

// GETADDR answers the address the client connected to, followed by the core port as two decimal
// bytes: 0x1234 gives .18.52, and IPv6 addresses work the same way.
TEST_F(Vxi11GatewayTest, AnAddressLookUpNamesTheAddressTheClientReached) {
    const std::string query =
        XdrWriter().u32(kCoreProgram).u32(kCoreVersion).opaque("tcp").opaque("").opaque("").bytes();
    for (const char* address : {"127.0.0.1", "192.0.2.7", "::1"}) {
        SCOPED_TRACE(address);
        const auto [status, results] =
            statusAndRest(call(kPortmapperProgram, 4, kRpcbindGetAddr, query, {7, address}));
        EXPECT_EQ(status, kSuccess);
        EXPECT_EQ(results, XdrWriter().opaque(std::string(address) + ".18.52").bytes());
    }
}

// Three links for client 42 bring the total to 4; releasing 42 leaves SetUp's link, and releasing
// 0 removes that one too.
TEST_F(Vxi11GatewayTest, AClientsLinksGoWhenItsConnectionCloses) {
    const simulator::Vxi11Gateway::Client other{42, "127.0.0.1"};
    const std::string args = XdrWriter().i32(1).boolean(false).u32(0).opaque("gpib0,2").bytes();
    for (int i = 0; i < 3; ++i) {
        call(kCoreProgram, kCoreVersion, kCreateLink, args, other);
    }
    EXPECT_EQ(gateway.linkCount(), 4u);
    gateway.release(42);
    EXPECT_EQ(gateway.linkCount(), 1u); // the first client's own link stays
    gateway.release(0);
    EXPECT_EQ(gateway.linkCount(), 0u);
}

namespace {

// A raw client of the emulated gateway's core channel over loopback TCP.
class GatewayConnection {
public:
    // Reads the core port on the gateway's thread, then connects with a 3 s limit; connected()
    // reports the result.
    explicit GatewayConnection(simulator::EmulatedGatewayThread& gateway) {
        int core = 0;
        gateway.run([&] { core = gateway.server().corePort(); });
        socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(core));
        connected_ = socket_.waitForConnected(3000);
    }
    bool connected() const { return connected_; }
    // Blocks for up to 3 s until the bytes are handed to the socket.
    void send(const std::string& bytes) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket_.waitForBytesWritten(3000);
    }
    // The next whole record, or nothing when the connection closes or stays silent.
    std::optional<std::string> record() {
        // A record already buffered is returned before any wait, so two records that arrived in
        // one read are returned one after the other.
        for (;;) {
            if (auto whole = reader_.next()) {
                return whole;
            }
            if (!socket_.waitForReadyRead(3000)) {
                return std::nullopt;
            }
            const QByteArray bytes = socket_.readAll();
            reader_.feed(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
    }
    // True if the socket is already closed, or if no data arrives within 3 s and it has closed by
    // then; arriving data returns false.
    bool closedByFarEnd() {
        return socket_.state() == QAbstractSocket::UnconnectedState ||
               (!socket_.waitForReadyRead(3000) &&
                socket_.state() == QAbstractSocket::UnconnectedState);
    }
    // abort() drops the connection at once, discarding anything unsent.
    void close() { socket_.abort(); }

private:
    QTcpSocket socket_;
    RecordReader reader_;
    bool connected_ = false;
};

// Read on the gateway's thread through run().
std::size_t linksOf(simulator::EmulatedGatewayThread& gateway) {
    std::size_t links = 0;
    gateway.run([&] { links = gateway.server().gateway().linkCount(); });
    return links;
}

} // namespace

// A valid call and a non-RPC record sent together: the call's reply (xid 5) still arrives, then
// the server closes the connection.
TEST(EmulatedGateway, AGoodCallBeforeAMalformedRecordStillGetsItsReply) {
    simulator::EmulatedGatewayThread gateway;
    ASSERT_TRUE(gateway.listening());
    GatewayConnection client(gateway);
    ASSERT_TRUE(client.connected());
    const std::string link = XdrWriter().i32(1).boolean(false).u32(0).opaque("gpib0,2").bytes();
    client.send(recordMarked(callMessage(5, kCoreProgram, kCoreVersion, kCreateLink, link)) +
                recordMarked("GET / HTTP/1.1\r\n\r\n"));
    const std::optional<std::string> reply = client.record();
    ASSERT_TRUE(reply.has_value());
    const Reply parsed = parseReply(*reply);
    EXPECT_EQ(parsed.xid, 5u);
    EXPECT_EQ(parsed.status, Reply::Status::Success);
    EXPECT_TRUE(client.closedByFarEnd());
}

TEST(EmulatedGateway, ClosingAConnectionReleasesItsLinks) {
    simulator::EmulatedGatewayThread gateway;
    ASSERT_TRUE(gateway.listening());
    const std::string link = XdrWriter().i32(1).boolean(false).u32(0).opaque("gpib0,2").bytes();
    // Each round opens a new connection, makes two links and closes; the count must return to 0
    // before the next round.
    for (int round = 0; round < 3; ++round) {
        GatewayConnection client(gateway);
        ASSERT_TRUE(client.connected());
        for (std::uint32_t xid = 1; xid <= 2; ++xid) {
            client.send(
                recordMarked(callMessage(xid, kCoreProgram, kCoreVersion, kCreateLink, link)));
            ASSERT_TRUE(client.record().has_value());
        }
        EXPECT_EQ(linksOf(gateway), 2u);
        client.close();
        // The server notices the close asynchronously, so the count is polled for up to 100 × 10
        // ms.
        for (int i = 0; i < 100 && linksOf(gateway) != 0; ++i) {
            QThread::msleep(10);
        }
        EXPECT_EQ(linksOf(gateway), 0u) << "round " << round;
    }
}
