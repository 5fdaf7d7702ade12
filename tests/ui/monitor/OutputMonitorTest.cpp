#include "instrument/gpib/GpibCodes.h"
#include "instrument/operator/ProgramEnd.h"
#include "tests/support/UiFixture.h"
#include "ui/dialogs/Switch.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/main/ViewMenu.h"
#include "ui/monitor/OutputMonitorWindow.h"

#include <QChartView>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineSeries>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QValueAxis>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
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

TEST(SampleHistory, GapsCountTowardTheBoundAndTheRunsDrawnAreCapped) {
    // Over 24 simulated hours at 1 Hz: no gaps, a gap every 10th and every 2nd reading.
    for (const int gapEvery : {0, 10, 2}) {
        SampleHistory history;
        std::size_t most = 0;
        for (int second = 0; second < 86'400; ++second) {
            const bool gap = gapEvery != 0 && second % gapEvery == 0;
            history.add(second, gap ? std::nullopt : std::optional<double>(5.0 + second % 3));
            most = std::max(most, history.pointCount());
        }
        EXPECT_LE(most, SampleHistory::kDefaultPointBound) << "gap every " << gapEvery;
        // What the chart draws of the whole day, and of its last hour.
        for (const double from : {0.0, 82'800.0}) {
            const auto runs = history.runsSince(from, 2000);
            std::size_t points = 0;
            for (const auto& run : runs) {
                points += run.size();
                EXPECT_GE(run.front().time, from);
            }
            EXPECT_LE(points, 2000u) << "gap every " << gapEvery;
            EXPECT_GT(points, 100u) << "gap every " << gapEvery; // still a picture
            EXPECT_LE(runs.size(), SampleHistory::kMostRuns) << "gap every " << gapEvery;
            EXPECT_EQ(runs.size() > 1, gapEvery != 0) << "gaps stay visible";
        }
    }
}

TEST(SampleHistory, ThinnedRunsStayWithinTheChartAndEndOnTheNewestReading) {
    struct Case {
        bool readingFirst; // a reading before the first gap: one run more for the same gaps
        int gaps;          // each followed by a reading
        int readings;      // then readings without gaps
    };
    // Around the most runs a chart holds (with a reading first, 99 gaps make exactly the most
    // runs and 100 gaps one too many), far beyond it, and readings thinned without gaps.
    const Case cases[] = {{false, 99, 0}, {false, 100, 0},   {false, 101, 0}, {true, 99, 0},
                          {true, 100, 0}, {false, 5'000, 0}, {false, 101, 3}, {false, 0, 50'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gaps) + " gaps, " + std::to_string(c.readings) + " readings" +
                     (c.readingFirst ? ", a reading first" : ""));
        SampleHistory history(1'000'000); // nothing merged: only the drawing thins
        double time = 0;
        double value = 0;
        // Readings that wander, so that the newest is seldom its neighbours' lowest or highest.
        const auto next = [&] { return 5.0 + std::sin(time * 0.7) * 2.0; };
        if (c.readingFirst) {
            value = next();
            history.add(time++, value);
        }
        for (int i = 0; i < c.gaps; ++i) {
            history.add(time++, std::nullopt);
            value = next();
            history.add(time++, value);
        }
        for (int i = 0; i < c.readings; ++i) {
            value = next();
            history.add(time++, value);
        }
        std::vector<double> breakTimes;
        const auto runs = history.runsSince(0, 2000, &breakTimes);
        std::size_t points = 0;
        for (const auto& run : runs) {
            points += run.size();
        }
        EXPECT_LE(points, 2000u);
        EXPECT_LE(runs.size(), SampleHistory::kMostRuns);
        ASSERT_FALSE(runs.empty());
        // Each run but the newest (still open) ends at a gap, not before its last point.
        ASSERT_EQ(breakTimes.size(), runs.size() - 1);
        for (std::size_t i = 0; i < breakTimes.size(); ++i) {
            EXPECT_GE(breakTimes[i], runs[i].back().time);
            EXPECT_LT(breakTimes[i], runs[i + 1].front().time);
        }
        // Fewer gaps than the most runs thin nothing: every reading is its own point.
        const int runsMade = c.gaps + (c.readingFirst ? 1 : 0);
        if (c.gaps < static_cast<int>(SampleHistory::kMostRuns) && c.readings == 0) {
            EXPECT_EQ(runs.size(), static_cast<std::size_t>(runsMade));
            EXPECT_EQ(points, static_cast<std::size_t>(runsMade));
        }
        EXPECT_EQ(runs.back().back().time, time - 1);
        EXPECT_EQ(runs.back().back().value, value);
    }
}

