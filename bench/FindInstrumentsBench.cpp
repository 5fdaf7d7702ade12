// The whole search of the Find Instruments window (addresses 1 to 30, one background request
// of the bus owner each) with two devices on the bus, at 2 and 17:
//  - on the emulated "++" controller over loopback TCP (bound 5 s),
//  - on the emulated VXI-11 gateway over loopback TCP (bound 5 s),
//  - on the simulated bus (bound 0.5 s).
// Each is run 5 times on a fresh backend (the first search also opens the connection);
// prints the median and the slowest, and exits 1 when a median is beyond its bound or a
// search did not find exactly the two devices.
#include "Median.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/plusplus/ControllerConnection.h"
#include "instrument/gpib/vxi11/Vxi11Backend.h"
#include "session/BusOwner.h"
#include "simulator/EmulatedControllerThread.h"
#include "simulator/EmulatedGatewayThread.h"
#include "simulator/SimulatedBus.h"
#include "ui/bus/FindInstrumentsWindow.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

const std::vector<int> kDevices = {2, 17};

// Seconds for each of `runs` searches through the window, each on a backend `install` makes.
// A backend is made and let go on the bus thread, where its connection lives.
std::vector<double> timeSearches(const std::function<void()>& install, bool& allFound,
                                 int runs = 5) {
    session::BusOwner& owner = session::BusOwner::instance();
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        owner.perform(install);
        FindInstrumentsWindow window({});
        const auto started = std::chrono::steady_clock::now();
        window.cmdSearch_Click();
        while (window.isSearching()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        allFound = allFound && window.foundAddresses() == kDevices;
        owner.perform([] { gpib::installBackend(nullptr); });
    }
    return seconds;
}

bool report(const char* bus, const std::vector<double>& seconds, double bound, bool found) {
    const double middle = median(seconds);
    const double slowest = *std::max_element(seconds.begin(), seconds.end());
    std::printf("%-28s median %.3f s, slowest %.3f s (bound %.1f s)%s\n", bus, middle, slowest,
                bound, found ? "" : "  WRONG DEVICES FOUND");
    return found && middle < bound;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    bool ok = true;

    simulator::EmulatedControllerThread controller(kDevices);
    bool found = controller.listening();
    const auto controllerRuns = timeSearches(
        [&] {
            gpib::installBackend(gpib::plusplus::controllerBackend(
                gpib::transport::TcpAddress{"127.0.0.1", controller.port()}));
        },
        found);
    ok = report("emulated \"++\" controller:", controllerRuns, 5.0, found) && ok;

    simulator::EmulatedGatewayThread gateway(0, kDevices);
    found = gateway.listening();
    const auto gatewayRuns = timeSearches(
        [&] {
            gpib::installBackend(std::make_shared<gpib::vxi11::Vxi11Backend>(
                gpib::transport::Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"},
                gpib::vxi11::Vxi11Backend::Options{}));
        },
        found);
    ok = report("emulated VXI-11 gateway:", gatewayRuns, 5.0, found) && ok;

    found = true;
    const auto simulatedRuns = timeSearches(
        [] { gpib::installBackend(std::make_shared<simulator::SimulatedBus>(kDevices)); }, found);
    ok = report("simulated bus:", simulatedRuns, 0.5, found) && ok;
    return ok ? 0 : 1;
}
