// The main window while its bus work runs on the bus thread: a silent instrument's time-out
// neither freezes the window nor lets input through, Exit still ends at once, closing waits for
// the call and cleans up, boxes are the same.
#include "remote/RemoteServer.h"
#include "session/BusOwner.h"
#include "session/Session.h"
#include "tests/support/EventWait.h"
#include "tests/support/OperatorFixture.h"
#include "tests/support/SlowBus.h"
#include "tests/support/UiFixture.h"
#include "ui/dialogs/Switch.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/main/InstrumentWindows.h"
#include "ui/main/Interface.h"
#include "ui/main/ViewMenu.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;
using simulator::DriverCall;
using Clock = std::chrono::steady_clock;

namespace {

class BusThreadWindowTest : public testing_support::OperatorFixture {
protected:
    void SetUp() override {
        OperatorFixture::SetUp();
        session::BusOwner::instance().perform([this] { gpib::installBackend(slow); });
        window = std::make_unique<Interface>();
        InstrumentWindows::instance().enter(window.get());
        window->show();
        button("cmdConnect")->click();
        ASSERT_TRUE(window->isConnected());
        slow->clearEvents();
    }
    // Whether the window's session holds an instrument object now.
    bool supplyExists() const {
        return session::BusOwner::instance().performFor(
            [session = window->session()] { return session->hasSupply(); });
    }
    void TearDown() override {
        window.reset();
        testing_support::waitUntil([] { return session::BusOwner::instance().isIdle(); });
        session::BusOwner::instance().perform([] { gpib::installBackend(nullptr); });
        OperatorFixture::TearDown();
    }
    QPushButton* button(const char* name) const {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QLineEdit* field(const char* name) const {
        return window->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // Runs `act` once, `after` into the wait of whatever the test starts next.
    static void during(std::chrono::milliseconds after, std::function<void()> act) {
        QTimer::singleShot(after, std::move(act));
    }
    std::size_t writesOf(const std::string& start) const {
        std::size_t count = 0;
        for (const std::string& event : slow->events()) {
            count += event.rfind("W " + start, 0) == 0 ? 1u : 0u;
        }
        return count;
    }

    std::shared_ptr<testing_support::SlowBus> slow = std::make_shared<testing_support::SlowBus>();
    std::unique_ptr<Interface> window;
};

} // namespace

TEST_F(BusThreadWindowTest, AReadThatTimesOutKeepsTheWindowLiveAndIgnoresInputMeanwhile) {
    slow->silenceReads(3000ms);
    // A probe on the window thread's event loop, and what the window showed meanwhile.
    QTimer probe;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    bool waitCursorShown = false;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        waitCursorShown = waitCursorShown || (cursor && cursor->shape() == Qt::WaitCursor);
    });
    during(500ms, [this] {
        field("txtWrtVoltage")->setText(QStringLiteral("5"));
        QTest::mouseClick(button("cmdWrite"), Qt::LeftButton); // Set Outupt
        QTest::keyClick(button("cmdWrite"), Qt::Key_Space);
        QTest::keyClick(window.get(), Qt::Key_S, Qt::AltModifier); // its mnemonic
    });
    probe.start(5);
    last = Clock::now();
    button("cmdRead")->click();
    probe.stop();

    // A blocked window thread would show the whole 3 s; a loaded test machine a little more
    // than the 50 ms the benchmark holds it to.
    EXPECT_LT(longest, 250ms);
    EXPECT_TRUE(waitCursorShown);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // restored
    ASSERT_EQ(prompt->asked.size(), 1u);                   // the time-out's report, as before
    EXPECT_EQ(prompt->asked[0].text.rfind("Error reading from the power supply.", 0), 0u);
    EXPECT_EQ(prompt->asked[0].buttons, orvandel::PromptButtons::RetryCancel);
    EXPECT_EQ(prompt->asked[0].defaultAnswer, orvandel::PromptAnswer::Retry);
    // Retry went on: the current was read and the handler finished as today.
    EXPECT_EQ(writesOf("IOUT?"), 1u);
    EXPECT_EQ(window->findChild<QLabel*>("lblOutput")->text(), "Readback complete.");
    // The click on Set Outupt did nothing, then or later.
    testing_support::turnFor(200ms);
    EXPECT_EQ(writesOf("VSET"), 0u);
    EXPECT_EQ(writesOf("ISET"), 0u);
}

TEST_F(BusThreadWindowTest, ExitDuringAWaitEndsTheProgramAtOnce) {
    slow->silenceReads(3000ms);
    int status = -1;
    Clock::time_point clicked;
    Clock::time_point ended;
    orvandel::setProgramEndHandler([&](int exitStatus) {
        status = exitStatus;
        ended = Clock::now();
    });
    during(300ms, [&] {
        clicked = Clock::now();
        QTest::mouseClick(button("cmdExit"), Qt::LeftButton);
    });
    button("cmdRead")->click();
    EXPECT_EQ(status, 0);
    EXPECT_LT(ended - clicked, 1s);
    EXPECT_LT(ended - clicked, std::chrono::duration_cast<Clock::duration>(2500ms));
}

TEST_F(BusThreadWindowTest, ClosingDuringABlockedCallWaitsForItThenCleansUp) {
    slow->silenceReads(1000ms);
    during(200ms, [this] { window->close(); });
    button("cmdRead")->click();
    // Closed once the action is over with it.
    EXPECT_TRUE(testing_support::waitUntil([this] { return !window->isVisible(); }));
    EXPECT_FALSE(supplyExists());
    EXPECT_FALSE(window->session()->isConnected());
    const std::vector<std::string> events = slow->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "W VOUT? ");
    EXPECT_EQ(events[1], "R timed out"); // the call ended first, then the clean-up
}

