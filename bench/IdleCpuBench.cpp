// The program's CPU while it only watches: the first window connected to the simulated supply
// with its Output Monitor sampling once a second, then with every View window closed but the
// supply still connected. Measured on the process as a whole (the bus thread included) over
// ORVANDEL_BENCH_SECONDS (60 by default) each; offscreen unless a display is named.
#include "instrument/gpib/DriverLayer.h"
#include "session/BusOwner.h"
#include "simulator/SimulatedBus.h"
#include "ui/ProgramIdentity.h"
#include "ui/main/InstrumentWindows.h"
#include "ui/main/Interface.h"
#include "ui/main/ViewMenu.h"
#include "ui/monitor/OutputMonitorWindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtPlugin>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_PLUGIN(OutputMonitorPlugin)

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Lets the program run for `seconds` and answers its CPU as a share of one core, in per cent.
double cpuShareOver(int seconds) {
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, [] { QApplication::exit(0); });
    QApplication::exec();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    return 100.0 * (cpuSeconds() - cpuBefore) / wall;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ui::applyProgramFont();
    const int seconds = qEnvironmentVariableIsSet("ORVANDEL_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("ORVANDEL_BENCH_SECONDS")
                            : 60;
    session::BusOwner& owner = session::BusOwner::instance();
    owner.perform([] {
        auto bus = std::make_shared<simulator::SimulatedBus>();
        bus->keepTranscript(false);
        gpib::installBackend(bus);
    });
    bool withinGoals = true;
    {
        Interface window;
        InstrumentWindows::instance().enter(&window);
        window.show();
        window.findChild<QPushButton*>(QStringLiteral("cmdConnect"))->click();
        if (!window.isConnected()) {
            std::fprintf(stderr, "the simulated supply did not connect\n");
            return 1;
        }
        window.viewMenu()->mnuOutputMonitor_Click();
        auto* monitor =
            qobject_cast<OutputMonitorWindow*>(window.viewMenu()->outputMonitorWindow());
        if (monitor == nullptr) {
            std::fprintf(stderr, "no Output Monitor\n");
            return 1;
        }
        monitor->poller().setIntervalMs(1000);
        monitor->findChild<QPushButton*>(QStringLiteral("cmdStart"))->click();
        const double sampling = cpuShareOver(seconds);
        monitor->findChild<QPushButton*>(QStringLiteral("cmdStop"))->click();
        monitor->close();
        const double idle = cpuShareOver(seconds);
        std::printf("CPU over %d s each, share of one core: connected with the Output Monitor at "
                    "1 s %.2f %% (goal: under 2 %%), connected with every View window closed "
                    "%.3f %% (goal: under 0.2 %%)\n",
                    seconds, sampling, idle);
        withinGoals = sampling < 2.0 && idle < 0.2;
        window.findChild<QPushButton*>(QStringLiteral("cmdConnect"))->click();
    }
    owner.shutDown([] { gpib::installBackend(nullptr); });
    return withinGoals ? 0 : 1;
}
