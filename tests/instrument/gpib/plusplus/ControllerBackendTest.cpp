/*
 * Runs the GPIB driver calls and the operator's power-supply object through the controller
 * backend, which speaks the ++ command language over TCP or a serial line. Each test then checks
 * the exact bytes the far end received, the status, error and count each call leaves, and the
 * notices and operator prompts raised. Every test installs its backend through the fixture's
 * install, which routes the backend's notices into a vector. Most tests talk to the emulated
 * controller the fixture owns, and the others use a scripted far end, a closed port or a
 * pseudo-terminal. Most tests that make their own far end install a null backend before that far
 * end is destroyed.
 */
#include "globals/GlobalValues.h"
#include "instrument/TraceText.h"
#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"
#include "instrument/gpib/plusplus/ControllerConnection.h"
#include "instrument/operator/ProgramEnd.h"
#include "simulator/EmulatedControllerThread.h"
#include "tests/support/ControllerWire.h"
#include "tests/support/OperatorFixture.h"
#include "tests/support/PtyController.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScriptedFarEnd.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using gpib::plusplus::ControllerBackend;
using gpib::transport::SerialAddress;
using gpib::transport::TcpAddress;

namespace {

// Expected byte strings shared with other tests: the controller set-up that each new connection
// sends, and what a connect at address 2 sends after it. Expected wires are built by concatenating
// these with the test's own bytes.
const std::string& kSetUp = testing_support::kControllerSetUp;
const std::string& kConnectAt2 = testing_support::kControllerConnectAt2;

// Fixture that adds a controller emulator on its own thread and a record of the backend's notices
// to the operator fixture, which supplies supply(), releaseSupply() and the prompt log.
class ControllerBackendTest : public testing_support::OperatorFixture {
protected:
    // Installs the backend for a controller at `address`, collecting its notices.
    std::shared_ptr<ControllerBackend> install(const gpib::transport::AdapterAddress& address,
                                               std::chrono::milliseconds answerWithin = 3000ms) {
        // The 3000 ms default bounds how long the backend waits for an answer; the tests of far
        // ends that are not controllers pass 300 or 600 ms instead.
        ControllerBackend::Options options;
        options.answerWithin = answerWithin;
        // Notices are kept in order so that tests can count them and search their text.
        options.notice = [this](const std::string& line) { notices.push_back(line); };
        auto backend = gpib::plusplus::controllerBackend(address, options);
        // Installed globally. Tests that own their far end replace it with nullptr while that far
        // end still lives.
        gpib::installBackend(backend);
        return backend;
    }
    // What the program does after each operator command: queued messages leave then.
    static void returnToEventLoop() {
        // Ten rounds of at most 5 ms each, so roughly 50 ms in all. A write that is still queued
        // would otherwise be missing from the wire the test checks next.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    void installTcp() {
        // A failed ASSERT inside a void helper only leaves this helper; the calling test goes on.
        ASSERT_TRUE(emulator.listening());
        install(TcpAddress{"127.0.0.1", emulator.port()});
    }

    // Constructed anew for each test, so its received bytes start empty.
    simulator::EmulatedControllerThread emulator;
    std::vector<std::string> notices;
};

} // namespace

namespace {
// A controller that answers ++ver and hands out `replies` for its read requests in turn,
// each after the delay given with it; `afterSetting` follows any other data message. One that
// `keepsReadTimeout` gives up a read as its ++read_tmo_ms says: the reply is lost and only the
// end mark comes.
struct PacedController {
    // Each pair is a delay and a reply. They are handed out in order, one per read request, and
    // `next` points at the first unused pair.
    std::vector<std::pair<std::chrono::milliseconds, std::string>> replies;
    std::string afterSetting;
    bool keepsReadTimeout = false;
    std::size_t next = 0;
    // Stays at 500 ms until a ++read_tmo_ms line changes it, and is kept across calls because the
    // far end holds this object by reference.
    std::chrono::milliseconds readTimeout{500};
    // A received chunk can hold several lines at once, so each check searches the whole chunk. The
    // answers are joined in a fixed order: version line, then the answer to a setting, then the
    // reply.
    std::string operator()(const std::string& received) {
        std::string answer;
        if (received.find("++ver") != std::string::npos) {
            answer += "Paced GPIB controller 1.0\r\n";
        }
        if (const std::size_t set = received.find("++read_tmo_ms "); set != std::string::npos) {
            // 14 is the length of "++read_tmo_ms ", so for "++read_tmo_ms 300\n" the substring
            // starts at "300\n" and stol stops at the newline, giving 300.
            readTimeout = std::chrono::milliseconds(std::stol(received.substr(set + 14)));
        }
        if (received.find("SET") != std::string::npos) {
            answer += afterSetting;
        }
        // Read requests that arrive after the replies have run out get no reply bytes.
        if (received.find("++read eoi") != std::string::npos && next < replies.size()) {
            const auto& [delay, reply] = replies[next++];
            // Example: a 1200 ms delay against the default 500 ms time-out sleeps 500 ms and sends
            // only the end mark, losing the reply.
            if (keepsReadTimeout && delay > readTimeout) {
                std::this_thread::sleep_for(readTimeout);
                return answer + "\x04";
            }
            std::this_thread::sleep_for(delay);
            answer += reply;
        }
        return answer;
    }
};
} // namespace

