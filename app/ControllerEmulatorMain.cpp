// Serves the simulated power supply through an emulated "++" GPIB controller on a TCP port,
// and on request through an emulated VXI-11 LAN/GPIB gateway, so that `orvandel --adapter
// tcp://...` and `--adapter vxi11://...` can be tried without hardware.
#include "orvandel/Version.h"
#include "simulator/EmulatedControllerServer.h"
#include "simulator/EmulatedGatewayServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvandel-controller-emulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANDEL_VERSION_TEXT));

    // The options are parsed here rather than through process, so an error prints with the
    // program's prefix and exits with status 2.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the simulated power supply through an emulated \"++\" GPIB controller on TCP."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port to listen on; default 1234."),
                                  QStringLiteral("PORT"), QStringLiteral("1234"));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address to listen on; default 127.0.0.1 (this machine only). Give "
                       "0.0.0.0 to serve the network."),
        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption address(
        QStringLiteral("address"),
        QStringLiteral("Primary address (0 to 30) of the simulated supply; default 2. Several, "
                       "separated by commas (2,5,7), put a supply at each."),
        QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption vxi11(
        QStringLiteral("vxi11-port"),
        QStringLiteral("Also serve a simulated supply through an emulated VXI-11 LAN/GPIB "
                       "gateway whose portmapper listens on PORT (111 is the one VISA and lxi "
                       "clients ask, which needs root); devices gpib0,N and inst0."),
        QStringLiteral("PORT"));
    parser.addOptions({port, listen, address, vxi11});
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "orvandel-controller-emulator: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // showHelp and showVersion print their text and end the process, so neither returns to the
        // checks below.
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    bool portOk = false;
    bool addressOk = false;
    bool gatewayOk = !parser.isSet(vxi11);
    const uint gatewayPort = parser.value(vxi11).toUInt(&gatewayOk);
    // Without --vxi11-port the empty value does not convert, so the gateway counts as fine because
    // the option is unset. With the option, the port must convert and lie in 1..65535.
    gatewayOk = !parser.isSet(vxi11) || (gatewayOk && gatewayPort >= 1 && gatewayPort <= 65535);
    const uint portNumber = parser.value(port).toUInt(&portOk);
    std::vector<int> supplyAddresses;
    // addressOk starts true and can only turn false. Examples: "2, 5" passes once each item is
    // trimmed; "2,,5" fails on the empty item; "2,5,2" fails on the repeat; "31" fails the range.
    addressOk = true;
    for (const QString& item : parser.value(address).split(QLatin1Char(','))) {
        bool whole = false;
        const int value = item.trimmed().toInt(&whole);
        const bool repeated = std::find(supplyAddresses.begin(), supplyAddresses.end(), value) !=
                              supplyAddresses.end();
        addressOk = addressOk && whole && value >= 0 && value <= 30 && !repeated;
        // Each item is recorded even when it is invalid, so a later repeat is still detected. The
        // list is only used when every item passed.
        supplyAddresses.push_back(value);
    }
    // QHostAddress does not resolve names: text such as "localhost" gives a null address and is
    // refused below.
    const QHostAddress host(parser.value(listen));
    // A bad port, address list, host or gateway port all produce the same message and status 2,
    // before anything listens.
    if (!portOk || portNumber < 1 || portNumber > 65535 || !addressOk || host.isNull() ||
        !gatewayOk) {
        std::fprintf(stderr,
                     "orvandel-controller-emulator: --port and --vxi11-port take 1 to "
                     "65535, --address 0 to 30 (or several, each once), --listen an IP address\n");
        return 2;
    }

    // "the simulated supply at address 2", or "the simulated supplies at addresses 2, 5"
    QStringList numbers;
    for (const int value : supplyAddresses) {
        numbers << QString::number(value);
    }
    const QString supplies =
        supplyAddresses.size() == 1
            ? QStringLiteral("the simulated supply at address %1 answers").arg(numbers.front())
            : QStringLiteral("the simulated supplies at addresses %1 answer")
                  .arg(numbers.join(QStringLiteral(", ")));

    simulator::EmulatedControllerServer server(supplyAddresses);
    QString problem;
    // A failure to listen is not a usage error, so it exits with 1 instead of 2.
    if (!server.listen(host, static_cast<quint16>(portNumber), problem)) {
        std::fprintf(stderr, "orvandel-controller-emulator: cannot listen on %s:%u: %s\n",
                     qPrintable(host.toString()), portNumber, qPrintable(problem));
        return 1;
    }
    std::fprintf(stderr, "orvandel-controller-emulator: %s through tcp://%s:%u\n",
                 qPrintable(supplies), qPrintable(host.toString()), portNumber);
    // The gateway object is always made, with the same supply addresses as the "++" server, but it
    // only listens when --vxi11-port is given.
    simulator::EmulatedGatewayServer gateway(supplyAddresses);
    if (parser.isSet(vxi11)) {
        // The gateway listens on the same host as the "++" server.
        if (!gateway.listen(host, static_cast<quint16>(gatewayPort), problem)) {
            std::fprintf(stderr,
                         "orvandel-controller-emulator: cannot serve the VXI-11 gateway "
                         "on %s: %s\n",
                         qPrintable(host.toString()), qPrintable(problem));
            return 1;
        }
        // The core channel's port is printed separately because it is reached through the
        // portmapper and is not the port that was asked for.
        std::fprintf(stderr,
                     "orvandel-controller-emulator: %s through vxi11://%s:%u/gpib0 (core "
                     "channel on port %u)\n",
                     qPrintable(supplies), qPrintable(host.toString()), gatewayPort,
                     gateway.corePort());
    }
    // The event loop serves both servers until the process is ended from outside.
    return QCoreApplication::exec();
}
