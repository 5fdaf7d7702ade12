#include "instrument/gpib/GpibCodes.h"
#include "tests/support/UiFixture.h"
#include "ui/dialogs/Switch.h"
#include "ui/main/ViewMenu.h"
#include "ui/monitor/OutputMonitorWindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cmath>

using simulator::DriverCall;

namespace {

QDateTime at(int hour, int minute, int second, int ms, int offsetSeconds) {
    return QDateTime(QDate(2026, 12, 12), QTime(hour, minute, second, ms),
                     QTimeZone(offsetSeconds));
}

QStringList linesOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(SampleLog, RowsUseAPointAndAnOffsetInEveryLocale) {
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(SampleLog::row(at(23, 41, 29, 7, 3600), 12.5, 12.25, 1.5),
                  "2026-12-12T23:41:29.007+01:00,12.500,12.25,1.5");
        EXPECT_EQ(SampleLog::row(at(1, 2, 3, 450, 0), 0.2, std::nullopt, 0.001),
                  "2026-12-12T01:02:03.450+00:00,0.200,,0.001");
        EXPECT_EQ(SampleLog::row(at(1, 2, 3, 0, -5 * 3600 - 1800), 86400, -0.5, std::nullopt),
                  "2026-12-12T01:02:03.000-05:30,86400.000,-0.5,");
    }
    QLocale::setDefault(QLocale::c());
}

TEST(SampleHistory, StaysWithinThePointBoundAndKeepsASpike) {
    SampleHistory history;
    for (int second = 0; second < 86'400; ++second) {
        const double value = second == 1234 ? 100.0 : 5.0 + 0.001 * (second % 7);
        history.add(second, value);
        ASSERT_LE(history.pointCount(), SampleHistory::kDefaultPointBound) << second;
    }
    double highest = 0;
    for (const auto& run : history.runs()) {
        for (const SampleHistory::Point& point : run) {
            highest = std::max(highest, point.value);
        }
    }
    EXPECT_EQ(highest, 100.0); // the spike survives the thinning
    const auto all = history.statsSince(0);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->max, 100.0);
    EXPECT_EQ(all->min, 5.0);
    // The mean is exact: merged points keep their sum and count.
    double sum = 0;
    for (int second = 0; second < 86'400; ++second) {
        sum += second == 1234 ? 100.0 : 5.0 + 0.001 * (second % 7);
    }
    EXPECT_NEAR(all->mean, sum / 86'400, 1e-9);
}

TEST(SampleHistory, AnUnusableReadingIsAGapNotAZero) {
    SampleHistory history;
    history.add(0, 1.0);
    history.add(1, 2.0);
    history.add(2, std::nullopt);
    history.add(3, std::nullopt);
    history.add(4, 3.0);
    const auto runs = history.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[1].size(), 1u);
    EXPECT_EQ(history.statsSince(0)->min, 1.0);
    EXPECT_EQ(history.statsSince(0)->mean, 2.0);
    EXPECT_EQ(history.statsSince(3)->min, 3.0); // the span from 3 s holds one reading
}

class OutputMonitorTest : public testing_support::UiFixture {
protected:
    OutputMonitorWindow* openMonitor() {
        choose("mnuOutputMonitor");
        OutputMonitorWindow* monitor = window->viewMenu()->outputMonitorWindow();
        EXPECT_NE(monitor, nullptr);
        return monitor;
    }
    void clickIn(QWidget* parent, const char* name) {
        parent->findChild<QPushButton*>(name)->click();
    }
    QString labelIn(QWidget* parent, const char* name) {
        return parent->findChild<QLabel*>(name)->text();
    }
    std::vector<std::string> writes() { return bus->writes(); }
};

TEST_F(OutputMonitorTest, OpensFromTheMenuOnlyWhileConnected) {
    EXPECT_FALSE(action("mnuOutputMonitor")->isEnabled());
    connectWindow();
    EXPECT_TRUE(action("mnuOutputMonitor")->isEnabled());
    OutputMonitorWindow* monitor = openMonitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(monitor->windowTitle(), "Output Monitor");
    EXPECT_TRUE(bus->transcript().empty()); // opening it sends nothing
}