TEST(SampleHistory, ThinningToAChartStaysWithinTheNumberOfPointsAskedFor) {
    SampleHistory history(1'000'000); // nothing merged: only the drawing thins
    for (int i = 0; i < 50'000; ++i) {
        history.add(i, std::sin(i * 0.01));
    }
    for (const std::size_t most :
         {std::size_t{2}, std::size_t{500}, std::size_t{2000}, std::size_t{49'999}}) {
        std::size_t points = 0;
        for (const auto& run : history.runsSince(0, most)) {
            points += run.size();
        }
        EXPECT_LE(points, most);
        EXPECT_GE(points, most / 2);
    }
}

TEST(SampleHistory, TheSpansExtremesAreReadingsOfTheSpanAfterThinning) {
    SampleHistory history(1000);
    // A high spike long before the span, a low one inside its thinned part, a high one late.
    const auto value = [](int second) {
        return second == 100 ? 90.0 : second == 6'100 ? -40.0 : second == 9'990 ? 70.0 : 5.0;
    };
    for (int second = 0; second < 10'000; ++second) {
        history.add(second, value(second));
    }
    ASSERT_LT(history.buckets().size(), 1000u); // the older readings were merged
    for (const double from : {0.0, 101.0, 6'000.0, 6'101.0, 9'000.0}) {
        double low = 1e9;
        double high = -1e9;
        for (int second = static_cast<int>(from); second < 10'000; ++second) {
            low = std::min(low, value(second));
            high = std::max(high, value(second));
        }
        const auto stats = history.statsSince(from);
        ASSERT_TRUE(stats.has_value());
        EXPECT_EQ(stats->min, low) << "span from " << from;
        EXPECT_EQ(stats->max, high) << "span from " << from;
    }
}

class OutputMonitorTest : public testing_support::UiFixture {
protected:
    OutputMonitorWindow* openMonitor() {
        choose("mnuOutputMonitor");
        auto* monitor =
            qobject_cast<OutputMonitorWindow*>(window->viewMenu()->outputMonitorWindow());
        EXPECT_NE(monitor, nullptr);
        // The tests make every poll themselves: the monitor's own timer, at its longest
        // interval, must not add one however slowly this build runs.
        if (monitor) {
            auto* interval = monitor->findChild<QDoubleSpinBox*>("spnInterval");
            interval->setValue(interval->maximum());
        }
        return monitor;
    }
    void clickIn(QWidget* parent, const char* name) {
        parent->findChild<QPushButton*>(name)->click();
    }
    QString labelIn(QWidget* parent, const char* name) {
        return parent->findChild<QLabel*>(name)->text();
    }
    std::vector<std::string> writes() { return bus->writes(); }
    // The chart's line runs of one quantity that hold points.
    static std::vector<QLineSeries*> drawnRuns(OutputMonitorWindow* monitor, const QString& name) {
        std::vector<QLineSeries*> drawn;
        for (QAbstractSeries* series : monitor->findChild<QChartView*>()->chart()->series()) {
            auto* line = qobject_cast<QLineSeries*>(series);
            if (line && line->name() == name && line->count() > 0) {
                drawn.push_back(line);
            }
        }
        return drawn;
    }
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
    settle();
    EXPECT_TRUE(monitor->poller().isRunning());
    EXPECT_EQ(writes(), (std::vector<std::string>{"VOUT? ", "IOUT? "}));
    EXPECT_EQ(labelIn(monitor, "lblVoltage"), "12.500 V");
    EXPECT_EQ(labelIn(monitor, "lblCurrent"), "1.250 A");

    clickIn(monitor, "cmdStop");
    EXPECT_FALSE(monitor->poller().isRunning());
    bus->clearTranscript();
    monitor->poller().poll(); // a tick after stopping sends nothing
    settle();
    EXPECT_TRUE(bus->transcript().empty());

    QTemporaryDir folder;
    ASSERT_TRUE(monitor->logTo(folder.filePath("log.csv")));
    clickIn(monitor, "cmdStart");
    settle();
    click("cmdConnect"); // disconnect
    EXPECT_FALSE(monitor->poller().isRunning());
    EXPECT_FALSE(action("mnuOutputMonitor")->isEnabled());
    EXPECT_FALSE(monitor->findChild<QPushButton*>("cmdStart")->isEnabled());
    EXPECT_TRUE(labelIn(monitor, "lblStatus").contains("disconnected"));
    EXPECT_TRUE(labelIn(monitor, "lblLogFile").startsWith("Not logging"));
    ASSERT_TRUE(monitor->log().waitUntilWritten(5000));       // finished in the background
    EXPECT_EQ(linesOf(folder.filePath("log.csv")).size(), 2); // header and the one sample
    EXPECT_FALSE(supplyExists());
    monitor->poller().poll();
    settle();
    EXPECT_FALSE(supplyExists()); // no poll brings the object back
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
    settle();
    bus->answerNextQuery("VOUT ?\r\n"); // no usable reading
    monitor->poller().poll();
    settle();
    monitor->poller().poll();
    settle();
    QLocale::setDefault(QLocale::c());

    ASSERT_TRUE(monitor->log().waitUntilWritten(5000));
    const QStringList lines = linesOf(path); // read while the log is still open
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "time,elapsed_s,voltage_V,current_A");
    EXPECT_TRUE(lines[1].endsWith(",12.5,1.25")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(",,1.25")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(",12.5,1.25"));
    // A gap in the chart: two separate lines, not one drawn across, and no zero.
    const auto runs = drawnRuns(monitor, "Voltage");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]->count(), 1);
    EXPECT_EQ(runs[1]->count(), 1);
    EXPECT_EQ(runs[1]->at(0).y(), 12.5);
    EXPECT_EQ(labelIn(monitor, "lblVoltage"), "12,500 V"); // shown in the operator's locale
}