// Connect at 2 reads the 60 V and 10 A maxima from the emulator. A success raises no prompt and no
// notice.
TEST_F(ControllerBackendTest, ConnectSetsTheControllerUpThenTalksToTheInstrument) {
    installTcp();
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    EXPECT_EQ(supply.MaxVoltage(), 60.0);
    EXPECT_EQ(supply.MaxCurrent(), 10.0);
    EXPECT_EQ(emulator.receivedAfter(0, kSetUp + kConnectAt2), kSetUp + kConnectAt2);
    EXPECT_TRUE(prompt->asked.empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(ControllerBackendTest, ConnectWhereNobodyListensFailsAtTheClear) {
    installTcp();
    // Timed so that a failure taking as long as the 10 s time-out code would break the test.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(supply().Connect(7), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s); // no 10 s time-outs
    ASSERT_FALSE(prompt->asked.empty());
    EXPECT_EQ(prompt->asked[0].text,
              "Error clearing device.\r\nibsta = &H8000 < ERR>\r\niberr = ENOL <No Listener>"
              "\r\nibcnt = 0x0");
    // After ++clr, the backend sets a 500 ms poll time-out and serial-polls 7. Nothing else
    // follows on the wire.
    const std::string wire = kSetUp + "++addr 7\n++clr\n++read_tmo_ms 500\n++spoll 7\n";
    EXPECT_EQ(emulator.receivedAfter(0, wire), wire);
}

TEST_F(ControllerBackendTest, AFirmwareWithoutSerialPollStillConnects) {
    // The two replies answer Connect's two read requests in turn. The lambda below adds an error
    // line to any chunk holding ++spoll.
    PacedController firmware{{{0ms, "VMAX 60.000\r\n\x04"}, {0ms, "IMAX 10.000\r\n\x04"}}, {}};
    testing_support::ScriptedFarEnd farEnd("", [&firmware](const std::string& received) {
        return firmware(received) +
               (received.find("++spoll") != std::string::npos ? "Unrecognized command\r\n" : "");
    });
    install(TcpAddress{"127.0.0.1", farEnd.port()});
    EXPECT_EQ(supply().Connect(2), 1);
    EXPECT_EQ(supply().MaxVoltage(), 60.0);
    EXPECT_TRUE(prompt->asked.empty());
    // The supply is released and the backend is removed while farEnd is still alive.
    releaseSupply();
    gpib::installBackend(nullptr);
}

TEST_F(ControllerBackendTest, AQueryAndASettingInSteadyState) {
    installTcp();
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    // Settings read back 1.0. VOUT reads 0 before VSET and 12.5 after it, so the emulator's output
    // follows the set voltage.
    EXPECT_EQ(supply.ISET(2), 1.0);
    EXPECT_EQ(supply.VOUT(), 0.0);
    EXPECT_EQ(supply.VSET(12.5), 1.0);
    EXPECT_EQ(supply.VOUT(), 12.5);
    // No ++addr, no ++read_tmo_ms again: the escaped command and one read request each.
    const std::string steady = "ISET  2\nVOUT? \n++read eoi\nVSET  12.5\nVOUT? \n++read eoi\n";
    EXPECT_EQ(emulator.receivedAfter(0, kSetUp + kConnectAt2 + steady),
              kSetUp + kConnectAt2 + steady);
}

TEST_F(ControllerBackendTest, SpecialBytesAreEscapedAndReachTheInstrumentUnchanged) {
    installTcp();
    // Address 2 with the 10 s time-out code; a descriptor above 0 means success.
    const int16_t ud = gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0);
    ASSERT_GT(ud, 0);
    // Worked example: each of '+', '\r', ESC and '\n' gets an ESC in front of it, and a plain '\n'
    // ends the message, so "A+\r\x1b\nB" goes out as the expected wire below.
    const std::string data = "A+\r\x1b\nB";
    EXPECT_EQ(gpib::ibwrt(ud, data), gpib::kCMPL);
    // The count is the 6 data bytes, not the 11 bytes with escapes and terminator.
    EXPECT_EQ(gpib::lastCount(), 6);
    // The write may only be queued, so the event loop runs before the wire is read.
    returnToEventLoop();
    const std::string wire = kSetUp + "++addr 2\nA\x1b+\x1b\r\x1b\x1b\x1b\nB\n";
    EXPECT_EQ(emulator.receivedAfter(0, wire), wire);
    std::vector<std::string> arrived;
    // run executes on the emulator's thread, so the bus state is read there.
    emulator.run([&] { arrived = emulator.server().bus().writes(); });
    EXPECT_EQ(arrived, std::vector<std::string>{data});
}

TEST_F(ControllerBackendTest, TwoDescriptorsSelectTheirAddressOnlyWhenItChanges) {
    installTcp();
    const int16_t at2 = gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0);
    const int16_t at5 = gpib::ibdev(0, 5, 0, gpib::kTimeout10s, 1, 0);
    ASSERT_GT(at2, 0);
    ASSERT_GT(at5, 0);
    EXPECT_NE(at2, at5);
    // The order X at 5, then Y and Z at 2, lets the wire show that ++addr is sent only on a change
    // of address: Z gets none.
    gpib::ibwrt(at5, "X");
    gpib::ibwrt(at2, "Y");
    gpib::ibwrt(at2, "Z");
    // The clear switches back to 5 and fails with ENOL, leaving ERR in the status, which makes it
    // negative.
    EXPECT_LT(gpib::ibclr(at5), 0); // nobody listens at 5
    EXPECT_EQ(gpib::lastError(), gpib::kENOL);
    const std::string wire = kSetUp + "++addr 5\nX\n++addr 2\nY\nZ\n++addr 5\n++clr\n"
                                      "++read_tmo_ms 500\n++spoll 5\n";
    EXPECT_EQ(emulator.receivedAfter(0, wire), wire);
    // ibonl with 0 releases the descriptor, so a later write on it fails with EDVR.
    EXPECT_EQ(gpib::ibonl(at5, 0), gpib::kCMPL);
    EXPECT_LT(gpib::ibwrt(at5, "X"), 0); // forgotten
    EXPECT_EQ(gpib::lastError(), gpib::kEDVR);
    // Address 31 is refused with EARG instead of a descriptor.
    EXPECT_EQ(gpib::ibdev(0, 31, 0, gpib::kTimeout10s, 1, 0), -1);
    EXPECT_EQ(gpib::lastError(), gpib::kEARG);
}

