#include "instrument/gpib/SharedLibrary.h"
#include "tango/ServerBus.h"

#include "orvandel/Version.h"

#include <tango.h>

#include <QCoreApplication>
#include <QtPlugin>

#include <cstdio>
#include <cstring>

// The "++" controllers and VXI-11 gateways, linked in.
Q_IMPORT_PLUGIN(TransportsPlugin)

namespace {

constexpr const char* kHelp =
    "Usage: orvandel-tango-server INSTANCE [TANGO OPTIONS]\n"
    "TANGO device server for programmable DC power supplies on a GPIB bus: each supply is one\n"
    "device of the class OrvandelSupply.\n"
    "\n"
    "Options:\n"
    "  -h, --help       Displays help on commandline options.\n"
    "  -v, --version    Displays version information (-vLEVEL: TANGO's trace level).\n"
    "\n"
    "TANGO's usual options:\n"
    "  -v[LEVEL]        trace level 1 to 5 on standard output\n"
    "  -nodb            no database: the devices come from -dlist, without properties\n"
    "                   (so they stay in FAULT; use -file= to give them)\n"
    "  -dlist LIST      the devices' names, separated by commas (with -nodb)\n"
    "  -file=FILE       a property file as the database\n"
    "  -ORBendPoint EP  where the server listens, e.g. giop:tcp:127.0.0.1:10000\n"
    "\n"
    "Device properties:\n"
    "  Bus              simulated, library, library:PATH, tcp://HOST[:PORT],\n"
    "                   serial:DEVICE[@BAUD] or vxi11://HOST[:PORT][/INTERFACE]; the same for\n"
    "                   every device of one server\n"
    "  Address          the supply's primary address, 0 to 30\n"
    "  SamplingPeriod   milliseconds between TANGO's polls of State, OutputVoltage,\n"
    "                   OutputCurrent and FaultRegister (100 to 3600000; 1000 by default)\n"
    "  ReconnectPeriod  milliseconds between tries to reach a supply that does not answer\n"
    "                   (1000 to 3600000; 5000 by default)\n";

// --help and --version as every program has them; anything else is TANGO's.
bool answeredAlone(int argc, char* argv[]) {
    if (argc != 2) {
        return false;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kHelp, stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvandel-tango-server %s\n", ORVANDEL_VERSION_TEXT);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (answeredAlone(argc, argv)) {
        return 0;
    }
    gpib::SharedLibrary::limitSystemSearch();
    // The bus owner's objects need a Qt application; its bus thread runs an event loop of its
    // own. TANGO's ORB loop needs this thread (it runs on omniORB's main thread and blocks until
    // the server is told to end), so Qt's loop is not run here.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvandel-tango-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANDEL_VERSION_TEXT));

    // A server shows no boxes: a failure reaches its client in the request's outcome.
    session::BusOwner owner(session::BusOwner::Boxes::None);
    tango_server::ServerBus bus(owner);
    int status = 0;
    try {
        Tango::Util* util = Tango::Util::init(argc, argv);
        util->server_init(false);
        std::printf("Ready to accept request\n");
        std::fflush(stdout);
        util->server_run();
        util->server_cleanup();
    } catch (const CORBA::Exception& failure) {
        Tango::Except::print_exception(failure);
        status = 1;
    }
    bus.shutDown();
    return status;
}
