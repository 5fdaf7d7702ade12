/*
 * Drives the Find Instruments window against a simulated GPIB bus and checks both what it shows
 * and each driver call it makes. The fixture installs a bus before each test, finds the window
 * among the application's top-level widgets, and reads its table, progress bar and state label by
 * object name. The bus transcript tells which calls reached the driver. A search runs off the UI
 * thread, so the tests turn the event loop until the window reports it has stopped. A connect
 * afterwards shows what the search left behind for the panel.
 */
#include "bus/BusInstallation.h"
#include "instrument/gpib/GpibCodes.h"
#include "simulator/EmulatedGatewayThread.h"
#include "tests/support/UiFixture.h"
#include "ui/bus/FindInstrumentsWindow.h"

#include <QProgressBar>
#include <QTableWidget>

#include <chrono>

using simulator::DriverCall;

namespace {

// The main window on a simulated bus with supplies at 2 and 5, and the Find Instruments
// window its Bus menu opens.
class FindInstrumentsTest : public testing_support::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        installSupplies({2, 5});
    }
    void installSupplies(const std::vector<int>& addresses) {
        // The bus is kept in the fixture so tests can read its transcript and writes, and
        // installing it makes it the backend for every later driver call; a test that needs other
        // supplies calls this again to replace it.
        bus = std::make_shared<simulator::SimulatedBus>(addresses);
        gpib::installBackend(bus);
    }
    // Returns the first FindInstrumentsWindow among the top-level widgets; when none is open it
    // records a non-fatal failure and returns null.
    FindInstrumentsWindow* finder() const {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<FindInstrumentsWindow*>(widget)) {
                return found;
            }
        }
        ADD_FAILURE() << "no Find Instruments window";
        return nullptr;
    }
    // Looks a widget up by object name inside the finder window and records a failure naming it
    // when it is missing.
    template <typename Widget = QWidget> Widget* part(const char* name) const {
        auto* widget = finder()->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Turns of the event loop until `done` holds (at most 5 s).
    static bool runUntil(const std::function<bool()>& done) {
        // The deadline is fixed once, so a condition that never comes true costs at most 5 s of 10
        // ms event-loop turns.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Checked once more after the loop, so a condition that became true on the last turn still
        // counts.
        return done();
    }
    void searchToTheEnd() {
        // isSearching is read on each turn, so this waits for the window's own end of search,
        // whether it finished, was cancelled or failed.
        ASSERT_TRUE(runUntil([this] { return !finder()->isSearching(); }));
    }
    QTableWidget* table() const { return part<QTableWidget>("tblFound"); }
    // Reads an item's text; a cell that holds a button is reached through rowButton instead.
    QString cell(int row, int column) const { return table()->item(row, column)->text(); }
    QPushButton* rowButton(int row, int column) const {
        return qobject_cast<QPushButton*>(table()->cellWidget(row, column));
    }
    int progress() const { return part<QProgressBar>("prgSearch")->value(); }
    QString state() const { return part<QLabel>("lblState")->text(); }
    // Counts listener queries in the transcript; tests compare this with the progress value, one
    // ibln per address asked.
    std::size_t iblnCalls() const {
        std::size_t calls = 0;
        for (const auto& entry : bus->transcript()) {
            calls += entry.call == DriverCall::Ibln ? 1 : 0;
        }
        return calls;
    }
};

// Column order of tblFound, used as indexes by cell and rowButton.
enum Column { kAddress, kState, kIdentity, kIdentify, kOpen };

} // namespace