TEST_F(ControllerBackendTest, ALongReplyIsGivenInPiecesAndANewWriteDropsTheRest) {
    installTcp();
    const int16_t ud = gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0);
    // The answer is queued on the emulator's thread before the query is written.
    emulator.run([&] { emulator.server().bus().answerNextQuery("ID 0123456789ABCDEF\r\n"); });
    gpib::ibwrt(ud, "ID?");
    std::array<char, 10> buffer{};
    // The 21-byte reply arrives in 10-byte pieces: "ID 0123456", then "789ABCDEF\r", then "\n"
    // with END and a count of 1.
    EXPECT_EQ(gpib::ibrd(ud, buffer), gpib::kCMPL); // no END: more to come
    EXPECT_EQ(std::string(buffer.data(), 10), "ID 0123456");
    EXPECT_EQ(gpib::ibrd(ud, buffer), gpib::kCMPL);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(gpib::lastCount())),
              "789ABCDEF\r");
    EXPECT_EQ(gpib::ibrd(ud, buffer), gpib::kEND | gpib::kCMPL);
    EXPECT_EQ(gpib::lastCount(), 1);
    const std::string wire = kSetUp + "++addr 2\nID?\n++read_tmo_ms 3000\n++read eoi\n";
    EXPECT_EQ(emulator.receivedAfter(0, wire), wire); // one read request for the three reads

    emulator.run([&] { emulator.server().bus().answerNextQuery("ID 0123456789ABCDEF\r\n"); });
    gpib::ibwrt(ud, "ID?");
    gpib::ibrd(ud, buffer);
    // The unread rest of the identity is not handed out; the next read starts with the new query's
    // reply.
    gpib::ibwrt(ud, "VSET?"); // the instrument drops the rest of the identity
    gpib::ibrd(ud, buffer);
    EXPECT_EQ(std::string(buffer.data(), 5), "VSET ");
}

