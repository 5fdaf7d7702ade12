// The Output Monitor's cost, on the simulated supply with a clock that advances by the poll
// interval at each poll (so minutes of monitoring take seconds here):
//  - CPU: polling at 5 Hz for 10 minutes of monitoring, the chart drawn after every sample,
//    as a share of one core over those 10 minutes (the bound is 5 %);
//  - memory: 24 hours of 1 Hz samples with the 24-hour span shown, the growth of the
//    resident set (the bound is 20 MB), the chart's points per series (the bound is 10,000)
//    and the time per reading over the day;
//  - gaps: the same day with every 10th and every 2nd reading unusable: the points held
//    (bound 10,000, gaps counted), the chart's line runs (bound SampleHistory::kMostRuns), the
//    time per reading over the day (within 2x that of the day without gaps: a reading costs
//    the same however many runs the chart holds) and in the day's first and last hour (flat:
//    the last within 2x the first, plus 0.2 ms for the noise of a sub-millisecond figure);
//  - the whole benchmark within 10 minutes.
// Each poll's sample is awaited before the clock moves on, and every poll must bring one.
// Prints every figure; exits 1 when one is beyond its bound.
#include "instrument/gpib/DriverLayer.h"
#include "session/Sessions.h"
#include "simulator/SimulatedBus.h"
#include "ui/ProgramIdentity.h"
#include "ui/monitor/OutputMonitorWindow.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QLineSeries>

#include <chrono>
#include <functional>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace {

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Polls that brought no sample: a poll skipped, or its reading lost on the way back.
int gMissed = 0;
// The supply the monitors read.
std::shared_ptr<session::Session> gSession;

// Runs `poll` (which polls once) and waits for the sample to come back from the bus thread, as
// the next tick of a running monitor would find it; false when none came.
bool pollAndWait(OutputMonitorWindow& window, const std::function<void()>& poll) {
    int samples = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&window.poller(), &OutputPoller::sampled, [&samples] { ++samples; });
    poll();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (samples == 0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QObject::disconnect(counting);
    return samples == 1;
}

// `count` polls `stepMs` apart on the monitor's own clock; draws every `drawEvery` samples;
// every `gapEvery`-th reading of the voltage is unusable (0: none).
void monitor(OutputMonitorWindow& window, QDateTime& now, int count, int stepMs, int drawEvery,
             simulator::SimulatedBus* bus = nullptr, int gapEvery = 0) {
    for (int i = 0; i < count; ++i) {
        now = now.addMSecs(stepMs);
        if (bus && gapEvery != 0 && i % gapEvery == 0) {
            bus->answerNextQuery("VOUT ?\r\n");
        }
        if (!pollAndWait(window, [&window] { window.poller().poll(); })) {
            ++gMissed;
        }
        if (i % drawEvery == 0) {
            window.repaint();
            QApplication::processEvents();
        }
    }
}

