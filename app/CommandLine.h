#pragma once

#include <QString>

#include <optional>

class QCoreApplication;

// What the program was asked for on its command line.
struct CommandLine {
    bool simulate = false;
    int simulatedAddress = 2;
    QString gpibLibrary; // empty: look for the usual driver libraries
};

// Parses the arguments; --help and --version print and end the program as usual. A bad
// argument prints the reason and gives nothing.
std::optional<CommandLine> parseCommandLine(const QCoreApplication& application);