TEST_F(ControllerBackendTest, NoReplyWithinTheTimeOutIsATimeOut) {
    installTcp();
    // Time-out code 10; the expected wire shows it becomes ++read_tmo_ms 300.
    constexpr int k300ms = 10;
    const int16_t ud = gpib::ibdev(0, 2, 0, k300ms, 1, 0);
    std::array<char, 30> buffer{};
    const auto started = std::chrono::steady_clock::now();
    const int16_t status = gpib::ibrd(ud, buffer);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The status is cast because ERR sets the top bit of the int16_t, making the signed value
    // negative.
    EXPECT_EQ(static_cast<uint16_t>(status), gpib::kERR | gpib::kTIMO | gpib::kCMPL);
    EXPECT_EQ(gpib::lastError(), gpib::kEABO);
    EXPECT_EQ(gpib::lastCount(), 0);
    EXPECT_GE(waited, 300ms);
    // The upper bound shows the backend gives up near the time-out rather than at its own longer
    // waits.
    EXPECT_LT(waited, 2000ms);
    const std::string wire = kSetUp + "++addr 2\n++read_tmo_ms 300\n++read eoi\n";
    EXPECT_EQ(emulator.receivedAfter(0, wire), wire);
}

TEST_F(ControllerBackendTest, NoTimeOutWaitsAsLongAsTheControllerAllows) {
    // Beyond the backend's own waits, and beyond a controller read time-out set too short.
    PacedController paced{{{1200ms, "VOUT 2.000\r\n\x04"}}, {}, true};
    testing_support::ScriptedFarEnd farEnd("", std::ref(paced));
    install(TcpAddress{"127.0.0.1", farEnd.port()});
    const int16_t ud = gpib::ibdev(0, 2, 0, 0, 1, 0); // time-out code 0: none
    ASSERT_GT(ud, 0);
    gpib::ibwrt(ud, "VOUT?");
    std::array<char, 30> buffer{};
    EXPECT_EQ(gpib::ibrd(ud, buffer), gpib::kEND | gpib::kCMPL); // not given up after 1 ms
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(gpib::lastCount())),
              "VOUT 2.000\r\n");
    gpib::installBackend(nullptr);
}

TEST_F(ControllerBackendTest, StrayBytesNeverBecomeTheNextReply) {
    struct Case {
        const char* what;
        PacedController controller;
        bool firstTimesOut;
    };
    // Both cases leave bytes that no read asked for, waiting ahead of the next reply.
    const Case cases[] = {
        {"a reply that came after its read timed out",
         {{{700ms, "LATE 1\r\n\x04"}, {0ms, "VOUT 2.000\r\n\x04"}}, {}},
         true},
        {"a firmware's error line after a setting",
         {{{0ms, "VOUT 2.000\r\n\x04"}}, "Unrecognized command\r\n"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // cases is const and operator() changes next and readTimeout, so each case works on its
        // own copy. std::ref makes the far end call that same copy each time.
        PacedController controller = c.controller;
        testing_support::ScriptedFarEnd farEnd("", std::ref(controller));
        install(TcpAddress{"127.0.0.1", farEnd.port()});
        constexpr int k300ms = 10;
        const int16_t ud = gpib::ibdev(0, 2, 0, k300ms, 1, 0);
        ASSERT_GT(ud, 0);
        std::array<char, 30> buffer{};
        if (c.firstTimesOut) {
            gpib::ibwrt(ud, "VOUT?");
            EXPECT_EQ(static_cast<uint16_t>(gpib::ibrd(ud, buffer)),
                      gpib::kERR | gpib::kTIMO | gpib::kCMPL);
        } else {
            gpib::ibwrt(ud, "VSET 2");
            returnToEventLoop();
        }
        std::this_thread::sleep_for(600ms); // the stray bytes are waiting now
        gpib::ibwrt(ud, "VOUT?");
        // Passes only if the stray bytes are discarded, not returned as this reply.
        EXPECT_EQ(gpib::ibrd(ud, buffer), gpib::kEND | gpib::kCMPL);
        EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(gpib::lastCount())),
                  "VOUT 2.000\r\n");
        gpib::installBackend(nullptr);
    }
}