// Shows the monitor and starts it on `now`, which the benchmark moves.
void startOnTheBenchClock(OutputMonitorWindow& window, QDateTime& now) {
    window.poller().setClock([&now] { return now; }, [&now] { return now.toMSecsSinceEpoch(); });
    window.setSession(gSession);
    window.setConnected(true);
    window.show();
    window.poller().setIntervalMs(3'600'000); // only the benchmark's polls, none of the timer's
    if (!pollAndWait(window, [&window] { window.poller().start(); })) {
        ++gMissed; // start's own first poll
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ui::applyProgramFont();
    auto bus = std::make_shared<simulator::SimulatedBus>();
    bus->keepTranscript(false);
    // The bus and the instrument object belong to the bus thread, as in the program.
    session::BusOwner& owner = session::BusOwner::instance();
    owner.perform([bus] {
        gpib::installBackend(bus);
        bus->supply().receive("ISET  2");
        bus->supply().receive("VSET  12.5");
    });
    session::Sessions& sessions = session::Sessions::instance();
    const std::shared_ptr<session::Session> supply = sessions.open("Orvandel");
    sessions.connect(supply, 2);
    gSession = supply;

    const auto benchStarted = std::chrono::steady_clock::now();
    const auto secondsSince = [](std::chrono::steady_clock::time_point started) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    QDateTime now = QDateTime::currentDateTime();
    bool withinBounds = true;
    double gapFreeMs = 0; // a reading's time over the day without gaps
    {
        OutputMonitorWindow window;
        startOnTheBenchClock(window, now);
        constexpr int kFiveHertzForTenMinutes = 5 * 600;
        const double cpuBefore = cpuSeconds();
        monitor(window, now, kFiveHertzForTenMinutes, 200, 1);
        const double share = (cpuSeconds() - cpuBefore) / 600.0 * 100.0;
        std::printf("5 Hz for 10 min of monitoring, chart drawn after each sample: %.3f %% of "
                    "one core (bound 5 %%)\n",
                    share);
        withinBounds = withinBounds && share < 5.0;
    }
    {
        OutputMonitorWindow window;
        startOnTheBenchClock(window, now);
        // The longest span, so that the chart holds the whole day.
        window.findChild<QComboBox*>(QStringLiteral("cboSpan"))->setCurrentIndex(5);
        monitor(window, now, 2000, 1000, 100); // settle the window and its caches first
        const double before = residentMegabytes();
        constexpr int kOneHertzForADay = 86'400;
        const auto dayStarted = std::chrono::steady_clock::now();
        monitor(window, now, kOneHertzForADay, 1000, 100);
        gapFreeMs = secondsSince(dayStarted) / kOneHertzForADay * 1e3;
        const double growth = residentMegabytes() - before;
        const std::size_t points = window.voltage().pointCount();
        std::printf("24 h at 1 Hz: resident memory grew by %.1f MB (bound 20 MB); chart points "
                    "per series: %zu (bound 10000); %.3f ms a reading\n",
                    growth, points, gapFreeMs);
        withinBounds = withinBounds && growth < 20.0 && points <= 10'000;
    }
    for (const int gapEvery : {10, 2}) {
        OutputMonitorWindow window;
        startOnTheBenchClock(window, now);
        window.findChild<QComboBox*>(QStringLiteral("cboSpan"))->setCurrentIndex(5);
        constexpr int kHour = 3600;
        const auto secondsFor = [&](int count) {
            const auto started = std::chrono::steady_clock::now();
            monitor(window, now, count, 1000, 100, bus.get(), gapEvery);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                .count();
        };
        const double firstHourSeconds = secondsFor(kHour);
        const double middleSeconds = secondsFor(22 * kHour);
        const double lastHourSeconds = secondsFor(kHour);
        const double firstHour = firstHourSeconds / kHour * 1e3;
        const double lastHour = lastHourSeconds / kHour * 1e3;
        const double dayMs =
            (firstHourSeconds + middleSeconds + lastHourSeconds) / (24 * kHour) * 1e3;
        const std::size_t points = window.voltage().pointCount();
        std::size_t runs = 0;
        for (QAbstractSeries* series : window.findChild<QChartView*>()->chart()->series()) {
            const auto* line = qobject_cast<QLineSeries*>(series);
            runs +=
                line && line->name() == QStringLiteral("Voltage") && line->count() > 0 ? 1U : 0U;
        }
        std::printf("24 h at 1 Hz, every %d. reading a gap: points %zu (bound 10000), voltage "
                    "line runs %zu (bound %zu), %.3f ms a reading over the day (%.2fx the day "
                    "without gaps, bound 2x), %.3f ms in the first hour, %.3f ms in the last\n",
                    gapEvery, points, runs, SampleHistory::kMostRuns, dayMs, dayMs / gapFreeMs,
                    firstHour, lastHour);
        withinBounds = withinBounds && points <= 10'000 && runs <= SampleHistory::kMostRuns &&
                       dayMs <= 2 * gapFreeMs && lastHour <= 2 * firstHour + 0.2;
    }
    std::printf("polls that brought no sample: %d (bound 0)\n", gMissed);
    withinBounds = withinBounds && gMissed == 0;
    const double benchSeconds = secondsSince(benchStarted);
    std::printf("the whole benchmark: %.0f s (bound 600 s)\n", benchSeconds);
    withinBounds = withinBounds && benchSeconds < 600.0;
    gSession.reset();
    sessions.close(supply);
    owner.shutDown([] { gpib::installBackend(nullptr); });
    return withinBounds ? 0 : 1;
}