TEST_F(OutputMonitorTest, TheLogAppendsOnlyToAnEarlierLog) {
    struct Case {
        const char* what;
        QByteArray before;
        QByteArray kept; // what stays in front of the new rows; refused when empty
    };
    const QByteArray header = "time,elapsed_s,voltage_V,current_A\n";
    const QByteArray row = "2026-12-12T01:02:03.450+00:00,0.200,12.5,1.25";
    const Case cases[] = {
        {"a new file", QByteArray(), header},
        {"an earlier log", header + row + "\n", header + row + "\n"},
        {"a last row cut by a power failure", header + row, header + row + "\n"},
        {"other columns", "time,volts\n1,2\n", QByteArray()},
        {"another separator", "time;elapsed_s;voltage_V;current_A\n", QByteArray()},
        {"no header", row + "\n", QByteArray()},
    };
    connectWindow();
    bus->supply().receive("ISET  2");
    bus->supply().receive("VSET  12.5");
    OutputMonitorWindow* monitor = openMonitor();
    clickIn(monitor, "cmdStart");
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString path = folder.filePath("log.csv");
        if (!c.before.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.before);
        }
        const bool opened = monitor->logTo(path);
        EXPECT_EQ(opened, !c.kept.isEmpty());
        if (!opened) {
            EXPECT_TRUE(labelIn(monitor, "lblStatus").contains(path));
            EXPECT_TRUE(labelIn(monitor, "lblStatus").contains("not an output log"));
            EXPECT_EQ(labelIn(monitor, "lblLogFile"), "Not logging");
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.before); // untouched
            continue;
        }
        monitor->poller().poll();
        settle();
        monitor->stopLogging();
        ASSERT_TRUE(monitor->log().waitUntilWritten(5000));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        EXPECT_TRUE(after.startsWith(c.kept)) << after.toStdString();
        EXPECT_TRUE(after.mid(c.kept.size()).endsWith(",12.5,1.25\n")) << after.toStdString();
        EXPECT_EQ(after.count('\n'), c.kept.count('\n') + 1);
    }
}

TEST_F(OutputMonitorTest, AWallClockStepMovesNeitherElapsedTimeNorTheChart) {
    connectWindow();
    OutputMonitorWindow* monitor = openMonitor();
    QDateTime wall = QDateTime::currentDateTime();
    std::int64_t steadyMs = 5'000'000;
    monitor->poller().setClock([&wall] { return wall; }, [&steadyMs] { return steadyMs; });
    QTemporaryDir folder;
    ASSERT_TRUE(monitor->logTo(folder.filePath("log.csv")));
    clickIn(monitor, "cmdStart");
    settle();
    for (const int wallStepSeconds : {1, -3600, 1, 7200}) { // NTP, a manual change
        wall = wall.addSecs(wallStepSeconds);
        steadyMs += 1000;
        monitor->poller().poll();
        settle();
    }
    ASSERT_TRUE(monitor->log().waitUntilWritten(5000));
    const QStringList lines = linesOf(folder.filePath("log.csv"));
    ASSERT_EQ(lines.size(), 6);
    const QStringList elapsed = {"0.000", "1.000", "2.000", "3.000", "4.000"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i + 1].section(',', 1, 1), elapsed[i]);
    }
    const auto runs = monitor->voltage().runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 5u);
    for (std::size_t i = 1; i < runs[0].size(); ++i) {
        EXPECT_DOUBLE_EQ(runs[0][i].time - runs[0][i - 1].time, 1.0);
    }
}

