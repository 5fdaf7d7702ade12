// The panel as a client of a running lab server, under a real X server: the main window on a
// TANGO session beside python3-tango on the same devices. Run by .ci/checks/tango-panel.sh,
// which starts the server (supplies lab/supply/2 and lab/supply/5) and says where it is:
//   TANGO_PANEL_SERVER  tango://HOST:PORT of the server (no database)
//   TANGO_PANEL_PEER    the python3-tango helper (tango_panel_peer.py)
//   TANGO_PANEL_CONTROL a script that stops and starts the server ("stop", "start")
#include "bus/BusInstallation.h"
#include "bus/ControlSystem.h"
#include "bus/tango/TangoDeviceLink.h"
#include "bus/tango/TangoKelvane.h"
#include "instrument/Kelvane.h"
#include "session/BusOwner.h"
#include "session/Session.h"
#include "tests/support/EventWait.h"
#include "tests/support/OperatorFixture.h"
#include "ui/NumberText.h"
#include "ui/bus/BusDialog.h"
#include "ui/main/InstrumentWindows.h"
#include "ui/main/Interface.h"
#include "ui/monitor/OutputPoller.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtPlugin>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Registers the statically linked TANGO plugin with Qt's plugin loader, so the session can offer
// the TANGO bus without loading a plugin from disk.
Q_IMPORT_PLUGIN(TangoPlugin)

