/*
 * Starts the control panel. The command line is read and checked under a text-only Qt application,
 * and a trace file is opened if one was asked for. Then the graphical application is made, the bus
 * and any load sweep are set up through the bus owner, and the main window runs until its event
 * loop ends. On the way out the bus is let go through the owner, and output log rows still pending
 * are finished within a time bound.
 */
#include "app/BusSetup.h"
#include "app/CommandLine.h"
#include "app/LoadSweep.h"
#include "instrument/TraceFile.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/SharedLibrary.h"
#include "instrument/operator/OperatorPrompt.h"
#include "session/BusOwner.h"
#include "ui/ProgramIdentity.h"
#include "ui/QtOperatorPrompt.h"
#include "ui/main/InstrumentWindows.h"
#include "ui/main/Interface.h"
#include "ui/main/RemotePlugin.h"
#include "ui/main/ViewMenu.h"
#include "ui/main/WindowPluginLoader.h"
#include "ui/monitor/SampleLog.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <variant>

namespace {

constexpr int kLogFinishingMs = 30'000;

void nameApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("orvandel")); // where settings are kept
    QCoreApplication::setApplicationName(QStringLiteral("orvandel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANDEL_VERSION_TEXT));
}

// The whole command line is checked before anything needs a display, a port for --remote
// that cannot be listened on included.
std::variant<CommandLine, CommandLineExit> readCommandLine(int argc, char* argv[]) {
    // This application object is destroyed when readCommandLine returns, before main makes the
    // QApplication, so only one exists at a time.
    const QCoreApplication textOnly(argc, argv);
    nameApplication();
    auto parsed = parseCommandLine(QCoreApplication::arguments());
    // Only with --remote: the port is tried now, so a port that is taken becomes a usage error
    // before any window appears.
    if (const auto* line = std::get_if<CommandLine>(&parsed); line && line->remotePort) {
        QString problem;
        RemotePlugin* remote = loadRemotePlugin(WindowPluginLoader::defaultFolder(), problem);
        if (remote == nullptr) {
            return CommandLineExit{kUsageExitStatus,
                                   QStringLiteral("orvandel: --remote: %1\n").arg(problem)};
        }
        if (!remote->canListen(*line->remotePort, problem)) {
            return CommandLineExit{
                kUsageExitStatus,
                QStringLiteral("orvandel: --remote: cannot listen on port %1 on 127.0.0.1: %2\n")
                    .arg(*line->remotePort)
                    .arg(problem)};
        }
    }
    return parsed;
}

} // namespace

int main(int argc, char* argv[]) {
    gpib::SharedLibrary::limitSystemSearch();
    const std::variant<CommandLine, CommandLineExit> parsed = readCommandLine(argc, argv);
    if (const auto* done = std::get_if<CommandLineExit>(&parsed)) {
        const QByteArray text = done->text.toLocal8Bit();
        // Status 0 (--help, --version) goes to standard output; refusals go to standard error.
        std::fputs(text.constData(), done->status == 0 ? stdout : stderr);
        return done->status;
    }
    const CommandLine& commandLine = std::get<CommandLine>(parsed);
    if (!commandLine.traceFile.isEmpty()) {
        std::string error;
        auto traceFile = instrument::TraceFile::open(commandLine.traceFile.toStdString(), error);
        if (!traceFile) {
            std::fprintf(stderr, "orvandel: cannot write the bus trace to %s\n", error.c_str());
            return kUsageExitStatus;
        }
        // The sink is added before the bus is installed, so the trace can take the driver calls of
        // the whole run.
        gpib::trace::addSink(std::move(traceFile));
    }

    QApplication application(argc, argv);
    nameApplication();
    QApplication::setWindowIcon(ui::programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("orvandel"));
    ui::applyProgramFont();
    orvandel::installOperatorPrompt(std::make_shared<ui::QtOperatorPrompt>());
    // The bus, and the simulated load's sweep, are made, used and let go on the bus thread.
    session::BusOwner& owner = session::BusOwner::instance();
    std::unique_ptr<LoadSweep> sweep;
    owner.perform([&commandLine, &sweep] {
        const std::shared_ptr<simulator::SimulatedBus> simulated =
            installBus(commandLine).simulated;
        // Only a simulated bus yields a non-null `simulated`. A period of 0, the default, means a
        // steady load and no sweep.
        if (simulated && commandLine.loadSweepSeconds > 0) {
            sweep = std::make_unique<LoadSweep>(simulated, commandLine.loadSweepSeconds);
        }
    });
    // The same release serves the early --remote failure and the normal end. The sweep is
    // destroyed before the backend is removed, inside the callback given to shutDown.
    const auto letGoOfTheBus = [&owner, &sweep] {
        owner.shutDown([&sweep] {
            sweep.reset();
            gpib::installBackend(nullptr);
        });
    };

    int status = 0;
    {
        Interface window;
        InstrumentWindows::instance().enter(&window);
        if (commandLine.remotePort) {
            QString problem;
            if (!window.viewMenu()->listenRemote(*commandLine.remotePort, problem)) {
                std::fprintf(stderr, "orvandel: --remote: cannot listen on %s\n",
                             qPrintable(problem));
                // The bus was already installed above, so it is let go before this early return.
                letGoOfTheBus();
                return kUsageExitStatus;
            }
        }
        window.show();
        // The instrument windows of the last run come back beside it, unconnected.
        InstrumentWindows::instance().setKeeping(true);
        InstrumentWindows::instance().restore(window);
        status = QApplication::exec();
    }
    letGoOfTheBus(); // no thread left behind
    // Output log rows still on their way to a slow disk are written, or said to be lost.
    for (const QString& lost : SampleLog::finishAll(
             kLogFinishingMs, QStringLiteral("the disk did not take them within %1 s")
                                  .arg(kLogFinishingMs / 1000))) {
        std::fprintf(stderr, "orvandel: %s\n", qPrintable(lost));
    }
    return status;
}