TEST_F(OutputMonitorTest, AxisTicksAreRoundNumbersThatCoverTheReadings) {
    connectWindow();
    bus->supply().receive("ISET  10");
    OutputMonitorWindow* monitor = openMonitor();
    clickIn(monitor, "cmdStart");
    settle();
    QValueAxis* axes[2] = {};
    for (QAbstractAxis* axis : monitor->findChild<QChartView*>()->chart()->axes(Qt::Vertical)) {
        axes[axis->alignment() == Qt::AlignLeft ? 0 : 1] = qobject_cast<QValueAxis*>(axis);
    }
    ASSERT_TRUE(axes[0] && axes[1]);
    for (const char* volts : {"2.63", "12.5", "47.3", "0.07"}) {
        SCOPED_TRACE(volts);
        bus->supply().receive(std::string("VSET ") + volts);
        monitor->stopLogging();
        for (int i = 0; i < 3; ++i) {
            monitor->poller().poll();
            settle();
        }
        for (QValueAxis* axis : axes) {
            const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
            const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
            const double mantissa = step / decade;
            EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
                        std::abs(mantissa - 5) < 1e-6)
                << axis->titleText().toStdString() << " step " << step;
            const double first = axis->min() / step;
            EXPECT_NEAR(first, std::round(first), 1e-6) << axis->min();
            const auto stats =
                (axis == axes[0] ? monitor->voltage() : monitor->current()).statsSince(0);
            ASSERT_TRUE(stats.has_value());
            EXPECT_LE(axis->min(), stats->min);
            EXPECT_GE(axis->max(), stats->max);
        }
    }
}

TEST_F(OutputMonitorTest, AFailedPollPausesTheMonitorAfterOneReport) {
    // A read that failed with ERR, and one whose driver call set no status bit at all.
    for (const int status : {gpib::kERR | gpib::kTIMO, 0}) {
        SCOPED_TRACE(status);
        connectWindow();
        OutputMonitorWindow* monitor = openMonitor();
        clickIn(monitor, "cmdStart");
        settle();
        prompt->asked.clear();
        const std::size_t readingsBefore = monitor->voltage().buckets().size();
        bus->failNext(DriverCall::Ibrd, status, gpib::kEABO);
        monitor->poller().poll();
        settle();
        EXPECT_EQ(prompt->asked.size(), 1u); // Kelvane's own report, once
        EXPECT_FALSE(monitor->poller().isRunning());
        EXPECT_TRUE(labelIn(monitor, "lblStatus").startsWith("Paused"));
        EXPECT_EQ(monitor->voltage().buckets().size(), readingsBefore); // no reading made up
        click("cmdConnect");                                            // disconnect
    }
}

TEST_F(OutputMonitorTest, ManyGapsKeepTheChartWithinItsRuns) {
    connectWindow();
    bus->supply().receive("ISET  2");
    bus->supply().receive("VSET  12.5");
    OutputMonitorWindow* monitor = openMonitor();
    clickIn(monitor, "cmdStart");
    settle();
    // Every 2nd reading unusable: each usable one after a gap starts a run, and the chart
    // draws anew whenever a new run would be one too many. After every sample, not only where
    // the loop happens to end.
    for (int i = 0; i < 600; ++i) {
        const bool gap = i % 2 == 0;
        if (gap) {
            bus->answerNextQuery("VOUT ?\r\n");
        }
        monitor->poller().poll();
        settle();
        const auto runs = drawnRuns(monitor, "Voltage");
        ASSERT_LE(runs.size(), SampleHistory::kMostRuns) << "after sample " << i;
        if (gap) {
            continue;
        }
        // The newest reading is the end of the newest run.
        const double newest = monitor->voltage().buckets().back().lastTime * 1000.0;
        double drawnLast = 0;
        double drawnValue = 0;
        for (const QLineSeries* run : runs) {
            const QPointF last = run->at(run->count() - 1);
            if (last.x() >= drawnLast) {
                drawnLast = last.x();
                drawnValue = last.y();
            }
        }
        ASSERT_EQ(drawnLast, newest) << "after sample " << i;
        EXPECT_EQ(drawnValue, 12.5);
    }
    EXPECT_GT(drawnRuns(monitor, "Voltage").size(), 1u);
}