TEST_F(ControllerBackendTest, ARefusedConnectionIsAMissingBoard) {
    // Binding to port 0 and closing again gives a local port where the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int port = closed.serverPort();
    closed.close();
    install(TcpAddress{"127.0.0.1", port});
    EXPECT_EQ(supply().Connect(2), -1);
    // A refused connection is reported once as ENEB, together with one notice.
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text,
              "Error opening device.\r\nibsta = &H8000 < ERR>\r\niberr = ENEB <No GPIB board>"
              "\r\nibcnt = 0x0");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("refused the connection"), std::string::npos) << notices[0];
    // The notice names the host and port it tried.
    EXPECT_NE(notices[0].find("127.0.0.1:" + std::to_string(port)), std::string::npos);
}

TEST_F(ControllerBackendTest, AFarEndThatIsNotAControllerIsAMissingBoard) {
    // The fault is set on the emulator's thread before the backend connects.
    emulator.run([&] { emulator.server().emulator().faults.notAController = true; });
    install(TcpAddress{"127.0.0.1", emulator.port()}, 300ms);
    EXPECT_EQ(gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), -1);
    EXPECT_EQ(gpib::lastError(), gpib::kENEB);
    EXPECT_EQ(emulator.receivedAfter(0, "++ver\n"), "++ver\n"); // nothing else is sent blind
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("does not answer ++ver"), std::string::npos) << notices[0];
}

TEST_F(ControllerBackendTest, AFarEndThatGreetsIsAControllerOnlyIfItAnswersTheVersion) {
    struct Case {
        const char* what;
        std::string greeting;
        testing_support::ScriptedFarEnd::Answer answer;
        bool controller;
    };
    // Far ends that are not controllers: one echoes every line back, one stays silent, and one
    // repeats its greeting after each line. Only versionThenQuiet answers ++ver with a line of its
    // own.
    const auto echo = [](const std::string& received) { return received; };
    const auto silent = [](const std::string&) { return std::string(); };
    const auto versionThenQuiet = [](const std::string& received) {
        return received.find("++ver") != std::string::npos
                   ? std::string("Bench GPIB-LAN controller version 4.2\r\n")
                   : std::string();
    };
    // A line server that says its greeting again after every line it is sent.
    const auto greetsAgain = [](const std::string&) {
        return std::string("Lab terminal server 3.1\r\n");
    };
    // Only the last case, a greeting followed by an answer to ++ver, counts as a controller.
    const Case cases[] = {
        {"an SSH server that echoes", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", echo, false},
        {"a greeting repeated after ++ver", "Lab terminal server 3.1\r\n", greetsAgain, false},
        {"a login banner, then silence", "Lab terminal server 3.1\r\nlogin: ", silent, false},
        {"a boot banner, then the version", "Booting firmware 2.3...\r\n", versionThenQuiet, true},
    };
    for (const Case& c : cases) {
        testing_support::ScriptedFarEnd farEnd(c.greeting, c.answer);
        ASSERT_NE(farEnd.port(), 0);
        notices.clear();
        // 600 ms keeps the three failing cases short.
        install(TcpAddress{"127.0.0.1", farEnd.port()}, 600ms);
        const int ud = gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0);
        if (c.controller) {
            EXPECT_GT(ud, 0) << c.what;
            EXPECT_TRUE(notices.empty()) << c.what;
        } else {
            EXPECT_EQ(ud, -1) << c.what;
            EXPECT_EQ(gpib::lastError(), gpib::kENEB) << c.what;
            ASSERT_EQ(notices.size(), 1u) << c.what;
            EXPECT_NE(notices[0].find("does not answer ++ver"), std::string::npos) << notices[0];
        }
        gpib::installBackend(nullptr); // closes the stream before the far end goes
    }
}

TEST_F(ControllerBackendTest, AConnectionDroppedInARead) {
    installTcp();
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    supply.ISET(2);
    supply.VSET(12.5);
    returnToEventLoop();
    std::string wire = kSetUp + kConnectAt2 + "ISET  2\nVSET  12.5\n";
    ASSERT_EQ(emulator.receivedAfter(0, wire), wire);
    // The fault applies to the next read only.
    emulator.run([&] { emulator.server().emulator().faults.dropDuringNextRead = true; });

    EXPECT_FALSE(supply.VOUT().has_value()); // half a reply is no reading
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text,
              "Error reading from the power supply.\r\nibsta = &H8000 < ERR>\r\n"
              "iberr = EDVR <DOS Error>\r\nibcnt = 0x0");
    // The dropped exchange still reached the wire before the connection went.
    wire += "VOUT? \n++read eoi\n";

    // The next call opens the connection again, sets the controller up, and goes on.
    EXPECT_EQ(supply.VOUT(), 12.5);
    // The new connection repeats the set-up, the address and the read time-out, because none of
    // them carry over from the dropped one.
    wire += kSetUp + "++addr 2\nVOUT? \n++read_tmo_ms 3000\n++read eoi\n";
    EXPECT_EQ(emulator.receivedAfter(0, wire), wire);
    // The recovered call raises no second prompt.
    EXPECT_EQ(prompt->asked.size(), 1u);
}