namespace {

// An unset or empty variable is recorded as a nonfatal failure that names it. The empty string is
// still returned, so the caller goes on and fails later with its own message.
QString environment(const char* name) {
    const QString value = qEnvironmentVariable(name);
    EXPECT_FALSE(value.isEmpty()) << name << " is not set";
    return value;
}

// What python3-tango says, one line per value.
QStringList peer(const QString& device, const QStringList& request) {
    // Runs the helper with the full device address followed by the request words. The address is
    // the server URL, the device name and "#dbase=no", so no database is used. Output is split on
    // newlines with empty lines dropped, so a trailing newline adds no entry. For example,
    // {"read", "Voltage", "Current"} gives two lines.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{environment("TANGO_PANEL_PEER"),
                             environment("TANGO_PANEL_SERVER") + "/" + device + "#dbase=no"} +
                     request);
    // If the helper does not finish within 20 seconds, that is a nonfatal failure and whatever
    // output exists is still returned.
    EXPECT_TRUE(python.waitForFinished(20000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Runs the control script under bash with "stop" or "start". A fatal assertion here returns only
// from this helper; the calling test carries on.
void control(const char* what) {
    QProcess script;
    script.start(QStringLiteral("bash"), {environment("TANGO_PANEL_CONTROL"), what});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
}

// Each test gets a fresh main window whose session reaches the server through a TANGO control
// system installed before the window is built.
class TangoPanelCheck : public testing_support::OperatorFixture {
protected:
    void SetUp() override {
        OperatorFixture::SetUp();
        // The server URL and a default device are parsed into a variant. Any result other than a
        // ControlSystem ends the setup before anything is installed.
        const auto parsed = bus::parseControlSystem(
            (environment("TANGO_PANEL_SERVER") + "/lab/supply/2#dbase=no").toStdString());
        ASSERT_TRUE(std::holds_alternative<bus::ControlSystem>(parsed));
        // The installation runs through BusOwner::perform. The lambda carries its own copy of the
        // parsed system.
        session::BusOwner::instance().perform(
            [system = std::get<bus::ControlSystem>(parsed)] { bus::install(system); });
        // The window is built only after the bus is installed, and is shown so that it has real
        // on-screen state under the X server.
        window = std::make_unique<Interface>();
        InstrumentWindows::instance().enter(window.get());
        window->show();
    }
    void TearDown() override {
        // Destroys the window before the fixture's own teardown runs.
        window.reset();
        OperatorFixture::TearDown();
    }

    // Looks up a child of the window by object name. A missing name is reported as a nonfatal
    // failure that names it.
    template <typename Widget = QWidget> Widget* find(const char* name) const {
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* name) const { return find<QLineEdit>(name)->text(); }
    void type(const char* name, const QString& value) const {
        find<QLineEdit>(name)->setText(value);
    }
    void click(const char* name) const { find<QPushButton>(name)->click(); }
    QString title() const { return find<QGroupBox>("frameOutput")->title(); }
    QString message() const { return find<QLabel>("lblOutput")->text(); }

    // Types the device into the editable address box and presses Connect, as an operator would.
    // The outcome appears in isConnected(), in the output frame or as a prompt.
    void connectTo(const QString& device) {
        find<QComboBox>("cboAddress")->setEditText(device);
        click("cmdConnect");
    }

    // Owned here so that TearDown can destroy it at a chosen point.
    std::unique_ptr<Interface> window;
};

} // namespace

TEST_F(TangoPanelCheck, TheDeviceNameIsTheAddressAndTheReadsMatchWhatPythonSet) {
    // The server's own device is a device, but not a supply: refused with the reason.
    connectTo(QStringLiteral("dserver/orvandel-tango-server/panel"));
    // A refused device is reported in a prompt, and the server's reason text is part of it.
    EXPECT_FALSE(window->isConnected());
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_NE(prompt->asked[0].text.find("reason = not an OrvandelSupply"), std::string::npos)
        << prompt->asked[0].text;
    // A name with spaces is rejected by the panel itself as an input error. It adds no prompt,
    // which the count check further down confirms.
    connectTo(QStringLiteral("lab supply 2"));
    EXPECT_EQ(title(), "Input Error");
    EXPECT_FALSE(window->isConnected());

    // Python sets the setpoints before the panel connects, so the readback has known values behind
    // it.
    ASSERT_EQ(peer("lab/supply/2", {"write", "Current", "2"}), QStringList{"ok"});
    ASSERT_EQ(peer("lab/supply/2", {"write", "Voltage", "12.5"}), QStringList{"ok"});
    connectTo(QStringLiteral("lab/supply/2"));
    ASSERT_TRUE(window->isConnected());
    EXPECT_EQ(find<QPushButton>("cmdConnect")->text(), "Disconnect");
    click("cmdRead");
    // The outputs are read through python after the panel's read. shownNumber formats them the way
    // the panel does, so the strings can be compared.
    const QStringList read = peer("lab/supply/2", {"read", "OutputVoltage", "OutputCurrent"});
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(text("txtRdVoltage"), ui::shownNumber(read[0].toDouble()));
    EXPECT_EQ(text("txtRdCurrent"), ui::shownNumber(read[1].toDouble()));
    EXPECT_EQ(message(), "Readback complete.");
    click("cmdID");
    // Trimmed so that whitespace around the field's text does not count against the identity
    // python reads.
    EXPECT_EQ(text("txtID").trimmed(), peer("lab/supply/2", {"read", "Identity"}).value(0));
    // Still only the prompt from the refused device: nothing after it asked the operator.
    EXPECT_EQ(prompt->asked.size(), 1u);
    // The window as the operator sees it, for a person to look at.
    if (const QString path = qEnvironmentVariable("TANGO_PANEL_SCREENSHOT"); !path.isEmpty()) {
        // Runs the event loop for 300 ms so painting settles before the grab.
        testing_support::turnFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(window->grab().save(path));
        BusDialog dialog(bus::installed().choice);
        dialog.setVisible(true);
        testing_support::turnFor(std::chrono::milliseconds(300));
        // The dialog's image goes next to the window's. For example, shots/panel.png becomes
        // shots/panel-bus.png. The copy is needed because replace changes the string in place and
        // path is const.
        EXPECT_TRUE(dialog.grab().save(QString(path).replace(".png", "-bus.png")));
    }
}

TEST_F(TangoPanelCheck, ASettingMadeInThePanelIsWhatPythonReadsBack) {
    connectTo(QStringLiteral("lab/supply/5"));
    ASSERT_TRUE(window->isConnected());
    type("txtWrtVoltage", QStringLiteral("7.25"));
    type("txtWrtCurrent", QStringLiteral("1.5"));
    click("cmdWrite");
    EXPECT_EQ(message(), "Voltage and Current set.");
    // The expected list is in parentheses because the comma inside the braces would otherwise
    // split the macro arguments.
    EXPECT_EQ(peer("lab/supply/5", {"read", "Voltage", "Current"}), (QStringList{"7.25", "1.5"}));
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(TangoPanelCheck, ARefusedValueShowsTheInstrumentsMessage) {
    connectTo(QStringLiteral("lab/supply/5"));
    ASSERT_TRUE(window->isConnected());
    // Above the soft limit: the instrument's own words for it, as on a bus.
    type("txtWrtVoltage", QStringLiteral("999"));
    type("txtWrtCurrent", QStringLiteral("1"));
    click("cmdWrite");
    EXPECT_EQ(title(), "Power Supply Error");
    EXPECT_EQ(message(), "6: Attemp to Exceed Soft Limits.");

    // A voltage limit below the setting, refused by the instrument itself: the panel's
    // Protection dialog shows what python3-tango is told for the same value.
    ASSERT_EQ(peer("lab/supply/5", {"write", "Voltage", "12"}), QStringList{"ok"});
    // The current limit is recorded before the refused write so that it can be checked as
    // unchanged afterwards.
    const QString limit = peer("lab/supply/5", {"read", "VoltageLimit"}).value(0);
    // Python tries a limit of 3 below the setting of 12. Its reply line, the refusal, becomes the
    // text the panel is expected to show.
    const QString refused = peer("lab/supply/5", {"write", "VoltageLimit", "3"}).value(0);
    ASSERT_NE(refused, "ok");
    QString shown;
    // The test expects the protection dialog to be modal and the menu call to return only after it
    // closes. This timer therefore acts from inside that call. Every 20 ms it looks for the active
    // modal widget. Once one is up, it stops, enters 3, clicks Set, keeps the label's text and
    // closes the dialog. The null check keeps a late tick from acting twice.
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !shown.isNull()) {
            return;
        }
        look.stop();
        dialog->findChild<QLineEdit*>(QStringLiteral("txtVoltage"))->setText(QStringLiteral("3"));
        dialog->findChild<QPushButton*>(QStringLiteral("cmdVoltage"))->click();
        shown = dialog->findChild<QLabel*>(QStringLiteral("lblOutput"))->text();
        dialog->close();
    });
    look.start();
    window->mnuSetProtection_Click();
    EXPECT_EQ(shown, refused);
    // The limit read after the attempt must equal the one read before it.
    EXPECT_EQ(peer("lab/supply/5", {"read", "VoltageLimit"}).value(0), limit)
        << "the refused limit was not taken";
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(TangoPanelCheck, AStoppedServerIsReportedAndRetryWorksOnceItIsBack) {
    connectTo(QStringLiteral("lab/supply/2"));
    ASSERT_TRUE(window->isConnected());
    // The server goes down after the connection is made, so the next read fails on the live
    // session.
    control("stop");
    click("cmdRead");
    ASSERT_FALSE(prompt->asked.empty());
    EXPECT_EQ(prompt->asked[0].buttons, orvandel::PromptButtons::RetryCancel);
    // rfind with position 0 searches only at the start, so a result of 0 means the text begins
    // with this prefix.
    EXPECT_EQ(prompt->asked[0].text.rfind("Error reading from the power supply.\r\nreason = ", 0),
              0u)
        << prompt->asked[0].text;
    control("start");
    // Cleared after the restart so that only the retried read's prompts are counted.
    prompt->asked.clear();
    click("cmdRead");
    EXPECT_TRUE(prompt->asked.empty()) << prompt->asked[0].text;
    EXPECT_EQ(message(), "Readback complete.");
    // The voltage shown after recovery matches what python reads from the restarted server.
    EXPECT_EQ(text("txtRdVoltage"),
              ui::shownNumber(peer("lab/supply/2", {"read", "OutputVoltage"}).value(0).toDouble()));
}

