/*
 * Drives the main window's remote endpoint from start to finish. A RemoteClient from the fixture
 * connects over loopback TCP and sends instrument lines. Each test compares the replies it reads
 * with the simulated bus's transcript and writes. The endpoint is served on the event loop, so the
 * tests pump it, and they take a Session::Hold to keep lines waiting while the operator side holds
 * the session. The cases cover forwarded replies, the error read after each setting, refused
 * input, driver failures and a second client. They also cover what becomes of a client and its
 * waiting lines when the connection, the listener or the bus owner goes away.
 */
#include "instrument/TraceText.h"
#include "instrument/gpib/GpibCodes.h"
#include "remote/RemoteServer.h"
#include "sequence/SequenceRunner.h"
#include "session/BusOwner.h"
#include "tests/ui/remote/RemoteFixture.h"
#include "ui/dialogs/Switch.h"
#include "ui/main/ViewMenu.h"
#include "ui/monitor/OutputMonitorWindow.h"
#include "ui/monitor/OutputPoller.h"
#include "ui/remote/RemoteControlWindow.h"
#include "ui/trace/BusTraceWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>
#include <QTcpServer>

using simulator::DriverCall;
using testing_support::RemoteClient;

namespace {

// Adds nothing to RemoteFixture; the separate name only groups these tests under their own suite.
class RemoteControlTest : public testing_support::RemoteFixture {};

} // namespace