namespace {

// Answers the save questions as a test tells it, and counts them.
struct ScriptedSavePrompt final : SavePrompt {
    QString path;
    bool replace = false;
    int replaceAsked = 0;
    QString pathFor(QWidget*, const QString&, const QString&, const QString&) override {
        return path;
    }
    bool mayReplace(QWidget*, const QString&) override {
        ++replaceAsked;
        return replace;
    }
};

} // namespace

// The saved table is the chart's points as the log writes its rows: the same columns, a point
// as the decimal separator in every locale, and each gap an empty cell. Saving leaves the
// sampling and the log going.
TEST_F(OutputMonitorTest, SavedDataAreTheChartsPointsInTheLogsColumnsWithGapsLeftEmpty) {
    connectWindow();
    bus->supply().receive("ISET  2");
    bus->supply().receive("VSET  12.5");
    OutputMonitorWindow* monitor = openMonitor();
    QDateTime wall = QDateTime::currentDateTime();
    std::int64_t steadyMs = 5'000'000;
    monitor->poller().setClock([&wall] { return wall; }, [&steadyMs] { return steadyMs; });
    QTemporaryDir folder;
    ASSERT_TRUE(monitor->logTo(folder.filePath("log.csv")));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    clickIn(monitor, "cmdStart");
    settle();
    // Two gaps in a row, a reading, a gap, and the newest reading usable.
    for (const bool gap : {true, true, false, true, false}) {
        wall = wall.addMSecs(1250);
        steadyMs += 1250;
        if (gap) {
            bus->answerNextQuery("VOUT ?\r\n");
        }
        monitor->poller().poll();
        settle();
    }
    const QString saved = folder.filePath("chart.csv");
    ASSERT_TRUE(monitor->saveData(saved)) << labelIn(monitor, "lblStatus").toStdString();
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(monitor->poller().isRunning());
    EXPECT_TRUE(monitor->log().isOpen());

    ASSERT_TRUE(monitor->log().waitUntilWritten(5000));
    const QStringList rows = linesOf(saved);
    EXPECT_EQ(rows, linesOf(folder.filePath("log.csv")));
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[2].section(',', 1), "1.250,,1.25");
    EXPECT_EQ(rows[3].section(',', 1), "2.500,,1.25");
    EXPECT_EQ(rows[4].section(',', 1), "3.750,12.5,1.25");
    // Each reading of the chart is a row, each break in its line an empty cell.
    std::size_t drawnPoints = 0;
    for (const QLineSeries* run : drawnRuns(monitor, "Voltage")) {
        drawnPoints += static_cast<std::size_t>(run->count());
    }
    EXPECT_EQ(drawnPoints, 3u);
    EXPECT_EQ(rows.filter(QRegularExpression(",[0-9.]+,[0-9.]+$")).size(), 3);
    EXPECT_EQ(rows.filter(",,").size(), 3);

    monitor->poller().poll(); // the log goes on after the save
    settle();
    ASSERT_TRUE(monitor->log().waitUntilWritten(5000));
    EXPECT_EQ(linesOf(folder.filePath("log.csv")).size(), 8);
}