TEST_F(OutputMonitorTest, StartPollsStopAndDisconnectEndIt) {
    connectWindow();
    bus->supply().receive("ISET  2");
    bus->supply().receive("VSET  12.5");
    OutputMonitorWindow* monitor = openMonitor();
    ASSERT_NE(monitor, nullptr);

    clickIn(monitor, "cmdStart"); // the first sample at once
    EXPECT_TRUE(monitor->poller().isRunning());
    EXPECT_EQ(writes(), (std::vector<std::string>{"VOUT? ", "IOUT? "}));
    EXPECT_EQ(labelIn(monitor, "lblVoltage"), "12.500 V");
    EXPECT_EQ(labelIn(monitor, "lblCurrent"), "1.250 A");

    clickIn(monitor, "cmdStop");
    EXPECT_FALSE(monitor->poller().isRunning());
    bus->clearTranscript();
    monitor->poller().poll(); // a tick after stopping sends nothing
    EXPECT_TRUE(bus->transcript().empty());

    QTemporaryDir folder;
    ASSERT_TRUE(monitor->logTo(folder.filePath("log.csv")));
    clickIn(monitor, "cmdStart");
    click("cmdConnect"); // disconnect
    EXPECT_FALSE(monitor->poller().isRunning());
    EXPECT_FALSE(action("mnuOutputMonitor")->isEnabled());
    EXPECT_FALSE(monitor->findChild<QPushButton*>("cmdStart")->isEnabled());
    EXPECT_TRUE(labelIn(monitor, "lblStatus").contains("disconnected"));
    EXPECT_EQ(labelIn(monitor, "lblLogFile"), "Not logging");
    EXPECT_EQ(linesOf(folder.filePath("log.csv")).size(), 2); // header and the one sample
    EXPECT_FALSE(GlobalValues::SupplyExists());
    monitor->poller().poll();
    EXPECT_FALSE(GlobalValues::SupplyExists()); // no poll brings the object back
}

TEST_F(OutputMonitorTest, TheLogKeepsEverySampleWithGapsLeftEmpty) {
    connectWindow();
    bus->supply().receive("ISET  2");
    bus->supply().receive("VSET  12.5");
    OutputMonitorWindow* monitor = openMonitor();
    QTemporaryDir folder;
    const QString path = folder.filePath("log.csv");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(monitor->logTo(path));
    clickIn(monitor, "cmdStart");
    bus->answerNextQuery("VOUT ?\r\n"); // no usable reading
    monitor->poller().poll();
    monitor->poller().poll();
    QLocale::setDefault(QLocale::c());

    const QStringList lines = linesOf(path); // read while the log is still open
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "time,elapsed_s,voltage_V,current_A");
    EXPECT_TRUE(lines[1].endsWith(",12.5,1.25")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(",,1.25")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(",12.5,1.25"));
    EXPECT_EQ(monitor->voltage().runs().size(), 2u);       // a gap in the chart, not a zero
    EXPECT_EQ(labelIn(monitor, "lblVoltage"), "12,500 V"); // shown in the operator's locale
}

TEST_F(OutputMonitorTest, AFailedPollPausesTheMonitorAfterOneReport) {
    connectWindow();
    OutputMonitorWindow* monitor = openMonitor();
    clickIn(monitor, "cmdStart");
    prompt->asked.clear();
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    monitor->poller().poll();
    EXPECT_EQ(prompt->asked.size(), 1u); // Kelvane's own report, once
    EXPECT_FALSE(monitor->poller().isRunning());
    EXPECT_TRUE(labelIn(monitor, "lblStatus").startsWith("Paused"));
    bus->clearTranscript();
    monitor->poller().poll();
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_EQ(prompt->asked.size(), 1u);
    EXPECT_TRUE(monitor->findChild<QPushButton*>("cmdStart")->isEnabled()); // the operator restarts
}

TEST_F(OutputMonitorTest, NoPollWhileAModalDialogIsOpen) {
    connectWindow();
    OutputMonitorWindow* monitor = openMonitor();
    clickIn(monitor, "cmdStart");
    onModal<Switch>([&] { choose("mnuSetSwitch"); },
                    [&](Switch* dialog) {
                        const std::size_t before = bus->transcript().size();
                        monitor->poller().poll();
                        EXPECT_EQ(bus->transcript().size(), before);
                        dialog->reject();
                    });
    for (const std::string& written : writes()) {
        EXPECT_NE(written, "VOUT? ");
    }
    monitor->poller().poll(); // once the dialog is gone, polling goes on
    EXPECT_EQ(writes().back(), "IOUT? ");
}