TEST_F(RemoteControlTest, AQueryGetsItsReplyAndASettingNone) {
    connectWindow();
    auto script = client();
    script->send("VSET 5\n");
    // A setting sends no line back, so the first line the client reads is the reply to VSET?, with
    // CR LF taken off before the write.
    EXPECT_EQ(script->ask("VSET?\r\n"), "VSET 5.000");
    EXPECT_EQ(script->ask("ID?\n"), "ID SIMULATED 60V 10A"); // all the instrument says
    // Sent as given, with no line end, a setting with the error read after it; the panel's own
    // fields stay as they were.
    EXPECT_EQ(bus->writes(), (std::vector<std::string>{"VSET 5", "ERR? ", "VSET?", "ID?"}));
    EXPECT_TRUE(text("txtRdVoltage").isEmpty());
    EXPECT_TRUE(text("txtID").isEmpty());
    // Reported to the window thread a moment later, not line by line.
    RemoteClient::pumpUntil([this] { return server().linesFromClient() == 3u; });
    // All three client lines are counted, including the setting that got no reply.
    EXPECT_EQ(server().linesFromClient(), 3u);
    // No dialog was raised at the panel for any of these exchanges.
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(RemoteControlTest, TheBusTraceMarksRemoteExchangesWithTheClient) {
    connectWindow();
    choose("mnuBusTrace");
    BusTraceWindow* trace = window->viewMenu()->busTraceWindow();
    ASSERT_NE(trace, nullptr);
    auto script = client();
    EXPECT_EQ(script->ask("VSET?\n"), "VSET 0.000");
    click("cmdRead"); // the panel's own: no mark
    // Flushed so that the rows hold the exchanges just made before they are counted.
    trace->model().flush();
    std::vector<std::string> lines;
    for (int row = 0; row < trace->model().rowCount(); ++row) {
        lines.push_back(
            instrument::traceLine(trace->model().recordAt(row), instrument::TraceData::Text));
    }
    // The remote VSET? fills the first four rows: its write (count 5, the five bytes of "VSET?"
    // without the LF), a remote mark naming the client, its read, and another row naming the
    // client. Rows after that come from cmdRead.
    ASSERT_GE(lines.size(), 4u);
    // The client's address, quoted as the trace prints it.
    const std::string who = "\"client " + server().client().toStdString() + "\"";
    EXPECT_NE(lines[0].find("ibwrt(ud 1, count 5)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("remote"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(who), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("ibrd("), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(who), std::string::npos) << lines[3];
    for (std::size_t i = 4; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find("remote"), std::string::npos) << lines[i];
    }
}

TEST_F(RemoteControlTest, ASettingThenErrTellsWhetherItTook) {
    connectWindow();
    auto script = client();
    script->send("VSET 5\n");
    // A setting that took leaves 0 in the error kept for the client.
    EXPECT_EQ(script->ask("ERR?\n"), "ERR 0");
    script->send("VSET 100\n"); // beyond the supply's range
    EXPECT_EQ(script->ask("ERR?\n"), "ERR 5");
    EXPECT_EQ(script->ask("ERR?\n"), "ERR 0"); // read, so cleared
    // As the instrument's register does: the latest error stays until it is read.
    bus->clearTranscript();
    script->send("VSET 100\nVSET 5\n");
    // Lower case and a blank before the "?" still make the error query.
    EXPECT_EQ(script->ask("err ?\n"), "ERR 5");
    // Each setting got its own ERR? read, yet the client's query added no write. It was answered
    // from the error kept for the client, which the later good setting did not replace with 0.
    EXPECT_EQ(bus->writes(), (std::vector<std::string>{"VSET 100", "ERR? ", "VSET 5", "ERR? "}));
}

TEST_F(RemoteControlTest, EveryQueryFormTheInstrumentAnswersGetsItsReply) {
    connectWindow();
    auto script = client();
    // Blanks and tabs around the line are dropped, a blank before the "?" is allowed, and the
    // reply names the query in upper case whatever case was sent.
    const std::pair<QByteArray, QString> queries[] = {
        {"VOUT ?\n", "VOUT 0.000"}, // a blank before the "?"
        {"  ISET\t?  \r\n", "ISET 0.000"},
        {"vset?\n", "VSET 0.000"},
        {"ERR ?\n", "ERR 0"},
    };
    for (const auto& [line, reply] : queries) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(script->ask(line), reply);
    }
    // Not a query to the instrument (text after the "?"): no reply, and its error for the
    // client, not left waiting for whoever reads next.
    script->send("VOUT? 1\n");
    EXPECT_EQ(script->ask("ERR?\n"), "ERR 4");
    EXPECT_EQ(script->ask("VSET?\n"), "VSET 0.000"); // still in step
}

TEST_F(RemoteControlTest, AReplyThatCannotBePassedOnEndsTheClient) {
    struct Case {
        const char* what;
        QByteArray line;
        std::string reply; // the instrument's, to the first query written
        const char* error;
    };
    // answerNextQuery gives its reply to the first query the endpoint writes. For the setting,
    // that is the ERR? read that follows VSET 5.
    const Case cases[] = {
        {"a line end inside a reply", "VOUT?\n", "VOUT 1.000\n2.000\r\n",
         "ERROR: the reply holds a line end inside it: \"VOUT 1.000\\n2.000\\r\\n\""},
        {"a CR inside a reply", "ID?\n", "ID A\rB\r\n",
         "ERROR: the reply holds a line end inside it: \"ID A\\rB\\r\\n\""},
        {"no number from the error register after a setting", "VSET 5\n", "ERR x\r\n",
         "ERROR: the error register gave no usable reply after the line: \"ERR x\\r\\n\""},
    };
    connectWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh client for each case, since every case ends its client.
        auto script = client();
        bus->answerNextQuery(c.reply);
        // The reply is quoted with its CR and LF escaped, so the error fits on the one line the
        // client gets.
        EXPECT_EQ(script->ask(c.line), c.error);
        EXPECT_TRUE(script->closedByTheEndpoint());
        EXPECT_FALSE(script->socket.canReadLine()); // no second line
    }
    // After three forced closes, the endpoint still takes a new client and answers normally.
    auto next = client();
    EXPECT_EQ(next->ask("VOUT?\n"), "VOUT 0.000"); // an ordinary reply: one line, as before
}

TEST_F(RemoteControlTest, WithoutAConnectionTheClientIsToldAndClosed) {
    auto script = client();
    // The window was never connected, so the endpoint answers with no driver call at all.
    EXPECT_EQ(script->ask("VOUT?\n"), "ERROR: not connected");
    EXPECT_TRUE(script->closedByTheEndpoint());
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_FALSE(supplyExists());
}

TEST_F(RemoteControlTest, AConnectThatFailsAtTheClearLeavesTheSupplyToNobody) {
    // Nobody listens at 9: the device opens, its clear fails and the operator cancels.
    find<QComboBox>("cboAddress")->setEditText(QStringLiteral("9"));
    click("cmdConnect");
    settle();
    ASSERT_FALSE(prompt->asked.empty());
    EXPECT_FALSE(window->isConnected());
    EXPECT_FALSE(window->session()->isConnected());
    // Cleared so that the final check proves none of the three requesters below reached the bus.
    bus->clearTranscript();

    auto script = client();
    EXPECT_EQ(script->ask("VOUT?\n"), "ERROR: not connected");
    // The monitor's and the sequence's own requests for this supply (their windows open
    // only while it is connected).
    OutputPoller poller;
    poller.setSession(window->session());
    int samples = 0;
    QObject::connect(&poller, &OutputPoller::sampled, [&samples] { ++samples; });
    poller.start();
    // One poll is asked for at once rather than waiting for the poller's interval.
    poller.poll();
    settle();
    poller.stop();
    EXPECT_EQ(samples, 0);
    SequenceRunner runner;
    runner.setSession(window->session());
    QString problem;
    // One step of 1 V, 0.5 A and 0.1 s dwell, without ramp, refused before anything is sent.
    EXPECT_FALSE(runner.run({{1.0, 0.5, 0.1, false}}, 1, SequenceRunner::AtEnd::Keep, problem));
    EXPECT_EQ(problem, "not connected");
    EXPECT_TRUE(bus->transcript().empty());
}

TEST_F(RemoteControlTest, ADriverFailureEndsTheClientNotThePanel) {
    struct Case {
        DriverCall call;
        int status;
        int error;
        const char* line;
    };
    // Each case arms one failure for the next driver call of that kind. VOUT? is a query, so
    // either its write or its read can be made to fail. ibsta is printed in hexadecimal with its
    // bit names, and iberr by name.
    const Case cases[] = {
        {DriverCall::Ibwrt, gpib::kERR | gpib::kCMPL, gpib::kENOL,
         "ERROR: ibwrt failed: ibsta &H8100 < ERR CMPL>, iberr ENOL"},
        {DriverCall::Ibrd, gpib::kERR | gpib::kTIMO | gpib::kCMPL, gpib::kEABO,
         "ERROR: ibrd failed: ibsta &HC100 < ERR TIMO CMPL>, iberr EABO"},
        // No status bit at all: no reply came, which is no empty reply.
        {DriverCall::Ibrd, 0, 0, "ERROR: ibrd failed: ibsta &H0 <>, iberr EDVR"},
    };
    connectWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto script = client();
        bus->failNext(c.call, c.status, c.error);
        EXPECT_EQ(script->ask("VOUT?\n"), c.line);
        EXPECT_TRUE(script->closedByTheEndpoint());
        EXPECT_TRUE(prompt->asked.empty()); // nobody at the panel asked
        // The panel stays connected: the failure ends only the remote client.
        EXPECT_TRUE(window->isConnected());
    }
    // Opens the Remote Control window through the View menu and takes it at once.
    auto* remoteWindow = [this] {
        choose("mnuRemoteControl");
        return window->viewMenu()->remoteControlWindow();
    }();
    ASSERT_NE(remoteWindow, nullptr);
    auto* exchanges = remoteWindow->findChild<QListWidget*>("lstExchanges");
    EXPECT_EQ(exchanges->count(), 0); // opened afterwards: only what comes from now on
    auto script = client();
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO | gpib::kCMPL, gpib::kEABO);
    script->ask("VOUT?\n");
    RemoteClient::pumpUntil([exchanges] { return exchanges->count() > 0; }); // within 25 ms
    ASSERT_EQ(exchanges->count(), 1);
    // The log entry shows the line and the reply joined by an arrow.
    EXPECT_TRUE(exchanges->item(0)->text().contains("VOUT?  ->  ERROR: ibrd failed"));
    click("cmdRead"); // the panel goes on as usual
    EXPECT_EQ(text("txtRdVoltage"), "0");
}