// The picture is the chart at the size shown, drawn with its lines; SVG for an .svg path.
TEST_F(OutputMonitorTest, TheSavedImageIsTheChartAtTheSizeShown) {
    connectWindow();
    bus->supply().receive("ISET  2");
    bus->supply().receive("VSET  12.5");
    OutputMonitorWindow* monitor = openMonitor();
    monitor->resize(1000, 640);
    // Readings 20 s apart, so that the lines cross most of the 5-minute span.
    QDateTime wall = QDateTime::currentDateTime();
    std::int64_t steadyMs = 5'000'000;
    monitor->poller().setClock([&wall] { return wall; }, [&steadyMs] { return steadyMs; });
    clickIn(monitor, "cmdStart");
    settle();
    for (int i = 0; i < 12; ++i) {
        wall = wall.addSecs(20);
        steadyMs += 20'000;
        bus->supply().receive("VSET " + std::to_string(10 + i % 3));
        monitor->poller().poll();
        settle();
    }
    const QSize shown = monitor->findChild<QChartView*>()->size();
    QTemporaryDir folder;
    ASSERT_TRUE(monitor->saveImage(folder.filePath("chart.png")));
    const QImage picture(folder.filePath("chart.png"));
    ASSERT_EQ(picture.size(), shown);
    // Not blank: the current's line in red across the plot (on a resistive load it covers the
    // voltage's), and the voltage's blue in its axis labels and legend entry.
    int blue = 0;
    int red = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            blue += colour.blue() > 150 && colour.red() < 90 ? 1 : 0;
            red += colour.red() > 150 && colour.blue() < 90 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 300);
    EXPECT_GT(blue, 20);

    ASSERT_TRUE(monitor->saveImage(folder.filePath("chart.svg")));
    QSvgRenderer drawing(folder.filePath("chart.svg"));
    ASSERT_TRUE(drawing.isValid());
    EXPECT_EQ(drawing.viewBox(), QRect(QPoint(0, 0), shown));
    EXPECT_TRUE(monitor->poller().isRunning());
}

// Buttons and the chart's context menu save the same; a file that is there is replaced only
// when the operator says so, and a path that cannot be written is refused with the reason.
TEST_F(OutputMonitorTest, SavingAsksBeforeReplacingAndRefusesAnUnwritablePath) {
    connectWindow();
    OutputMonitorWindow* monitor = openMonitor();
    clickIn(monitor, "cmdStart");
    settle();
    auto owned = std::make_unique<ScriptedSavePrompt>();
    ScriptedSavePrompt* answers = owned.get();
    monitor->setSavePrompt(std::move(owned));
    QTemporaryDir folder;
    auto* chart = monitor->findChild<QChartView*>();
    struct Way {
        const char* what;
        std::function<void()> save;
        const char* suffix;
    };
    const Way ways[] = {
        {"Save Image button", [&] { clickIn(monitor, "cmdSaveImage"); }, "png"},
        {"Save Data button", [&] { clickIn(monitor, "cmdSaveData"); }, "csv"},
        {"chart's Save Image...", [&] { chart->findChild<QAction*>("actSaveImage")->trigger(); },
         "png"},
        {"chart's Save Data...", [&] { chart->findChild<QAction*>("actSaveData")->trigger(); },
         "csv"},
    };
    ASSERT_EQ(chart->actions().size(), 2);
    EXPECT_EQ(chart->actions()[0]->text(), "Save I&mage...");
    EXPECT_EQ(chart->actions()[1]->text(), "Save &Data...");
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        const QString file = folder.filePath(QStringLiteral("saved.") + way.suffix);
        QFile::remove(file);
        answers->path = file;
        answers->replaceAsked = 0;
        way.save(); // a new file: nothing to ask
        EXPECT_EQ(answers->replaceAsked, 0);
        ASSERT_TRUE(QFileInfo(file).size() > 0);

        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
        kept.close();
        answers->replace = false;
        way.save();
        EXPECT_EQ(answers->replaceAsked, 1);
        EXPECT_EQ(linesOf(file), QStringList{"kept"});
        EXPECT_TRUE(labelIn(monitor, "lblStatus").contains("kept"));
        answers->replace = true;
        way.save();
        EXPECT_EQ(answers->replaceAsked, 2);
        EXPECT_NE(linesOf(file), QStringList{"kept"});

        // No such folder, and a folder where the file would be.
        const QString taken = folder.filePath(QStringLiteral("taken.") + way.suffix);
        ASSERT_TRUE(QDir().mkpath(taken));
        for (const QString& unwritable :
             {folder.filePath(QStringLiteral("missing/saved.") + way.suffix), taken}) {
            answers->path = unwritable;
            answers->replace = true;
            way.save();
            const QString status = labelIn(monitor, "lblStatus");
            EXPECT_TRUE(status.contains("cannot be written: ")) << status.toStdString();
            EXPECT_GT(status.section("cannot be written: ", 1).size(), 3) << "a reason";
        }
        EXPECT_TRUE(monitor->poller().isRunning());
    }
}

