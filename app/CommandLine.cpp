/*
 * Turns the program's arguments into either a CommandLine or a CommandLineExit that carries text
 * and an exit status. parseCommandLine declares the options on a QCommandLineParser and answers
 * --help and --version before any other check. It then refuses stray arguments, repeated options
 * and combinations that do not fit. After that it parses the adapter text, the load period, the
 * remote port and the simulated addresses in turn. The first problem found ends the parse, and
 * every refusal goes through usageError, which gives one line of text and status 2.
 */
#include "app/CommandLine.h"

#include "bus/BusChoice.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Every refusal reads "orvandel: <reason> (see --help)" and carries kUsageExitStatus, so main
// sends it to standard error.
CommandLineExit usageError(const QString& reason) {
    return {kUsageExitStatus, QStringLiteral("orvandel: %1 (see --help)\n").arg(reason)};
}

} // namespace

std::variant<CommandLine, CommandLineExit> parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Control panel for a programmable DC power supply on a GPIB bus."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Use the built-in simulated power supply instead of a GPIB board."));
    const QCommandLineOption address(
        QStringLiteral("address"),
        QStringLiteral("Primary address (0 to 30) the simulated supply listens at; default 2. "
                       "Several, separated by commas (2,5,7), put an independent supply at "
                       "each. Only with --simulate."),
        QStringLiteral("N[,N...]"), QStringLiteral("2"));
    const QCommandLineOption library(
        QStringLiteral("gpib-library"),
        QStringLiteral("Load exactly this GPIB driver library file instead of looking for the "
                       "usual ones."),
        QStringLiteral("PATH"));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Write every driver call to FILE as it happens, one line each; - writes "
                       "to standard error."),
        QStringLiteral("FILE"));
    const QCommandLineOption adapter(
        QStringLiteral("adapter"),
        QStringLiteral("Reach the instrument through a USB or Ethernet GPIB controller that "
                       "speaks the \"++\" protocol: tcp://HOST[:PORT] (port 1234 by default) "
                       "or serial:DEVICE[@BAUD] (115200 baud by default); or through a VXI-11 "
                       "LAN/GPIB gateway: vxi11://HOST[:PORT][/INTERFACE] (portmapper port 111, "
                       "interface gpib0 by default); or through a TANGO control system whose "
                       "devices serve the supplies: tango://HOST[:PORT] (its database, port 10000 "
                       "by default) or tango://HOST:PORT/DOMAIN/FAMILY/MEMBER#dbase=no (a server "
                       "without a database)."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption load(
        QStringLiteral("simulate-load"),
        QStringLiteral("Let the simulated supply's load swing between 2 and 20 ohm and back "
                       "every SECONDS (1 to 86400), to watch in the Output Monitor. Only with "
                       "--simulate."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption remote(
        QStringLiteral("remote"),
        QStringLiteral("Let scripts on this machine share the instrument through a line-based "
                       "socket on PORT (1 to 65535; 5025 is usual) of 127.0.0.1 and ::1, from "
                       "the start; View > Remote Control switches it too."),
        QStringLiteral("PORT"));
    parser.addOptions({simulate, address, library, trace, adapter, load, remote});

    // parse, unlike process, neither prints nor exits, so the error comes back as a value that the
    // caller writes.
    if (!parser.parse(arguments)) {
        return usageError(parser.errorText());
    }
    // This test comes before the combination checks, so --help is answered even beside options
    // that would be refused. Status 0 sends the text to standard output.
    if (parser.isSet(help)) {
        return CommandLineExit{0, parser.helpText()};
    }
    if (parser.isSet(version)) {
        return CommandLineExit{
            0, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                             QCoreApplication::applicationVersion())};
    }
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    }
    // values() counts every occurrence, so "--trace a --trace b" is refused rather than letting
    // one of them win. --simulate is left out because a flag given twice asks for the same thing.
    for (const QCommandLineOption* single :
         {&address, &library, &trace, &adapter, &load, &remote}) {
        if (parser.values(*single).size() > 1) {
            return usageError(
                QStringLiteral("--%1 is given more than once").arg(single->names().constFirst()));
        }
    }

    CommandLine result;
    result.simulate = parser.isSet(simulate);
    result.gpibLibrary = parser.value(library);
    result.traceFile = parser.value(trace);
    // "--trace=" is set but empty. Empty already means "no trace" in CommandLine, so it has to be
    // refused here instead of being quietly ignored.
    if (parser.isSet(trace) && result.traceFile.isEmpty()) {
        return usageError(QStringLiteral("--trace needs a file name, or - for standard error"));
    }
    // This is tested with isSet and not with the value, because the value always holds at least
    // the default "2".
    if (parser.isSet(address) && !result.simulate) {
        return usageError(QStringLiteral("--address applies only to the simulated supply "
                                         "(--simulate); a real instrument's address is chosen "
                                         "in the window"));
    }
    if (result.simulate && parser.isSet(library)) {
        return usageError(QStringLiteral("--simulate and --gpib-library cannot be combined"));
    }
    if (parser.isSet(adapter)) {
        if (result.simulate || parser.isSet(library)) {
            return usageError(
                QStringLiteral("--adapter cannot be combined with --simulate or --gpib-library"));
        }
        const std::string text = parser.value(adapter).toStdString();
        // The text decides which parser runs. The result lands in exactly one of controlSystem or
        // adapter, and namedOnTheCommandLine relies on that.
        if (bus::isControlSystemText(text)) {
            const auto system = bus::parseControlSystem(text);
            if (const auto* wrong = std::get_if<bus::ControlSystemError>(&system)) {
                return usageError(QStringLiteral("--adapter: %1; use %2")
                                      .arg(QString::fromStdString(wrong->reason),
                                           QString::fromLatin1(bus::kControlSystemForms)));
            }
            result.controlSystem = std::get<bus::ControlSystem>(system);
        } else {
            const auto parsed = gpib::transport::parseAdapterAddress(text);
            if (const auto* wrong = std::get_if<gpib::transport::AdapterAddressError>(&parsed)) {
                return usageError(QStringLiteral("--adapter: %1; use %2")
                                      .arg(QString::fromStdString(wrong->reason),
                                           QString::fromLatin1(gpib::transport::kAdapterForms)));
            }
            result.adapter = std::get<gpib::transport::AdapterAddress>(parsed);
        }
    }
    if (parser.isSet(load)) {
        bool number = false;
        // The number is converted before the --simulate check, but it is only kept when both
        // checks pass.
        result.loadSweepSeconds = parser.value(load).toDouble(&number);
        if (!result.simulate) {
            return usageError(QStringLiteral("--simulate-load applies only with --simulate"));
        }
        // The range test is written as a negation, so any value for which both comparisons are
        // false is refused too. Example: "0.5" converts but fails >= 1, and "90000" fails <=
        // 86400.
        if (!number || !(result.loadSweepSeconds >= 1 && result.loadSweepSeconds <= 86400)) {
            return usageError(QStringLiteral("--simulate-load takes a number of seconds from 1 "
                                             "to 86400"));
        }
    }
    if (parser.isSet(remote)) {
        bool number = false;
        const int port = parser.value(remote).toInt(&number);
        // toInt fails on "abc" or "80x". "0" converts but is below 1.
        if (!number || port < 1 || port > 65535) {
            return usageError(QStringLiteral("--remote takes a port number from 1 to 65535"));
        }
        result.remotePort = static_cast<quint16>(port);
    }
    // This runs even without --simulate, on the default "2", so it normally succeeds. Following
    // the option's help, "2,5,7" gives a supply at 2 plus independent ones at 5 and 7, and a
    // repeated or out-of-range item fails.
    const auto supplies = bus::parseAddressList(parser.value(address).toStdString());
    if (!supplies) {
        return usageError(QStringLiteral("--address takes a whole number from 0 to 30, or "
                                         "several separated by commas, each once"));
    }
    result.simulatedAddress = supplies->address;
    result.moreSimulatedAddresses = supplies->others;
    return result;
}
