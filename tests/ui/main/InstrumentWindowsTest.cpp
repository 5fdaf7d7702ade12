#include "ui/main/InstrumentWindows.h"
#include "bus/BusChoice.h"
#include "bus/BusInstallation.h"
#include "instrument/TraceText.h"
#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/GpibCodes.h"
#include "session/BusOwner.h"
#include "session/Session.h"
#include "simulator/EmulatedControllerThread.h"
#include "simulator/EmulatedGatewayThread.h"
#include "simulator/SimulatedBus.h"
#include "tests/support/EventWait.h"
#include "tests/support/OperatorFixture.h"
#include "ui/bus/BusMenu.h"
#include "ui/main/Interface.h"
#include "ui/main/ViewMenu.h"
#include "ui/monitor/OutputMonitorWindow.h"
#include "ui/sequence/SequenceWindow.h"
#include "ui/trace/BusTraceWindow.h"
#include "ui/trace/TraceModel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>

using gpib::trace::Call;
using gpib::trace::Record;
using testing_support::turnFor;
using testing_support::waitUntil;

namespace {

// Every record of the bus trace, told on the bus thread and read here.
class LockedSink final : public gpib::trace::Sink {
public:
    void record(const Record& record) override {
        const std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    std::vector<Record> records() const {
        const std::lock_guard lock(mutex_);
        return records_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

bool isExchange(const Record& record) {
    return record.nested == 0 &&
           (record.call == Call::Ibclr || record.call == Call::Ibwrt || record.call == Call::Ibrd);
}

// Where a query written to one device is answered by another: every query's write is followed,
// as the bus's very next exchange, by the read of the same device.
std::vector<std::string> splitQueries(const std::vector<Record>& records) {
    std::vector<std::string> faults;
    std::optional<int> queried;
    for (const Record& record : records) {
        if (!isExchange(record)) {
            continue;
        }
        if (queried && !(record.call == Call::Ibrd && record.address == *queried)) {
            faults.push_back("a query to " + std::to_string(*queried) + " was followed by " +
                             (record.call == Call::Ibrd ? "a read" : "another call") + " of " +
                             std::to_string(record.address));
        }
        queried.reset();
        if (record.call == Call::Ibwrt && record.data.find('?') != std::string::npos) {
            queried = record.address;
        }
    }
    return faults;
}

std::set<int> addressesOf(const std::vector<Record>& records) {
    std::set<int> addresses;
    for (const Record& record : records) {
        if (isExchange(record)) {
            addresses.insert(record.address);
        }
    }
    return addresses;
}

// The "++" controller is told ++addr exactly when an exchange is for another device than the
// one it addresses: never the address it has, and every exchange it carries is for its address.
std::vector<std::string> addressingFaults(const std::vector<Record>& records, int& selections) {
    static const std::regex select(R"(\+\+addr (\d+)\n)");
    std::vector<std::string> faults;
    std::optional<int> selected;
    std::optional<int> pending; // the driver call whose lines are being read
    bool carried = false;
    const auto closeCall = [&] {
        if (pending && carried && selected != pending) {
            faults.push_back("an exchange for " + std::to_string(*pending) +
                             " went to the controller at " +
                             (selected ? std::to_string(*selected) : std::string("none")));
        }
        pending.reset();
        carried = false;
    };
    for (const Record& record : records) {
        if (record.nested == 0) {
            closeCall();
            if (isExchange(record)) {
                pending = record.address;
            }
            continue;
        }
        if (record.label.find("write") == std::string::npos) {
            continue;
        }
        for (auto it = std::sregex_iterator(record.data.begin(), record.data.end(), select);
             it != std::sregex_iterator(); ++it) {
            const int address = std::stoi((*it)[1]);
            if (selected == address) {
                faults.push_back("++addr " + std::to_string(address) + " sent again");
            }
            selected = address;
            ++selections;
        }
        carried = true;
    }
    closeCall();
    return faults;
}

// The number of times the exchanges move from one device to another.
int deviceChanges(const std::vector<Record>& records) {
    int changes = 0;
    std::optional<int> last;
    for (const Record& record : records) {
        if (isExchange(record)) {
            changes += last && *last != record.address ? 1 : 0;
            last = record.address;
        }
    }
    return changes;
}

class InstrumentWindowsTest : public testing_support::OperatorFixture {
protected:
    void SetUp() override {
        OperatorFixture::SetUp();
        simulated = std::make_shared<simulator::SimulatedBus>(std::vector<int>{2, 5, 7});
        gpib::installBackend(simulated);
        gpib::trace::addSink(sink);
        first = std::make_unique<Interface>();
        InstrumentWindows::instance().enter(first.get());
        first->show();
    }

    void TearDown() override {
        letGoOfTheBus();
        first.reset();
        settle();
        gpib::trace::removeSink(sink.get());
        OperatorFixture::TearDown();
    }

    // Every window disconnected and the bus let go (before an emulator in the test goes).
    void letGoOfTheBus() {
        InstrumentWindows::instance().closeAdded();
        deleteClosed();
        if (first->isConnected()) {
            in<QPushButton>(first.get(), "cmdConnect")->click();
        }
        settle();
        session::BusOwner::instance().perform([] { gpib::installBackend(nullptr); });
    }

    static void settle() {
        waitUntil([] { return session::BusOwner::instance().isIdle(); });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // The windows closed are deleted, as the event loop does once their close has been handled.
    static void deleteClosed() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename Widget = QWidget> static Widget* in(QWidget* window, const char* name) {
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static void connectAt(Interface* window, int address) {
        in<QComboBox>(window, "cboAddress")->setEditText(QString::number(address));
        in<QPushButton>(window, "cmdConnect")->click();
        settle();
    }
    static QString message(Interface* window) { return in<QLabel>(window, "lblOutput")->text(); }
    static QString title(Interface* window) {
        return in<QGroupBox>(window, "frameOutput")->title();
    }

    Interface* added() { return InstrumentWindows::instance().openAdded(); }

    static OutputMonitorWindow* startMonitor(Interface* window, int intervalMs) {
        in<QAction>(window, "mnuOutputMonitor")->trigger();
        auto* monitor =
            qobject_cast<OutputMonitorWindow*>(window->viewMenu()->outputMonitorWindow());
        EXPECT_NE(monitor, nullptr);
        if (monitor) {
            monitor->poller().setIntervalMs(intervalMs);
            monitor->findChild<QPushButton*>("cmdStart")->click();
        }
        return monitor;
    }
    static SequenceWindow* runSequence(Interface* window,
                                       const std::vector<sequence::Step>& steps) {
        in<QAction>(window, "mnuSequence")->trigger();
        SequenceWindow* sequence = window->viewMenu()->sequenceWindow();
        QString problem;
        EXPECT_TRUE(sequence->runner().run(steps, 1, SequenceRunner::AtEnd::Keep, problem))
            << problem.toStdString();
        return sequence;
    }
    // Windows at 2 and 5 on the bus that `install` puts in place, under the load below; what
    // the bus trace recorded from the first Connect on.
    std::vector<Record> tracedUnderLoad(const std::function<void()>& install) {
        session::BusOwner::instance().perform(install);
        Interface* second = added();
        sink->clear();
        connectAt(first.get(), 2);
        connectAt(second, 5);
        EXPECT_TRUE(first->isConnected() && second->isConnected());
        runTheBenchLoad(second);
        return sink->records();
    }
    // A monitor that was never starved: at least a third of the ticks it had time for became
    // samples. Ticks are skipped while the bus is busy, and a slow machine skips many.
    static void expectSampledThroughout(std::size_t samples, const QElapsedTimer& running,
                                        int intervalMs, const char* which) {
        const auto ticks = static_cast<std::size_t>(running.elapsed() / intervalMs);
        EXPECT_GE(samples * 3, ticks)
            << which << ": " << samples << " samples in " << running.elapsed() << " ms";
        EXPECT_GE(samples, 3u) << which;
    }
    // Two monitors at 5 Hz and a sequence of 0.1 s steps in the second window, for about 2 s.
    void runTheBenchLoad(Interface* second) {
        std::size_t samplesFirst = 0;
        std::size_t samplesSecond = 0;
        QElapsedTimer running;
        running.start();
        OutputMonitorWindow* one = startMonitor(first.get(), 200);
        OutputMonitorWindow* two = startMonitor(second, 200);
        ASSERT_TRUE(one && two);
        QObject::connect(&one->poller(), &OutputPoller::sampled, [&] { ++samplesFirst; });
        QObject::connect(&two->poller(), &OutputPoller::sampled, [&] { ++samplesSecond; });
        std::vector<sequence::Step> steps;
        for (int step = 0; step < 20; ++step) {
            steps.push_back({1.0 + step * 0.25, 0.5, 0.1, false});
        }
        SequenceWindow* sequence = runSequence(second, steps);
        EXPECT_TRUE(
            waitUntil([&] { return !sequence->runner().isRunning(); }, std::chrono::seconds(10)));
        turnFor(std::chrono::milliseconds(300));
        one->poller().stop();
        two->poller().stop();
        settle();
        // Both monitors kept sampling beside the sequence (a tick is skipped only while the
        // bus is held by something other than the other window's background work).
        expectSampledThroughout(samplesFirst, running, 200, "first");
        firstSamples = samplesFirst;
        // The second window's own sequence holds its instrument at every step, and its monitor
        // skips each tick that meets one: on a slow bus most of them. It still samples.
        EXPECT_GE(samplesSecond, 2u)
            << samplesSecond << " samples in " << running.elapsed() << " ms";
        EXPECT_TRUE(one->poller().intervalMs() == 200 && two->poller().intervalMs() == 200);
    }

    // The two windows' work took turns on the bus throughout: the first window's samples came
    // between the second window's steps and samples, so the exchanges moved between the devices
    // at least once per sample of the first window (about twice, and never fewer on a slow
    // machine, where both sample less).
    void expectTurnsTaken(int changes) const {
        EXPECT_GE(changes, static_cast<int>(firstSamples))
            << changes << " device changes for " << firstSamples << " samples at address 2";
    }

    std::size_t firstSamples = 0; // the first window's monitor samples of the last bench load
    std::shared_ptr<simulator::SimulatedBus> simulated;
    std::shared_ptr<LockedSink> sink = std::make_shared<LockedSink>();
    std::unique_ptr<Interface> first;
};

TEST_F(InstrumentWindowsTest, TwoWindowsOnTwoAddressesSetAndReadTheirOwnSupplies) {
    Interface* second = added();
    EXPECT_EQ(first->windowTitle(), "Orvandel");
    EXPECT_EQ(second->windowTitle(), "Orvandel 2");
    connectAt(first.get(), 2);
    connectAt(second, 5);
    ASSERT_TRUE(first->isConnected() && second->isConnected());

    const auto setOutput = [](Interface* window, const char* volts, const char* amps) {
        in<QLineEdit>(window, "txtWrtVoltage")->setText(QString::fromLatin1(volts));
        in<QLineEdit>(window, "txtWrtCurrent")->setText(QString::fromLatin1(amps));
        in<QPushButton>(window, "cmdWrite")->click();
        settle();
    };
    setOutput(first.get(), "3", "1");
    setOutput(second, "7.5", "2");
    in<QAction>(second, "mnuBusTrace")->trigger(); // the whole bus, from either window
    BusTraceWindow* trace = second->viewMenu()->busTraceWindow();
    sink->clear();
    for (Interface* window : {first.get(), second}) {
        in<QPushButton>(window, "cmdRead")->click();
        settle();
    }
    EXPECT_EQ(in<QLineEdit>(first.get(), "txtRdVoltage")->text().toDouble(), 3.0);
    EXPECT_EQ(in<QLineEdit>(second, "txtRdVoltage")->text().toDouble(), 7.5);
    // The trace names the device of every exchange: each window read its own.
    std::vector<int> readFrom;
    for (const Record& record : sink->records()) {
        if (record.nested == 0 && record.call == Call::Ibwrt) {
            readFrom.push_back(record.address);
        }
    }
    EXPECT_EQ(readFrom, (std::vector<int>{2, 2, 5, 5}));
    trace->model().flush();
    const int addressColumn = static_cast<int>(instrument::TraceField::Address);
    EXPECT_EQ(trace->model().headerData(addressColumn, Qt::Horizontal, Qt::DisplayRole), "Address");
    QStringList shown;
    for (int row = 0; row < trace->model().rowCount(); ++row) {
        if (trace->model().recordAt(row).nested == 0) {
            shown << trace->model().index(row, addressColumn).data().toString();
        }
    }
    EXPECT_EQ(shown, (QStringList{"2", "2", "2", "2", "5", "5", "5", "5"})); // writes and reads
}

TEST_F(InstrumentWindowsTest, ClosingTheFirstWindowClosesEveryWindowAndReleasesEveryInstrument) {
    Interface* second = added();
    Interface* third = added();
    connectAt(first.get(), 2);
    connectAt(second, 5);
    connectAt(third, 7);
    OutputMonitorWindow* monitor = startMonitor(third, 100);
    ASSERT_NE(monitor, nullptr);
    sink->clear();
    first->close();
    deleteClosed();
    settle();
    EXPECT_EQ(InstrumentWindows::instance().windows(), std::vector<Interface*>{first.get()});
    std::vector<int> offLine;
    for (const Record& record : sink->records()) {
        if (record.nested == 0 && record.call == Call::Ibonl && record.arguments[1] == 0) {
            offLine.push_back(record.address);
        }
    }
    EXPECT_EQ(offLine, (std::vector<int>{5, 7, 2}));
    EXPECT_FALSE(first->session()->isConnected());
}

TEST_F(InstrumentWindowsTest, AnAddressHeldByAnotherWindowIsRefusedBeforeAnyTraffic) {
    Interface* second = added();
    connectAt(first.get(), 2);
    simulated->clearTranscript();
    connectAt(second, 2);
    EXPECT_FALSE(second->isConnected());
    EXPECT_EQ(title(second), "Address In Use");
    EXPECT_EQ(message(second),
              "GPIB address 2 is connected in Orvandel. Disconnect it there first.");
    EXPECT_TRUE(simulated->transcript().empty());
    EXPECT_EQ(in<QPushButton>(second, "cmdConnect")->text(), "&Connect");

    // Once the first window lets it go, the address is free again.
    in<QPushButton>(first.get(), "cmdConnect")->click();
    settle();
    connectAt(second, 2);
    EXPECT_TRUE(second->isConnected());
    connectAt(first.get(), 2);
    EXPECT_FALSE(first->isConnected());
    EXPECT_EQ(message(first.get()),
              "GPIB address 2 is connected in Orvandel 2. Disconnect it there first.");
}

TEST_F(InstrumentWindowsTest, TheBusMenuIsUsableOnlyWhileNoWindowIsConnected) {
    Interface* second = added();
    const auto busUsable = [](Interface* window) {
        return in<QAction>(window, "mnuBus")->isEnabled();
    };
    EXPECT_TRUE(busUsable(first.get()) && busUsable(second));
    connectAt(second, 5);
    EXPECT_FALSE(busUsable(first.get()));
    EXPECT_FALSE(busUsable(second));
    connectAt(first.get(), 2);
    in<QPushButton>(second, "cmdConnect")->click(); // one is still connected
    settle();
    EXPECT_FALSE(busUsable(first.get()) || busUsable(second));
    in<QPushButton>(first.get(), "cmdConnect")->click();
    settle();
    EXPECT_TRUE(busUsable(first.get()) && busUsable(second));
    Interface* third = added(); // a window opened while one is connected starts so too
    connectAt(first.get(), 2);
    Interface* fourth = added();
    EXPECT_FALSE(busUsable(fourth));
    EXPECT_FALSE(busUsable(third));
}

TEST_F(InstrumentWindowsTest, ViewWindowsNameTheirInstrumentWindowOnceThereAreSeveral) {
    connectAt(first.get(), 2);
    in<QAction>(first.get(), "mnuSequence")->trigger();
    SequenceWindow* firstSequence = first->viewMenu()->sequenceWindow();
    EXPECT_EQ(firstSequence->windowTitle(), "Sequence");
    Interface* second = added();
    EXPECT_EQ(firstSequence->windowTitle(), "Sequence - Orvandel");
    in<QAction>(second, "mnuSequence")->trigger();
    EXPECT_EQ(second->viewMenu()->sequenceWindow()->windowTitle(), "Sequence - Orvandel 2");
    Interface* third = added();
    EXPECT_EQ(third->windowTitle(), "Orvandel 3");
    second->close();
    deleteClosed();
    EXPECT_EQ(added()->windowTitle(), "Orvandel 2"); // the free number again
    third->close();
    InstrumentWindows::instance().closeAdded();
    deleteClosed();
    EXPECT_EQ(firstSequence->windowTitle(), "Sequence");
    // The new window's command, with its shortcut.
    QAction* newWindow = in<QAction>(first.get(), "mnuNewInstrumentWindow");
    EXPECT_EQ(newWindow->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    newWindow->trigger();
    EXPECT_EQ(InstrumentWindows::instance().windows().size(), 2u);
}

TEST_F(InstrumentWindowsTest, MonitorsAndASequenceNeverSplitAnExchangeOnTheSimulatedBus) {
    Interface* second = added();
    connectAt(first.get(), 2);
    connectAt(second, 5);
    sink->clear();
    runTheBenchLoad(second);
    const auto records = sink->records();
    EXPECT_EQ(addressesOf(records), (std::set<int>{2, 5}));
    EXPECT_EQ(splitQueries(records), std::vector<std::string>{});
    expectTurnsTaken(deviceChanges(records));
}

TEST_F(InstrumentWindowsTest, OnTheEmulatedControllerAddrIsSentExactlyAtAChangeOfDevice) {
    simulator::EmulatedControllerThread controller({2, 5});
    ASSERT_TRUE(controller.listening());
    const auto records = tracedUnderLoad([&controller] {
        bus::install(bus::Controller{gpib::plusplus::TcpAddress{"127.0.0.1", controller.port()}});
    });
    EXPECT_EQ(addressesOf(records), (std::set<int>{2, 5}));
    EXPECT_EQ(splitQueries(records), std::vector<std::string>{});
    int selections = 0;
    EXPECT_EQ(addressingFaults(records, selections), std::vector<std::string>{});
    const int changes = deviceChanges(records);
    expectTurnsTaken(changes);
    EXPECT_EQ(selections, changes + 1); // the first, then one at each change
    letGoOfTheBus();
}

TEST_F(InstrumentWindowsTest, OnTheEmulatedGatewayEachDeviceKeepsOneLink) {
    simulator::EmulatedGatewayThread gateway(0, {2, 5});
    ASSERT_TRUE(gateway.listening());
    const auto records = tracedUnderLoad([&gateway] {
        bus::install(bus::Controller{
            gpib::plusplus::Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"}});
    });
    EXPECT_EQ(splitQueries(records), std::vector<std::string>{});
    std::vector<std::string> links;
    int destroyed = 0;
    for (const Record& record : records) {
        if (record.label == "vxi11 create_link") {
            links.push_back(record.data);
        }
        destroyed += record.label == "vxi11 destroy_link" ? 1 : 0;
    }
    ASSERT_EQ(links.size(), 2u); // one a device, made at its Connect and kept
    EXPECT_NE(links[0], links[1]);
    EXPECT_EQ(destroyed, 0);
    expectTurnsTaken(deviceChanges(records));
    letGoOfTheBus();
}

TEST_F(InstrumentWindowsTest, ClosingAnAddedWindowMidSequenceStopsItAndReleasesItsInstrument) {
    Interface* second = added();
    connectAt(first.get(), 2);
    connectAt(second, 5);
    in<QAction>(second, "mnuBusTrace")->trigger();
    QPointer<QWidget> trace = second->viewMenu()->busTraceWindow();
    in<QAction>(second, "mnuSequence")->trigger();
    QPointer<SequenceWindow> sequence = second->viewMenu()->sequenceWindow();
    std::size_t started = 0;
    QObject::connect(
        &sequence->runner(), &SequenceRunner::stepStarted,
        [&started](const SequenceRunner::StepStart& start) { started = start.step + 1; });
    QString problem;
    ASSERT_TRUE(
        sequence->runner().run({{1, 0.5, 0.1, false}, {2, 0.5, 30, false}, {3, 0.5, 0.1, false}}, 1,
                               SequenceRunner::AtEnd::Zero, problem));
    ASSERT_TRUE(waitUntil([&] { return started == 2; })); // in its long second step
    QPointer<Interface> closing = second;
    sink->clear();
    second->close();
    deleteClosed();
    settle();
    EXPECT_TRUE(closing.isNull());
    EXPECT_TRUE(sequence.isNull()); // its View windows went with it
    EXPECT_TRUE(trace.isNull());
    // Released as the main window releases its own: clear, then off-line; the sequence's end
    // choice (zero) is not applied and nothing follows.
    const auto callsAtFive = [this] {
        std::vector<std::string> calls;
        for (const Record& record : sink->records()) {
            if (record.nested == 0 && record.address == 5) {
                calls.push_back(record.call == Call::Ibclr ? "ibclr"
                                : record.call == Call::Ibonl
                                    ? "ibonl " + std::to_string(record.arguments[1])
                                    : "other");
            }
        }
        return calls;
    };
    EXPECT_EQ(callsAtFive(), (std::vector<std::string>{"ibclr", "ibonl 0"}));
    EXPECT_EQ(simulated->supplyAt(5)->outputVoltage(), 2.0);
    turnFor(std::chrono::milliseconds(300));
    EXPECT_EQ(callsAtFive(), (std::vector<std::string>{"ibclr", "ibonl 0"}));
    // The first window goes on with its own instrument.
    sink->clear();
    in<QPushButton>(first.get(), "cmdRead")->click();
    settle();
    EXPECT_EQ(message(first.get()), "Readback complete.");
    EXPECT_EQ(addressesOf(sink->records()), std::set<int>{2});
    EXPECT_TRUE(first->session()->isConnected());
}

TEST_F(InstrumentWindowsTest, TheOpenWindowsAreKeptAndComeBackUnconnected) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath("kept.ini"), QSettings::IniFormat);
    Interface* second = added();
    Interface* third = added();
    connectAt(second, 5);
    in<QComboBox>(third, "cboAddress")->setEditText(QStringLiteral("7"));
    second->setGeometry(300, 200, second->width(), second->height());
    in<QAction>(second, "mnuSequence")->trigger();
    in<QAction>(second, "mnuOutputMonitor")->trigger();
    in<QAction>(first.get(), "mnuBusTrace")->trigger();
    InstrumentWindows::instance().keep(settings);
    const QRect place = second->geometry();

    InstrumentWindows::instance().closeAdded();
    deleteClosed();
    first->viewMenu()->closeAll();
    settle();
    simulated->clearTranscript();
    ASSERT_EQ(InstrumentWindows::instance().restore(*first, settings), 2);
    const std::vector<Interface*> windows = InstrumentWindows::instance().windows();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[1]->windowTitle(), "Orvandel 2");
    EXPECT_EQ(windows[1]->addressText(), "5");
    EXPECT_EQ(windows[1]->geometry(), place);
    EXPECT_EQ(windows[2]->addressText(), "7");
    EXPECT_FALSE(windows[1]->isConnected() || windows[2]->isConnected());
    EXPECT_EQ(windows[1]->viewMenu()->openWindowNames(),
              (QStringList{"Output Monitor", "Sequence"}));
    EXPECT_EQ(windows[1]->viewMenu()->sequenceWindow()->windowTitle(), "Sequence - Orvandel 2");
    EXPECT_EQ(windows[2]->viewMenu()->openWindowNames(), QStringList{});
    EXPECT_EQ(first->viewMenu()->openWindowNames(), QStringList{"Bus Trace"});
    EXPECT_EQ(first->addressText(), "2"); // the first window as it always starts
    EXPECT_TRUE(simulated->transcript().empty());
}

TEST_F(InstrumentWindowsTest, AHugeKeptListBringsBackOneWindowPerAddressAndSaysWhatItSkipped) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath("kept.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("windows"));
    settings.beginWriteArray(QStringLiteral("window"));
    constexpr int kKept = 100000;
    for (int index = 0; index < kKept; ++index) {
        settings.setArrayIndex(index);
        // Every address 0 to 30 many times over, and some that are none.
        const int address = index % 40;
        settings.setValue(QStringLiteral("address"), address <= 30
                                                         ? QString::number(address)
                                                         : QStringLiteral("x%1").arg(index));
    }
    settings.endArray();
    settings.endGroup();

    testing::internal::CaptureStderr();
    const int restored = InstrumentWindows::instance().restore(*first, settings);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(restored, 31);
    const std::vector<Interface*> windows = InstrumentWindows::instance().windows();
    EXPECT_EQ(windows.size(), 32u);
    std::set<QString> addresses;
    for (std::size_t index = 1; index < windows.size(); ++index) {
        addresses.insert(windows[index]->addressText());
    }
    EXPECT_EQ(addresses.size(), 31u) << "one window per address";
    // A few lines name the first entries skipped, one more counts the rest.
    const std::regex ours("(^|\n)orvandel: ");
    const auto lines =
        std::distance(std::sregex_iterator(told.begin(), told.end(), ours), std::sregex_iterator());
    EXPECT_EQ(lines, 6) << told;
    EXPECT_NE(told.find("kept window 32 not restored"), std::string::npos) << told;
    EXPECT_NE(told.find(std::to_string(kKept - 1 - 31 - 5) + " more kept windows not restored"),
              std::string::npos)
        << told;
    InstrumentWindows::instance().closeAdded();
    deleteClosed();
}

TEST_F(InstrumentWindowsTest, ADriverFailureInOneMonitorLeavesTheOtherRunning) {
    Interface* second = added();
    connectAt(first.get(), 2);
    connectAt(second, 5);
    OutputMonitorWindow* one = startMonitor(first.get(), 50);
    OutputMonitorWindow* two = startMonitor(second, 50);
    ASSERT_TRUE(one && two);
    std::size_t samplesFirst = 0;
    QObject::connect(&one->poller(), &OutputPoller::sampled, [&] { ++samplesFirst; });
    turnFor(std::chrono::milliseconds(200));
    simulated->failNextAt(simulator::DriverCall::Ibrd, 5, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    ASSERT_TRUE(waitUntil([&] { return !two->poller().isRunning(); }));
    const std::size_t atFailure = samplesFirst;
    QElapsedTimer running;
    running.start();
    turnFor(std::chrono::milliseconds(400));
    EXPECT_TRUE(one->poller().isRunning());
    expectSampledThroughout(samplesFirst - atFailure, running, 50, "first");
    EXPECT_TRUE(two->findChild<QLabel*>("lblStatus")->text().startsWith("Paused"));
    EXPECT_EQ(prompt->asked.size(), 1u); // one report, in the failing window's name
    one->poller().stop();
    settle();
}

} // namespace

// A settings dialog holds its own supply's background work only: while Set Switches is open in
// the first window, the second window's sequence keeps its steps on time and its monitor
// samples (one exchange at a time on the one bus, as always).
TEST_F(InstrumentWindowsTest, ASettingsDialogInOneWindowLeavesTheOthersSequenceAndMonitorGoing) {
    Interface* second = added();
    connectAt(first.get(), 2);
    connectAt(second, 5);
    OutputMonitorWindow* monitor = startMonitor(second, 200);
    ASSERT_NE(monitor, nullptr);
    std::size_t samples = 0;
    QObject::connect(&monitor->poller(), &OutputPoller::sampled, [&samples] { ++samples; });
    std::vector<double> lateMs;
    in<QAction>(second, "mnuSequence")->trigger();
    SequenceRunner& runner = second->viewMenu()->sequenceWindow()->runner();
    QObject::connect(&runner, &SequenceRunner::stepStarted,
                     [&lateMs](const SequenceRunner::StepStart& start) {
                         lateMs.push_back((start.actual - start.planned) * 1000.0);
                     });
    std::vector<sequence::Step> steps;
    for (int step = 0; step < 20; ++step) {
        steps.push_back({1.0 + step * 0.25, 0.5, 0.1, false});
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    // The same run with no dialog open first: how late steps come on this machine now.
    QString problem;
    ASSERT_TRUE(runner.run(steps, 1, SequenceRunner::AtEnd::Keep, problem))
        << problem.toStdString();
    ASSERT_TRUE(waitUntil([&runner] { return !runner.isRunning(); }, std::chrono::seconds(10)));
    ASSERT_EQ(lateMs.size(), steps.size());
    const double usualLateness = median(lateMs);
    lateMs.clear();
    samples = 0;

    bool dialogWasOpen = false;
    std::size_t stepsWhileOpen = 0;
    QElapsedTimer open;
    // The dialog is modal: it is closed from its own event loop once the run is over.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && !dialogWasOpen) {
            dialogWasOpen = true;
            open.start();
            QString refused;
            EXPECT_TRUE(runner.run(steps, 1, SequenceRunner::AtEnd::Keep, refused))
                << refused.toStdString();
        }
        if (dialog && dialogWasOpen && !runner.isRunning()) {
            stepsWhileOpen = lateMs.size();
            dialog->findChild<QPushButton*>("cmdCancel")->click();
        }
    });
    closer.start(10);
    in<QAction>(first.get(), "mnuSetSwitch")->trigger(); // returns when the dialog closes
    closer.stop();
    monitor->poller().stop();
    settle();
    ASSERT_TRUE(dialogWasOpen);
    ASSERT_EQ(stepsWhileOpen, steps.size()); // every step ran while the dialog was open
    // Under 1 ms on a machine with time to spare; where the run without the dialog was late
    // already (a loaded machine, a sanitizer), no later than twice that.
    EXPECT_LT(median(lateMs), std::max(1.0, 2.0 * usualLateness))
        << "median lateness of the steps, ms, against " << usualLateness << " without the dialog";
    expectSampledThroughout(samples, open, 200, "the second window's monitor");
}