TEST_F(OutputMonitorTest, AFailedPollStopsPollingUntilStart) {
    connectWindow();
    OutputMonitorWindow* monitor = openMonitor();
    clickIn(monitor, "cmdStart");
    settle();
    prompt->asked.clear();
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    monitor->poller().poll();
    settle();
    EXPECT_EQ(prompt->asked.size(), 1u); // Kelvane's own report, once
    EXPECT_FALSE(monitor->poller().isRunning());
    EXPECT_TRUE(labelIn(monitor, "lblStatus").startsWith("Paused"));
    bus->clearTranscript();
    monitor->poller().poll();
    settle();
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_EQ(prompt->asked.size(), 1u);
    EXPECT_TRUE(monitor->findChild<QPushButton*>("cmdStart")->isEnabled()); // the operator restarts
}

// A settings dialog holds the bus for its menu action: no sample while it is open. A modal
// window that uses no bus (the About box) leaves the monitor sampling.
TEST_F(OutputMonitorTest, OnlyASettingsDialogHoldsThePolls) {
    connectWindow();
    OutputMonitorWindow* monitor = openMonitor();
    clickIn(monitor, "cmdStart");
    settle();
    const auto pollsWhileOpen = [&](auto* dialog) {
        const std::size_t before = bus->transcript().size();
        monitor->poller().poll();
        settle();
        const bool polled = bus->transcript().size() > before;
        dialog->reject();
        return polled;
    };
    bool aboutPolled = false;
    onModal<frmAbout>([&] { choose("mnuAbout"); },
                      [&](frmAbout* dialog) { aboutPolled = pollsWhileOpen(dialog); });
    EXPECT_TRUE(aboutPolled) << "the About box held the bus";
    bool switchesPolled = true;
    onModal<Switch>([&] { choose("mnuSetSwitch"); },
                    [&](Switch* dialog) { switchesPolled = pollsWhileOpen(dialog); });
    EXPECT_FALSE(switchesPolled) << "a sample ran while Set Switches was open";
    for (const std::string& written : writes()) {
        EXPECT_NE(written, "VOUT? ");
    }
    monitor->poller().poll(); // once the dialog is gone, polling goes on
    settle();
    EXPECT_EQ(writes().back(), "IOUT? ");
}

namespace {

// A disk that takes `perRow` for each row's sync, and fails from the `failFrom`-th on (0:
// never), or stands still while `hung` is set.
struct SlowDisk {
    std::chrono::milliseconds perRow{50};
    int failFrom = 0;
    std::atomic<bool> hung{false};
    std::atomic<int> synced{0};

    SampleLog::Sync sync() {
        return [this](QFile& file, QString& reason) {
            while (hung) {
                QThread::msleep(5);
            }
            QThread::msleep(static_cast<unsigned long>(perRow.count()));
            if (failFrom > 0 && ++synced >= failFrom) {
                reason = QStringLiteral("No space left on device");
                return false;
            }
            return file.flush();
        };
    }
};

} // namespace