TEST_F(RemoteControlTest, ASecondClientIsTurnedAway) {
    connectWindow();
    auto first = client();
    auto second = client();
    // Turned away on connecting, before it sends anything, so the test reads the line without
    // asking.
    EXPECT_EQ(second->nextLine(), "ERROR: busy: another client is connected");
    EXPECT_TRUE(second->closedByTheEndpoint());
    EXPECT_EQ(first->ask("VSET?\n"), "VSET 0.000"); // the first one is served as before
}

TEST_F(RemoteControlTest, BadLinesAndFloodsCloseTheClientWithNothingSent) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* line;
    };
    // 101 lines sent in one write while the session is held, so none is served before the queue
    // overflows.
    QByteArray flood;
    for (int i = 0; i < 101; ++i) {
        flood += "VSET?\n";
    }
    // Positions count from 1: the bell in "VSET 5\x07" is the seventh byte. "VSET?" plus 1020
    // blanks is 1025 bytes, one over the limit, and a trailing CR does not change that. The
    // 3000-byte case has no LF, so the check does not wait for a line end.
    const Case cases[] = {
        {"a long line", QByteArray(1100, 'V') + "\n", "ERROR: line longer than 1024 bytes"},
        {"a long line still coming", QByteArray(3000, 'V'), "ERROR: line longer than 1024 bytes"},
        {"a bell", "VSET 5\x07\n", "ERROR: byte 0x07 at position 7 is not printable ASCII"},
        {"a byte above ASCII", "VSET \xC3\xA4\n",
         "ERROR: byte 0xC3 at position 6 is not printable ASCII"},
        {"a DEL", "VSET 5\x7F\n", "ERROR: byte 0x7F at position 7 is not printable ASCII"},
        {"one byte over the longest", "VSET?" + QByteArray(1020, ' ') + "\n",
         "ERROR: line longer than 1024 bytes"},
        {"one byte over the longest before CR LF", "VSET?" + QByteArray(1020, ' ') + "\r\n",
         "ERROR: line longer than 1024 bytes"},
        {"a flood", flood, "ERROR: too many lines waiting"},
    };
    connectWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus->clearTranscript();
        auto script = client();
        {
            // Held so that lines that arrived before the bad input stay waiting. The check after
            // the block then shows they were dropped, not run.
            const session::Session::Hold operatorBusy(window->session()); // nothing runs meanwhile
            script->send(c.bytes);
            EXPECT_EQ(script->nextLine(), c.line);
            EXPECT_TRUE(script->closedByTheEndpoint());
        }
        RemoteClient::pump(100);
        EXPECT_TRUE(bus->writes().empty()); // the lines queued before are dropped
    }
}