TEST_F(TangoPanelCheck, TheMonitorFollowsPythonsChangeAndGoesOnAcrossAnOutage) {
    connectTo(QStringLiteral("lab/supply/5"));
    ASSERT_TRUE(window->isConnected());
    // The poller runs beside the window on the window's session, sampling every 200 ms. It reports
    // through signals that fill the two lists below.
    OutputPoller poller;
    poller.setSession(window->session());
    poller.setIntervalMs(200);
    std::vector<OutputPoller::Sample> samples;
    QStringList states;
    QObject::connect(&poller, &OutputPoller::sampled,
                     [&](const OutputPoller::Sample& sample) { samples.push_back(sample); });
    QObject::connect(&poller, &OutputPoller::interrupted,
                     [&](const QString& state) { states << state; });
    poller.start();
    // Waits up to 10 seconds for the newest sample's voltage to equal the given value.
    // std::nullopt stands for a sample taken with no answer.
    const auto sees = [&](std::optional<double> volts) {
        return testing_support::waitUntil(
            [&] { return !samples.empty() && samples.back().volts == volts; },
            std::chrono::seconds(10));
    };
    ASSERT_EQ(peer("lab/supply/5", {"write", "Current", "2"}), QStringList{"ok"});
    ASSERT_EQ(peer("lab/supply/5", {"write", "Voltage", "4.5"}), QStringList{"ok"});
    // Python's own reading of the output is the value the monitor must reach.
    const double volts = peer("lab/supply/5", {"read", "OutputVoltage"}).value(0).toDouble();
    EXPECT_TRUE(sees(volts)) << "the monitor did not follow python3-tango's change";

    control("stop");
    EXPECT_TRUE(sees(std::nullopt)) << "no gap while the server was stopped";
    // Exactly one state change is reported for the outage, not one per failed sample.
    ASSERT_EQ(states.size(), 1);
    EXPECT_TRUE(states[0].startsWith("No answer from the device since "))
        << states[0].toStdString();
    // The poller keeps running through the outage instead of stopping on the failure.
    EXPECT_TRUE(poller.isRunning());
    control("start");
    // The restarted server's simulated supply starts afresh: any reading is the resumption.
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return !samples.empty() && samples.back().volts.has_value(); },
        std::chrono::seconds(10)))
        << "the monitor did not resume by itself";
    EXPECT_EQ(samples.back().volts,
              peer("lab/supply/5", {"read", "OutputVoltage"}).value(0).toDouble());
    // The second state marks the recovery. No other states come in between.
    ASSERT_EQ(states.size(), 2);
    EXPECT_TRUE(states[1].startsWith("Answering again since ")) << states[1].toStdString();
    EXPECT_TRUE(prompt->asked.empty()) << "a box for a monitor's reading";
    poller.stop();
}