TEST_F(OutputMonitorTest, StoppingTheLogReturnsAtOnceAndTheRowsStillReachTheDisk) {
    const std::pair<const char*, std::function<void(OutputMonitorWindow*)>> stops[] = {
        {"Stop Log", [this](OutputMonitorWindow* monitor) { clickIn(monitor, "cmdStopLog"); }},
        {"Disconnect", [this](OutputMonitorWindow*) { click("cmdConnect"); }},
        {"closing the monitor", [](OutputMonitorWindow* monitor) { monitor->close(); }},
    };
    for (const auto& [how, stop] : stops) {
        SCOPED_TRACE(how);
        connectWindow();
        bus->supply().receive("ISET  2");
        bus->supply().receive("VSET  12.5");
        OutputMonitorWindow* monitor = openMonitor();
        ASSERT_NE(monitor, nullptr);
        SlowDisk disk;
        monitor->log().setSync(disk.sync());
        QTemporaryDir folder;
        const QString path = folder.filePath("log.csv");
        ASSERT_TRUE(monitor->logTo(path));
        constexpr int kRows = 10;     // half a second of writing
        disk.hung = true;             // every row waits, however slowly this machine polls
        clickIn(monitor, "cmdStart"); // the first row
        settle();
        for (int i = 1; i < kRows; ++i) {
            monitor->poller().poll();
            settle();
        }
        QElapsedTimer took;
        took.start();
        stop(monitor);
        disk.hung = false;
        EXPECT_LT(took.elapsed(), 200) << "the window waited for the disk";
        EXPECT_GT(monitor->log().finishingRows(), 0u);
        EXPECT_TRUE(
            labelIn(monitor, "lblLogFile").contains("rows of a stopped log still being written"))
            << labelIn(monitor, "lblLogFile").toStdString();
        ASSERT_TRUE(monitor->log().waitUntilWritten(10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(labelIn(monitor, "lblLogFile"), "Not logging");
        EXPECT_EQ(linesOf(path).size(), kRows + 1); // the header and every row
        if (supplyExists()) {
            click("cmdConnect"); // disconnect for the next round
        }
        monitor->log().setSync({}); // the real disk again
    }
}

TEST_F(OutputMonitorTest, AFailureOfAStoppedLogIsReportedWithTheRowsNotWritten) {
    connectWindow();
    bus->supply().receive("ISET  2");
    OutputMonitorWindow* monitor = openMonitor();
    ASSERT_NE(monitor, nullptr);
    SlowDisk disk;
    disk.failFrom = 4; // the header and two rows go, the third row finds the disk full
    monitor->log().setSync(disk.sync());
    QTemporaryDir folder;
    const QString path = folder.filePath("log.csv");
    ASSERT_TRUE(monitor->logTo(path));
    disk.hung = true;
    clickIn(monitor, "cmdStart"); // the first of 8 rows
    settle();
    for (int i = 1; i < 8; ++i) {
        monitor->poller().poll();
        settle();
    }
    monitor->stopLogging();
    disk.hung = false;
    ASSERT_TRUE(monitor->log().waitUntilWritten(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(labelIn(monitor, "lblStatus"),
              QStringLiteral("Logging stopped: %1 cannot be written: No space left on device (6 "
                             "rows not written)")
                  .arg(path));
    EXPECT_EQ(labelIn(monitor, "lblLogFile"), "Not logging");
    monitor->log().setSync({});
}

TEST(SampleLog, TheProgramsEndWaitsForEveryStoppedLogOrSaysWhatWasLost) {
    QTemporaryDir folder;
    SlowDisk slow;
    SlowDisk stuck;
    {
        SampleLog finishing;
        SampleLog hanging;
        finishing.setSync(slow.sync());
        hanging.setSync(stuck.sync());
        QString error;
        ASSERT_TRUE(finishing.open(folder.filePath("slow.csv"), error));
        ASSERT_TRUE(hanging.open(folder.filePath("hung.csv"), error));
        stuck.hung = true; // a network share that stopped answering
        for (int i = 0; i < 5; ++i) {
            finishing.write(QDateTime::currentDateTime(), i, 1.0, 2.0);
            hanging.write(QDateTime::currentDateTime(), i, 1.0, 2.0);
        }
    } // both gone with rows still waiting, as when the windows close at the end
    const std::vector<QString> lost =
        SampleLog::finishAll(1000, QStringLiteral("the disk did not take them within 1 s"));
    EXPECT_EQ(linesOf(folder.filePath("slow.csv")).size(), 6);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], QStringLiteral("5 rows of the output log %1 were not written: the disk did "
                                      "not take them within 1 s")
                           .arg(folder.filePath("hung.csv")));
    stuck.hung = false; // lets its thread end before the test does
    EXPECT_TRUE(SampleLog::finishAll(5000, {}).empty());
    EXPECT_EQ(linesOf(folder.filePath("hung.csv")).size(), 6);
}

TEST_F(OutputMonitorTest, ExitEndsAtOnceAndNamesTheRowsItDidNotWaitFor) {
    connectWindow();
    OutputMonitorWindow* monitor = openMonitor();
    ASSERT_NE(monitor, nullptr);
    SlowDisk disk;
    monitor->log().setSync(disk.sync());
    QTemporaryDir folder;
    const QString path = folder.filePath("log.csv");
    ASSERT_TRUE(monitor->logTo(path));
    disk.hung = true;
    clickIn(monitor, "cmdStart"); // three rows, the first stuck in its sync
    settle();
    monitor->poller().poll();
    settle();
    monitor->poller().poll();
    settle();
    int ends = 0;
    orvandel::setProgramEndHandler([&ends](int) { ++ends; }); // recorded, not thrown
    testing::internal::CaptureStderr();
    click("cmdExit");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(said, "orvandel: 3 rows of the output log " + path.toStdString() +
                        " were not written: the program was ended at once by Exit\n");
    disk.hung = false; // the test goes on: the rows are written after all
    monitor->stopLogging();
    ASSERT_TRUE(monitor->log().waitUntilWritten(10000));
    monitor->log().setSync({});
}