// The clean-up's report is shown by this thread while the bus thread waits for it, and this
// thread waits for the clean-up without blocking: neither waits for the other for ever.
TEST_F(BusThreadWindowTest, ClosingDuringACallWhoseCleanUpRaisesABox) {
    slow->silenceReads(500ms);
    during(100ms, [this] {
        slow->inner().failNext(DriverCall::Ibclr, gpib::kERR, gpib::kEABO);
        window->close();
    });
    button("cmdRead")->click();
    EXPECT_TRUE(testing_support::waitUntil([this] { return !window->isVisible(); }));
    EXPECT_FALSE(supplyExists());
    std::vector<std::string> texts = prompt->texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("Error reading from the power supply.", 0), 0u);
    EXPECT_EQ(texts[1].rfind("Error clearing device.", 0), 0u);
}

namespace {

// A modal window that no action holds leaves the bus to the monitor and remote clients; a
// settings dialog, held by its menu action, keeps them waiting until it closes.
class ModalWindowTest : public testing_support::UiFixture {};

} // namespace

TEST_F(ModalWindowTest, OnlyASettingsDialogHoldsBackgroundWork) {
    connectWindow();
    RemoteServer& server = window->viewMenu()->remoteServer();
    QString problem;
    ASSERT_TRUE(server.listen(0, problem)) << problem.toStdString();
    QTcpSocket script;
    script.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return script.state() == QAbstractSocket::ConnectedState; }));
    const auto lineArrives = [&](std::chrono::milliseconds within) {
        return testing_support::waitUntil([&] { return script.canReadLine(); }, within);
    };
    struct Case {
        const char* what;
        std::function<void()> open;
        bool holds;
    };
    const Case cases[] = {
        {"the About box", [this] { choose("mnuAbout"); }, false},
        {"Set Switches", [this] { choose("mnuSetSwitch"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool acted = false;
        QTimer look;
        look.setInterval(1);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || acted) {
                return;
            }
            acted = true;
            look.stop();
            script.write("VOUT?\n");
            EXPECT_EQ(lineArrives(300ms), !c.holds);
            static_cast<QDialog*>(dialog)->reject();
        });
        look.start();
        c.open();
        look.stop();
        ASSERT_TRUE(acted);
        ASSERT_TRUE(lineArrives(3000ms)); // after it closed, at the latest
        EXPECT_EQ(script.readLine(), QByteArray("VOUT 0.000\n"));
    }
}

// An added window is deleted when closed: closed while its own action waits, it stays until
// the action is over with it, then closes and goes (AddressSanitizer sees any use after that).
TEST_F(BusThreadWindowTest, AnAddedWindowClosedWhileItsOwnReadWaitsClosesAfterIt) {
    button("cmdConnect")->click(); // the first window lets go of address 2
    ASSERT_FALSE(window->isConnected());
    QPointer<Interface> added = InstrumentWindows::instance().openAdded();
    added->findChild<QPushButton*>("cmdConnect")->click();
    ASSERT_TRUE(added->isConnected());
    const std::shared_ptr<session::Session> session = added->session();
    slow->clearEvents();
    slow->silenceReads(500ms);
    during(100ms, [added] { added->close(); });
    // While the action goes on (its report box is up), nothing of the window has gone yet.
    bool stillThereDuringTheAction = false;
    prompt->whileShown = [&] {
        stillThereDuringTheAction = !added.isNull() && added->isVisible() && session->isConnected();
    };
    added->findChild<QPushButton*>("cmdRead")->click();
    prompt->whileShown = nullptr;
    EXPECT_TRUE(stillThereDuringTheAction);
    // The action finished in a window that still existed: its report came, its fields were set.
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text.rfind("Error reading from the power supply.", 0), 0u);
    ASSERT_FALSE(added.isNull());
    EXPECT_EQ(added->findChild<QLineEdit*>("txtRdVoltage")->text(), "");
    // Then it closes, lets go of its supply and is deleted.
    EXPECT_TRUE(testing_support::waitUntil([&added] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return added.isNull();
    }));
    EXPECT_FALSE(session->isConnected());
    // Its own action's exchanges, and nothing after them but the clean-up.
    EXPECT_EQ(slow->events(), (std::vector<std::string>{"W VOUT? ", "R timed out", "W IOUT? ",
                                                        "R IOUT 0.000\r\n"}));
}

// The first window closed during its own Connect: the Connect ends, then the window closes and
// releases its supply; it is never left marked connected.
TEST_F(BusThreadWindowTest, TheFirstWindowClosedDuringItsConnectEndsUnconnected) {
    button("cmdConnect")->click(); // disconnect: a fresh Connect follows
    ASSERT_FALSE(window->isConnected());
    slow->clearEvents();
    slow->silenceReads(500ms); // the voltage limit's read, within Connect
    during(100ms, [this] { window->close(); });
    button("cmdConnect")->click();
    EXPECT_TRUE(testing_support::waitUntil([this] { return !window->isVisible(); }));
    EXPECT_FALSE(window->isConnected());
    EXPECT_FALSE(window->session()->isConnected());
    EXPECT_FALSE(supplyExists());
    // Nothing is served for it any more.
    const session::Outcome refused = session::BusOwner::instance().call(
        window->session(),
        [](session::Exchange& bus) { return bus.instrument().VOUT().has_value(); }, 0ms);
    EXPECT_EQ(refused.dropReason, session::DropReason::NotConnected);
}