TEST_F(RemoteControlTest, ALineOfTheLongestLengthIsServed) {
    connectWindow();
    auto script = client();
    // 5 + 1019 = 1024 bytes. The CR of a CR LF ending is not counted, so both forms are served and
    // written without their line end.
    const QByteArray longest = "VSET?" + QByteArray(1019, ' '); // 1024 bytes
    EXPECT_EQ(script->ask(longest + "\n"), "VSET 0.000");
    EXPECT_EQ(script->ask(longest + "\r\n"), "VSET 0.000");
    EXPECT_EQ(bus->writes(),
              (std::vector<std::string>{longest.toStdString(), longest.toStdString()}));
}

TEST_F(RemoteControlTest, AClientThatLeavesHasItsWaitingLinesDropped) {
    connectWindow();
    {
        const session::Session::Hold operatorBusy(window->session());
        auto script = client();
        script->send("VSET 1\nVSET 2\nVSET?\n");
        RemoteClient::pump(100);
        // All three lines arrived and wait behind the hold.
        EXPECT_EQ(server().linesFromClient(), 3u);
        script->socket.abort();
        RemoteClient::pumpUntil([this] { return server().client().isEmpty(); });
    }
    RemoteClient::pump(100);
    EXPECT_TRUE(bus->writes().empty());
    // The waiting requests were removed from the bus owner's queue, not just skipped when their
    // turn came.
    EXPECT_EQ(session::BusOwner::instance().waitingCount(), 0u);
}

TEST_F(RemoteControlTest, ALineWaitsForAModalDialogAndRunsWhenItCloses) {
    connectWindow();
    auto script = client();
    // onModal opens the dialog with the first function and acts inside it with the second. The
    // client's line arrives while the dialog is modal.
    onModal<Switch>([&] { choose("mnuSetSwitch"); },
                    [&](Switch* dialog) {
                        const std::size_t before = bus->writes().size();
                        script->send("VOUT?\n");
                        RemoteClient::pump(200);
                        EXPECT_EQ(bus->writes().size(), before); // waits, not skipped
                        dialog->reject();
                    });
    EXPECT_EQ(script->nextLine(), "VOUT 0.000");
    // Served once the dialog is rejected, as the last write on the bus.
    EXPECT_EQ(bus->writes().back(), "VOUT?");
}

TEST_F(RemoteControlTest, TheMonitorAndAClientNeverShareAnExchange) {
    connectWindow();
    choose("mnuOutputMonitor");
    auto* monitor = qobject_cast<OutputMonitorWindow*>(window->viewMenu()->outputMonitorWindow());
    // A 5 ms interval makes the monitor's samples interleave with the client's queries.
    monitor->poller().setIntervalMs(5);
    monitor->findChild<QPushButton*>("cmdStart")->click();
    auto script = client();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(script->ask("ISET?\n"), "ISET 0.000");
    }
    monitor->findChild<QPushButton*>("cmdStop")->click();
    settle(); // a sample still on the bus ends with its read
    // Every query's read follows its own write at once.
    const auto& calls = bus->transcript();
    int queries = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Any write holding a "?" is a query from either side, and the very next driver call must
        // be its own read.
        if (calls[i].call == DriverCall::Ibwrt && calls[i].bytes.find('?') != std::string::npos) {
            ++queries;
            ASSERT_LT(i + 1, calls.size());
            EXPECT_EQ(calls[i + 1].call, DriverCall::Ibrd) << calls[i].bytes;
        }
    }
    EXPECT_GT(queries, 20); // the monitor sampled in between
}

