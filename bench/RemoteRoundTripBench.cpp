// The round trip of "VOUT?" from a script on this machine through the remote endpoint to the
// simulated supply and back, against a plain loopback TCP echo of the same line in the same
// run: what the endpoint, the bus owner and the instrument add to the network's own cost.
// Prints the medians and their ratio; exits 1 beyond the goal of 2 times the echo.
#include "bench/Median.h"
#include "instrument/gpib/DriverLayer.h"
#include "remote/RemoteServer.h"
#include "session/Sessions.h"
#include "simulator/SimulatedBus.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRoundTrips = 3000;
using Clock = std::chrono::steady_clock;

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Sends the line and waits for one line back, `count` times; the microseconds of each.
std::vector<double> roundTrips(int fd, int count) {
    std::vector<double> micros;
    const std::string line = "VOUT?\n";
    char buffer[256];
    for (int i = 0; i < count; ++i) {
        const auto started = Clock::now();
        if (send(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
            break;
        }
        std::string got;
        while (got.find('\n') == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return micros;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    return micros;
}

// A plain echo server on a loopback port, one client, in a thread of its own.
class EchoServer {
public:
    EchoServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int client = accept(listener_, nullptr, nullptr);
            const int one = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buffer[256];
            for (ssize_t n; (n = recv(client, buffer, sizeof buffer, 0)) > 0;) {
                send(client, buffer, static_cast<std::size_t>(n), 0);
            }
            close(client);
        });
    }
    ~EchoServer() {
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    auto bus = std::make_shared<simulator::SimulatedBus>();
    bus->keepTranscript(false);
    session::BusOwner& owner = session::BusOwner::instance();
    owner.perform([bus] { gpib::installBackend(bus); });
    session::Sessions& sessions = session::Sessions::instance();
    const std::shared_ptr<session::Session> supply = sessions.open("Orvandel");
    sessions.connect(supply, 2);

    RemoteServer endpoint;
    endpoint.setSession(supply);
    QString problem;
    if (!endpoint.listen(0, problem)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(problem));
        return 1;
    }
    // Several runs side by side, each the echo then the endpoint: the spread shows the noise.
    constexpr int kRuns = 5;
    std::vector<double> ratios;
    for (int run = 0; run < kRuns; ++run) {
        double echo = 0;
        {
            EchoServer server;
            const int fd = connectTo(server.port());
            roundTrips(fd, 200); // warm up
            echo = median(roundTrips(fd, kRoundTrips));
            close(fd);
        }
        double remote = 0;
        std::thread script([&] {
            const int fd = connectTo(endpoint.port());
            roundTrips(fd, 200);
            remote = median(roundTrips(fd, kRoundTrips));
            close(fd);
            QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        QCoreApplication::exec(); // the panel's event loop serves the endpoint
        script.join();
        ratios.push_back(remote / echo);
        std::printf("run %d: VOUT? round trip, median of %d: through the remote endpoint %.1f us, "
                    "plain loopback echo %.1f us: %.2f times\n",
                    run + 1, kRoundTrips, remote, echo, remote / echo);
    }
    endpoint.stop();
    sessions.close(supply);
    owner.shutDown([] { gpib::installBackend(nullptr); });
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio over %d runs: %.2f to %.2f, median %.2f (goal: at most 2)\n", kRuns,
                ratios.front(), ratios.back(), ratios[ratios.size() / 2]);
    return ratios[ratios.size() / 2] <= 2.0 ? 0 : 1;
}
