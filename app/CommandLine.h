#pragma once

#include "bus/ControlSystem.h"
#include "instrument/gpib/transport/AdapterAddress.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

// What the program was asked for on its command line.
struct CommandLine {
    bool simulate = false;
    int simulatedAddress = 2;
    std::vector<int> moreSimulatedAddresses; // one more independent supply at each
    QString gpibLibrary;                     // empty: look for the usual driver libraries
    QString traceFile;                       // empty: no trace file; "-": standard error
    std::optional<gpib::transport::AdapterAddress> adapter; // a "++" GPIB controller
    std::optional<bus::ControlSystem> controlSystem;        // a TANGO control system
    double loadSweepSeconds = 0;       // the simulated load's swing period; 0: a steady load
    std::optional<quint16> remotePort; // the loopback endpoint for scripts, from the start
};

// The command line asked only for text (--help, --version), or was not understood: what to
// print, where, and the exit status.
struct CommandLineExit {
    int status = 0;
    QString text;
};

inline constexpr int kUsageExitStatus = 2;

// Checks the whole command line (the program's name first); needs no display. A usage error
// is one line for standard error and status 2.
std::variant<CommandLine, CommandLineExit> parseCommandLine(const QStringList& arguments);