TEST_F(RemoteControlTest, DisconnectClosesTheClientFirst) {
    connectWindow();
    auto script = client();
    EXPECT_EQ(script->ask("VSET?\n"), "VSET 0.000");
    click("cmdConnect"); // disconnect
    // The client is told, and then closed, before the connection goes.
    EXPECT_EQ(script->nextLine(), "ERROR: not connected");
    EXPECT_TRUE(script->closedByTheEndpoint());
}

TEST_F(RemoteControlTest, SwitchingListeningOffOrAgainTellsTheClientAndClosesIt) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Listen switched off in the window",
         [this] {
             choose("mnuRemoteControl");
             window->viewMenu()->remoteControlWindow()->findChild<QCheckBox*>("chkListen")->click();
             EXPECT_FALSE(server().isListening());
         }},
        {"listening started again",
         [this] {
             QString problem;
             // Calling listen on an endpoint already listening also ends its current client.
             EXPECT_TRUE(server().listen(0, problem)) << problem.toStdString();
         }},
    };
    connectWindow();
    for (const auto& [what, switchOver] : ways) {
        SCOPED_TRACE(what);
        QString problem;
        // After the first way has switched listening off, this starts it again, so each way begins
        // with a served client.
        ASSERT_TRUE(server().isListening() || server().listen(0, problem));
        auto script = client();
        EXPECT_EQ(script->ask("VSET?\n"), "VSET 0.000");
        bus->clearTranscript();
        {
            const session::Session::Hold operatorBusy(window->session());
            script->send("VSET 1\n"); // waiting when the endpoint goes
            RemoteClient::pump(50);
            // Runs while the hold keeps VSET 1 waiting.
            switchOver();
            EXPECT_EQ(script->nextLine(), "ERROR: the endpoint was switched off");
            EXPECT_TRUE(script->closedByTheEndpoint());
            EXPECT_TRUE(server().client().isEmpty());
        }
        RemoteClient::pump(100);
        EXPECT_TRUE(bus->writes().empty()); // its waiting line dropped
    }
}

TEST_F(RemoteControlTest, TheWindowSwitchesListeningAndSaysWhyNot) {
    choose("mnuRemoteControl");
    RemoteControlWindow* remoteWindow = window->viewMenu()->remoteControlWindow();
    ASSERT_NE(remoteWindow, nullptr);
    EXPECT_EQ(remoteWindow->windowTitle(), "Remote Control");
    auto* listen = remoteWindow->findChild<QCheckBox*>("chkListen");
    auto* port = remoteWindow->findChild<QSpinBox*>("spnPort");
    auto* status = remoteWindow->findChild<QLabel*>("lblStatus");
    EXPECT_TRUE(listen->isChecked()); // listening since SetUp
    listen->click();
    EXPECT_FALSE(server().isListening());
    EXPECT_EQ(status->text(), "Not listening");

    // Holds a loopback port so that the endpoint's listen on it fails.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    port->setValue(taken.serverPort());
    listen->click();
    // A failed listen leaves the box unchecked and puts the reason in the status.
    EXPECT_FALSE(listen->isChecked()); // left off
    EXPECT_FALSE(server().isListening());
    EXPECT_TRUE(status->text().startsWith("Not listening: port")) << status->text().toStdString();
    // Once the port is free, the same click listens on the port from the spin box.
    taken.close();
    listen->click();
    EXPECT_TRUE(listen->isChecked());
    EXPECT_TRUE(server().isListening());
    EXPECT_EQ(server().port(), port->value());
}

// Built without the fixture, on its own BusOwner, to check the order of shutdown.
TEST(RemoteServerEnd, TheClientIsToldAndLetGoBeforeTheBusThreadEnds) {
    session::BusOwner owner;
    auto server = std::make_unique<RemoteServer>(owner);
    QString problem;
    ASSERT_TRUE(server->listen(0, problem)) << problem.toStdString();
    RemoteClient script(server->port());
    RemoteClient::pumpUntil([&server] { return !server->client().isEmpty(); });
    ASSERT_FALSE(server->client().isEmpty());
    // Shutting down the bus owner tells the client, closes it and stops listening before the
    // server itself is destroyed.
    owner.shutDown();
    EXPECT_EQ(script.nextLine(), "ERROR: the program ends");
    EXPECT_TRUE(script.closedByTheEndpoint());
    EXPECT_FALSE(server->isListening());
    server.reset(); // nothing of it is left on the ended thread
}
