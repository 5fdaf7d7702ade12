#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

std::optional<CommandLine> parseCommandLine(const QCoreApplication& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Control panel for a programmable DC power supply on a GPIB bus."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Use the built-in simulated power supply instead of a GPIB board."));
    const QCommandLineOption address(
        QStringLiteral("address"),
        QStringLiteral("Primary address (0 to 30) the simulated supply listens at; default 2."),
        QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption library(
        QStringLiteral("gpib-library"),
        QStringLiteral("Load this GPIB driver library instead of looking for the usual ones."),
        QStringLiteral("PATH"));
    parser.addOptions({simulate, address, library});
    parser.process(application);

    CommandLine result;
    result.simulate = parser.isSet(simulate);
    result.gpibLibrary = parser.value(library);
    bool ok = false;
    result.simulatedAddress = parser.value(address).toInt(&ok);
    if (!ok || result.simulatedAddress < 0 || result.simulatedAddress > 30) {
        std::fprintf(stderr, "orvandel: --address takes a whole number from 0 to 30\n");
        return std::nullopt;
    }
    return result;
}