TEST_F(FindInstrumentsTest, ASearchListsTheListenersThatIdentifyAndOpenWithoutConnecting) {
    choose("mnuFindInstruments");
    searchToTheEnd();
    EXPECT_EQ(state(), "Search complete: 2 devices listen.");
    // Progress 30 together with 30 ibln calls and nothing else in the transcript means each of 30
    // addresses was asked once.
    EXPECT_EQ(progress(), 30);
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(cell(0, kAddress), "2");
    EXPECT_EQ(cell(1, kAddress), "5");
    EXPECT_EQ(cell(0, kState), "listening");
    EXPECT_EQ(cell(1, kState), "listening");
    EXPECT_EQ(finder()->foundAddresses(), (std::vector<int>{2, 5}));
    // Nothing but the board was asked: no device message.
    EXPECT_EQ(iblnCalls(), 30u);
    EXPECT_EQ(bus->transcript().size(), 30u);

    bus->clearTranscript();
    rowButton(1, kIdentify)->click();
    // The cell reads asking... at once because the reply arrives later through the event loop.
    EXPECT_EQ(cell(1, kIdentity), "asking...");
    ASSERT_TRUE(runUntil([this] { return cell(1, kIdentity) != "asking..."; }));
    EXPECT_EQ(cell(1, kIdentity), "ID SIMULATED 60V 10A");
    EXPECT_EQ(cell(0, kIdentity), "");
    // Only the clicked row was asked, with this single query, and no descriptor stays open, so
    // identifying neither connects the panel nor holds the device.
    EXPECT_EQ(bus->writes(), std::vector<std::string>{"ID?"});
    EXPECT_EQ(bus->openDescriptors(), 0u);
    EXPECT_FALSE(window->isConnected());

    rowButton(1, kOpen)->click();
    // Open only copies the row's address into the main window's address box; nothing connects and
    // no supply object is made.
    EXPECT_EQ(find<QComboBox>("cboAddress")->currentText(), "5");
    EXPECT_FALSE(window->isConnected());
    EXPECT_FALSE(supplyExists());

    // Connect takes the address; the bus is then the panel's.
    bus->clearTranscript();
    click("cmdConnect");
    ASSERT_TRUE(window->isConnected());
    ASSERT_FALSE(bus->transcript().empty());
    // The first driver call after Connect carries the address as its second argument, here 5 from
    // the chosen row.
    EXPECT_EQ(bus->transcript()[0].arguments[1], 5);
    EXPECT_EQ(bus->writes(), (std::vector<std::string>{"VMAX?", "IMAX?"}));
    // Once connected, searching and identifying are disabled both in the menu and in the finder
    // window.
    EXPECT_FALSE(action("mnuFindInstruments")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("cmdSearch")->isEnabled());
    EXPECT_FALSE(rowButton(0, kIdentify)->isEnabled());
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(FindInstrumentsTest, CancelHalfwayStopsAskingAndLeavesTheBusAsItWas) {
    // Replaces the fixture's bus; with the second supply at 25, a search cancelled after ten
    // addresses can only have found 2.
    installSupplies({2, 25});
    // Cancel pressed when the tenth address has been asked (the bus thread asks them fast).
    bool pressed = false;
    choose("mnuFindInstruments");
    QObject::connect(part<QProgressBar>("prgSearch"), &QProgressBar::valueChanged,
                     [this, &pressed](int value) {
                         if (value >= 10 && !pressed) {
                             pressed = true;
                             // Clicked from inside the progress signal, so the cancel lands while
                             // the search is still running.
                             part<QPushButton>("cmdCancel")->click();
                         }
                     });
    searchToTheEnd();
    EXPECT_TRUE(pressed);
    // The final progress is the number of addresses actually asked, used below to check that no
    // ibln went out beyond it.
    const int asked = progress();
    EXPECT_LT(asked, 30);
    EXPECT_TRUE(state().startsWith("Search cancelled")) << state().toStdString();
    // Extra event-loop turns give any reply still in flight a chance to arrive, so the checks
    // below would see a late answer change the list.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(finder()->foundAddresses(), std::vector<int>{2});
    EXPECT_FALSE(part<QPushButton>("cmdCancel")->isEnabled());
    EXPECT_TRUE(part<QPushButton>("cmdSearch")->isEnabled());
    EXPECT_EQ(bus->openDescriptors(), 0u);
    EXPECT_EQ(iblnCalls(), static_cast<std::size_t>(asked));
    // Connect then has today's traffic.
    bus->clearTranscript();
    click("cmdConnect");
    ASSERT_TRUE(window->isConnected());
    std::vector<DriverCall> calls;
    for (const auto& entry : bus->transcript()) {
        calls.push_back(entry.call);
    }
    // Ibdev and Ibclr, then two write-and-read pairs, the same calls the first test's connect
    // makes with VMAX? and IMAX?.
    EXPECT_EQ(calls,
              (std::vector<DriverCall>{DriverCall::Ibdev, DriverCall::Ibclr, DriverCall::Ibwrt,
                                       DriverCall::Ibrd, DriverCall::Ibwrt, DriverCall::Ibrd}));
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(FindInstrumentsTest, ADriverFailureInTheMiddleIsShownInTheWindowAndTheBusStaysUsable) {
    // Set when the eighth address has been asked, before the next is handed to the bus thread.
    int failingAt = 0;
    choose("mnuFindInstruments");
    QObject::connect(part<QProgressBar>("prgSearch"), &QProgressBar::valueChanged,
                     [this, &failingAt](int value) {
                         if (value >= 8 && failingAt == 0) {
                             // The failure is armed for the next ibln only; after value addresses
                             // have been asked, the next one is value + 1, and the message must
                             // name it.
                             failingAt = value + 1;
                             bus->failNext(DriverCall::Ibln, gpib::kERR, gpib::kEBUS);
                         }
                     });
    searchToTheEnd();
    EXPECT_EQ(state(), QString("The search stopped at address %1: Error asking address %1 for a "
                               "listener.  ibsta = &H8000 < ERR>  iberr = EBUS <Command error>  "
                               "ibcnt = 0x0")
                           .arg(failingAt));
    EXPECT_TRUE(prompt->asked.empty()); // no Retry/Cancel box, nothing ended
    // A fresh search after the failure finds both supplies and a connect then works, so the one
    // failure left no state behind.
    part<QPushButton>("cmdSearch")->click();
    searchToTheEnd();
    EXPECT_EQ(finder()->foundAddresses(), (std::vector<int>{2, 5}));
    click("cmdConnect");
    EXPECT_TRUE(window->isConnected());
}

TEST_F(FindInstrumentsTest, ABusWithoutListenerSearchSaysSo) {
    // A backend that overrides every call but ibln; the window must end the search with its
    // explanation, no rows and no message box.
    struct NoSearch final : gpib::Backend {
        int ibdev(int, int, int, int, int, int) override { return -1; }
        int ibclr(int) override { return 0; }
        int ibonl(int, int) override { return 0; }
        int ibwrt(int, const char*, long) override { return 0; }
        int ibrd(int, char*, long) override { return 0; }
        int threadStatus() override { return 0; }
        int threadError() override { return 0; }
        long threadCount() override { return 0; }
    };
    gpib::installBackend(std::make_shared<NoSearch>());
    choose("mnuFindInstruments");
    searchToTheEnd();
    EXPECT_EQ(state(), "The GPIB driver library in use has no ibln, so this bus cannot be "
                       "searched. Everything else works as before.");
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(FindInstrumentsTest, AGatewayThatStopsAnsweringEndsTheSearchWithTheTimeOutShown) {
    // A gateway on its own thread with supplies at 2 and 5, reached through its portmapper port on
    // this machine.
    simulator::EmulatedGatewayThread gateway(0, {2, 5});
    ASSERT_TRUE(gateway.listening());
    bus::install(bus::Controller{
        gpib::transport::Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"}});
    // Addresses 1 to 3 answered (three calls each), then nothing more.
    gateway.run([&] { gateway.server().stopAnsweringAfter(3 * 3); });
    // Timed from the menu choice, so the check below covers the whole search including the wait on
    // the silent address.
    const auto started = std::chrono::steady_clock::now();
    choose("mnuFindInstruments");
    searchToTheEnd(); // within 5 s, not 12 s an address
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(state().toStdString(),
              "The search stopped at address 4: Error asking address 4 for a listener.  "
              "ibsta = &HC100 < ERR TIMO CMPL>  iberr = EABO <Op. aborted>  ibcnt = 0x0");
    EXPECT_LT(took, std::chrono::seconds(4));
    // Progress 3 means the fourth address was asked but not counted, and of the three answered
    // addresses only 2 listened.
    EXPECT_EQ(progress(), 3);
    EXPECT_EQ(finder()->foundAddresses(), std::vector<int>{2});
    EXPECT_TRUE(part<QPushButton>("cmdSearch")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("cmdCancel")->isEnabled());
    EXPECT_TRUE(prompt->asked.empty()); // no Retry/Cancel box, nothing ended
    // The gateway's connection is let go on the bus thread, before the gateway goes.
    session::BusOwner::instance().perform([] { gpib::installBackend(nullptr); });
}