TEST_F(ControllerBackendTest, ASerialControllerOnAPseudoTerminal) {
    testing_support::PtyController controller;
    ASSERT_FALSE(controller.path().empty());
    // The pseudo-terminal stands in for a serial controller at 115200 baud.
    install(SerialAddress{controller.path(), 115200});
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1) << (notices.empty() ? "" : notices[0]);
    EXPECT_EQ(supply.ISET(1), 1.0);
    EXPECT_EQ(supply.VSET(5), 1.0);
    EXPECT_EQ(supply.VOUT(), 5.0);
    // The same bytes as over TCP.
    EXPECT_EQ(controller.received(),
              kSetUp + kConnectAt2 + "ISET  1\nVSET  5\nVOUT? \n++read eoi\n");
}

TEST_F(ControllerBackendTest, AnEmulatorNobodyAskedToRecordKeepsNoBytes) {
    // As users start it, for days: it serves, and keeps nothing of what it exchanged.
    simulator::ServerThread<simulator::EmulatedControllerServer> plain;
    int port = 0;
    plain.run([&] {
        QString problem;
        ASSERT_TRUE(plain.server().listen(QHostAddress::LocalHost, 0, problem));
        port = plain.server().port();
    });
    install(TcpAddress{"127.0.0.1", port});
    ASSERT_EQ(supply().Connect(2), 1);
    EXPECT_EQ(supply().VMAX(), 60.0);
    // Starts at 1 so that the test fails if the lambda never runs.
    std::size_t kept = 1;
    plain.run([&] { kept = plain.server().received().size() + plain.server().sent().size(); });
    EXPECT_EQ(kept, 0u);
    releaseSupply();
    gpib::installBackend(nullptr);
}

TEST_F(ControllerBackendTest, AMissingSerialDeviceIsAMissingBoardWithAHint) {
    // A device path that does not exist yields ENEB and a notice saying so.
    install(SerialAddress{"/dev/orvandel-no-such-tty", 115200});
    EXPECT_EQ(gpib::ibdev(0, 2, 0, gpib::kTimeout10s, 1, 0), -1);
    EXPECT_EQ(gpib::lastError(), gpib::kENEB);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("does not exist"), std::string::npos) << notices[0];
}

using testing_support::RecordingSink;

TEST_F(ControllerBackendTest, TheBusTraceShowsTheControllerBytesUnderEachCall) {
    installTcp();
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    supply.ISET(2);
    supply.VSET(12.5);
    auto sink = std::make_shared<RecordingSink>();
    gpib::trace::addSink(sink);
    EXPECT_EQ(supply.VOUT(), 12.5);
    gpib::trace::removeSink(sink.get());

    std::vector<std::string> lines;
    for (const gpib::trace::Record& record : sink->records) {
        // Each line is the nesting depth, the call text and the data text, with escapes shown as
        // text.
        lines.push_back(std::to_string(record.nested) + " " +
                        instrument::traceFieldText(record, instrument::TraceField::Call,
                                                   instrument::TraceData::Text) +
                        " " +
                        instrument::traceFieldText(record, instrument::TraceField::Data,
                                                   instrument::TraceData::Text));
    }
    // Calls are at depth 0, their TCP writes at depth 1, and the read that answers ibrd's ++read
    // eoi at depth 2.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0 ibwrt(ud 1, count 6) \"VOUT? \"",
                         "1   tcp write \"VOUT? \\n\"",
                         "0 ibrd(ud 1, count 30) \"VOUT 12.500\\r\\n\"",
                         "1   tcp write \"++read eoi\\n\"",
                         "2   tcp read \"VOUT 12.500\\r\\n\\x04\"",
                     }));
    // A transport record carries the sequence number of the call it serves.
    EXPECT_EQ(sink->records[1].sequence, sink->records[0].sequence);
}
