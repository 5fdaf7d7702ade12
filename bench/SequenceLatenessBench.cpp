// A sequence on the real clock: 200 steps of 0.1 s on the simulated supply while the output
// monitor samples at 5 Hz through the same bus owner. Prints the median and the largest
// lateness of a step's start against its plan, and the medians of the first and the last 50
// steps (no lateness may add up from the first step to the last). Exits 1 beyond the goals:
// median under 5 ms, largest under 50 ms.
#include "bench/Median.h"
#include "bench/StepLateness.h"
#include "instrument/gpib/DriverLayer.h"
#include "sequence/SequenceRunner.h"
#include "session/Sessions.h"
#include "simulator/SimulatedBus.h"
#include "ui/monitor/OutputPoller.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    auto bus = std::make_shared<simulator::SimulatedBus>();
    bus->keepTranscript(false);
    // The supply is used on the bus thread only, and connected as the panel's Connect does it.
    session::BusOwner& owner = session::BusOwner::instance();
    owner.perform([bus] { gpib::installBackend(bus); });
    session::Sessions& sessions = session::Sessions::instance();
    const std::shared_ptr<session::Session> supply = sessions.open("Orvandel");
    sessions.connect(supply, 2);

    OutputPoller monitor;
    monitor.setSession(supply);
    monitor.setIntervalMs(200);
    std::size_t samples = 0;
    QObject::connect(&monitor, &OutputPoller::sampled, [&samples] { ++samples; });
    monitor.start();

    std::vector<sequence::Step> steps;
    for (int i = 0; i < 200; ++i) {
        steps.push_back({i % 2 == 0 ? 5.0 : 10.0, 1.0, 0.1, false});
    }
    SequenceRunner runner;
    runner.setSession(supply);
    std::vector<double> lateMs;
    QString why;
    watchStepLateness(runner, lateMs, why);
    QString problem;
    if (!runner.run(steps, 1, SequenceRunner::AtEnd::Keep, problem)) {
        std::fprintf(stderr, "not run: %s\n", qPrintable(problem));
        return 1;
    }
    QApplication::exec();
    monitor.stop();
    sessions.close(supply);
    owner.shutDown([] { gpib::installBackend(nullptr); });

    const double middle = median(lateMs);
    const double largest = lateMs.empty() ? 0 : *std::max_element(lateMs.begin(), lateMs.end());
    const std::size_t quarter = std::min<std::size_t>(50, lateMs.size());
    const double first =
        median({lateMs.begin(), lateMs.begin() + static_cast<std::ptrdiff_t>(quarter)});
    const double last = median({lateMs.end() - static_cast<std::ptrdiff_t>(quarter), lateMs.end()});
    std::printf("200 steps of 0.1 s with the monitor at 5 Hz (%zu samples, run %s): lateness of a "
                "step's start median %.3f ms, largest %.3f ms (goals 5 and 50 ms); median of the "
                "first 50 steps %.3f ms, of the last 50 %.3f ms\n",
                samples, qPrintable(why), middle, largest, first, last);
    return lateMs.size() == steps.size() && middle < 5 && largest < 50 && last < first + 5 ? 0 : 1;
}