// With TANGO_PANEL_BENCH_ROUNDS set (bench/tango-read-output.sh): the panel's Read Output, the
// whole action from the click to the fields, beside python3-tango reading the same two
// attributes, in one run; medians in microseconds.
TEST_F(TangoPanelCheck, ReadOutputAgainstPython) {
    // An unset variable reads as 0, so an ordinary run skips the benchmark.
    const int rounds = qEnvironmentVariableIntValue("TANGO_PANEL_BENCH_ROUNDS");
    if (rounds <= 0) {
        GTEST_SKIP() << "TANGO_PANEL_BENCH_ROUNDS is not set";
    }
    connectTo(QStringLiteral("lab/supply/2"));
    ASSERT_TRUE(window->isConnected());
    // Twenty untimed reads first, so connection setup and first-use costs stay out of the measured
    // rounds.
    for (int warm = 0; warm < 20; ++warm) {
        click("cmdRead");
    }
    std::vector<double> panel;
    for (int round = 0; round < rounds; ++round) {
        // Each round times one click with steady_clock and stores the result in microseconds.
        const auto start = std::chrono::steady_clock::now();
        click("cmdRead");
        panel.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // The same two reads handed to the bus thread and back, without the window's part.
    std::vector<double> handedOver;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        window->session()->perform([](Kelvane& supply) {
            // Voltage is read first, then current, the same order as the direct loop below.
            const Kelvane::Reading volts = supply.VOUT();
            return std::pair{volts, supply.IOUT()};
        });
        handedOver.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // The same two reads on this thread, through the same instrument object's code.
    tango_client::TangoKelvane direct([](const std::string& name) {
        return std::make_unique<tango_client::TangoDeviceLink>(
            bus::fullDeviceName(std::get<bus::ControlSystem>(bus::installed().choice), name));
    });
    // ConnectDevice reports success as 1.
    ASSERT_EQ(direct.ConnectDevice("lab/supply/2"), 1);
    std::vector<double> here;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        direct.VOUT();
        direct.IOUT();
        here.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // The median is the element at size/2 after sorting. With 5 rounds that is index 2, the middle
    // one. With an even count it is the upper of the two middle values.
    std::sort(here.begin(), here.end());
    std::printf("the two reads on the calling thread: %.0f us\n", here[here.size() / 2]);
    std::sort(handedOver.begin(), handedOver.end());
    std::sort(panel.begin(), panel.end());
    const double panelMedian = panel[panel.size() / 2];
    std::printf("the two reads through the bus thread alone: %.0f us\n",
                handedOver[handedOver.size() / 2]);
    // The helper's "time" request answers with its median for the given number of rounds, in
    // microseconds, as its first line.
    const double pythonMedian =
        peer("lab/supply/2", {"time", QString::number(rounds)}).value(0).toDouble();
    // The last figure is panel over python. For example, 900 us against 600 us prints 1.50.
    std::printf("Read Output, median of %d: panel %.0f us, python3-tango %.0f us, %.2f times\n",
                rounds, panelMedian, pythonMedian, panelMedian / pythonMedian);
    EXPECT_TRUE(prompt->asked.empty());
}
