// Three instruments on one "++" controller (the emulated one, over loopback TCP), each with an
// object of its own through the one bus owner, as three instrument windows drive them: the
// output monitors of the first two at 5 Hz and, in the third, a sequence of 0.1 s steps, for
// 60 s (ORVANDEL_BENCH_SECONDS to change it). Prints the sequence's lateness (median and
// largest of a step's start against its plan) and the share of its ticks each monitor
// recorded. Exits 1 beyond the goals: median under 5 ms, largest under 50 ms, each monitor at
// least 95 % of its ticks.
#include "bench/Median.h"
#include "bench/StepLateness.h"
#include "instrument/Kelvane.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/plusplus/ControllerConnection.h"
#include "sequence/SequenceRunner.h"
#include "session/Sessions.h"
#include "simulator/EmulatedControllerThread.h"
#include "ui/monitor/OutputPoller.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int seconds = qEnvironmentVariableIsSet("ORVANDEL_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("ORVANDEL_BENCH_SECONDS")
                            : 60;
    constexpr int kMonitorIntervalMs = 200;
    constexpr double kStepSeconds = 0.1;

    simulator::EmulatedControllerThread controller({2, 5, 7});
    if (!controller.listening()) {
        std::fprintf(stderr, "the emulated controller does not listen\n");
        return 1;
    }
    session::BusOwner& owner = session::BusOwner::instance();
    session::Sessions& sessions = session::Sessions::instance();
    const std::array<std::shared_ptr<session::Session>, 3> instruments = {
        sessions.open("Orvandel"), sessions.open("Orvandel 2"), sessions.open("Orvandel 3")};
    const std::array<int16_t, 3> addresses = {2, 5, 7};
    const int port = controller.port();
    owner.perform([port] {
        gpib::installBackend(
            gpib::plusplus::controllerBackend(gpib::transport::TcpAddress{"127.0.0.1", port}));
    });
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        if (sessions.connect(instruments[i], addresses[i]) != 1) {
            std::fprintf(stderr, "the instruments did not connect\n");
            return 1;
        }
    }

    std::array<OutputPoller, 2> monitors;
    std::array<std::size_t, 2> samples{};
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        monitors[i].setSession(instruments[i]);
        monitors[i].setIntervalMs(kMonitorIntervalMs);
        QObject::connect(&monitors[i], &OutputPoller::sampled, [&samples, i] { ++samples[i]; });
    }

    std::vector<sequence::Step> steps;
    const auto stepCount = static_cast<std::size_t>(std::lround(seconds / kStepSeconds));
    for (std::size_t i = 0; i < stepCount; ++i) {
        steps.push_back({i % 2 == 0 ? 5.0 : 10.0, 1.0, kStepSeconds, false});
    }
    SequenceRunner runner;
    runner.setSession(instruments[2]);
    std::vector<double> lateMs;
    QString why;
    watchStepLateness(runner, lateMs, why);

    const auto started = std::chrono::steady_clock::now();
    for (OutputPoller& monitor : monitors) {
        monitor.start();
    }
    QString problem;
    if (!runner.run(steps, 1, SequenceRunner::AtEnd::Keep, problem)) {
        std::fprintf(stderr, "not run: %s\n", qPrintable(problem));
        return 1;
    }
    QCoreApplication::exec();
    for (OutputPoller& monitor : monitors) {
        monitor.stop();
    }
    const double ranSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const auto& instrument : instruments) {
        sessions.close(instrument);
    }
    owner.shutDown([] { gpib::installBackend(nullptr); });

    // A tick at Start, then one each interval.
    const double ticks = std::floor(ranSeconds * 1000.0 / kMonitorIntervalMs) + 1;
    std::array<double, 2> recorded{};
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        recorded[i] = 100.0 * static_cast<double>(samples[i]) / ticks;
    }
    const double middle = median(lateMs);
    const double largest = lateMs.empty() ? 0 : *std::max_element(lateMs.begin(), lateMs.end());
    std::printf("3 instruments on the emulated \"++\" controller for %.1f s: sequence of %zu "
                "steps of 0.1 s (run %s): lateness median %.3f ms, largest %.3f ms (goals 5 and "
                "50 ms); monitors at 5 Hz recorded %zu and %zu of %.0f ticks (%.1f %% and %.1f "
                "%%, goal 95 %%)\n",
                ranSeconds, lateMs.size(), qPrintable(why), middle, largest, samples[0], samples[1],
                ticks, recorded[0], recorded[1]);
    const bool met = lateMs.size() == steps.size() && middle < 5 && largest < 50 &&
                     recorded[0] >= 95 && recorded[1] >= 95;
    return met ? 0 : 1;
}
