// Serves the simulated power supply through an emulated "++" GPIB controller on a TCP port,
// so that `orvandel --adapter tcp://...` can be tried without hardware.
#include "orvandel/Version.h"
#include "simulator/EmulatedControllerServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvandel-controller-emulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANDEL_VERSION_TEXT));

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
        QStringLiteral("Primary address (0 to 30) of the simulated supply; default 2."),
        QStringLiteral("N"), QStringLiteral("2"));
    parser.addOptions({port, listen, address});
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "orvandel-controller-emulator: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    bool portOk = false;
    bool addressOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    const int supplyAddress = parser.value(address).toInt(&addressOk);
    const QHostAddress host(parser.value(listen));
    if (!portOk || portNumber < 1 || portNumber > 65535 || !addressOk || supplyAddress < 0 ||
        supplyAddress > 30 || host.isNull()) {
        std::fprintf(stderr, "orvandel-controller-emulator: --port takes 1 to 65535, --address "
                             "0 to 30, --listen an IP address\n");
        return 2;
    }

    simulator::EmulatedControllerServer server(supplyAddress);
    QString problem;
    if (!server.listen(host, static_cast<quint16>(portNumber), problem)) {
        std::fprintf(stderr, "orvandel-controller-emulator: cannot listen on %s:%u: %s\n",
                     qPrintable(host.toString()), portNumber, qPrintable(problem));
        return 1;
    }
    std::fprintf(stderr,
                 "orvandel-controller-emulator: the simulated supply at address %d answers "
                 "through tcp://%s:%u\n",
                 supplyAddress, qPrintable(host.toString()), portNumber);
    return QCoreApplication::exec();
}
