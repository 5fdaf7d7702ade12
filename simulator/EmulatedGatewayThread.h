#pragma once

#include "simulator/EmulatedGatewayServer.h"
#include "simulator/ServerThread.h"

#include <string>
#include <vector>

namespace simulator {

// The emulated VXI-11 gateway on loopback ports, served from a thread of its own; it keeps
// the procedures it served.
class EmulatedGatewayThread : public ServerThread<EmulatedGatewayServer> {
public:
    explicit EmulatedGatewayThread(quint16 portmapperPort = 0,
                                   const std::vector<int>& supplyAddresses = {2})
        : ServerThread(supplyAddresses) {
        run([this, portmapperPort] {
            QString problem;
            listening_ = server().listen(QHostAddress::LocalHost, portmapperPort, problem);
            server().gateway().record(true);
            server().bus().keepTranscript(true);
        });
    }
    bool listening() const { return listening_; }
    int portmapperPort() {
        int port = 0;
        run([&] { port = server().portmapperPort(); });
        return port;
    }
    std::size_t openLinks() {
        std::size_t links = 0;
        run([&] { links = server().gateway().openLinks(); });
        return links;
    }
    std::vector<std::string> served() {
        std::vector<std::string> lines;
        run([&] { lines = server().gateway().served(); });
        return lines;
    }

private:
    bool listening_ = false;
};

} // namespace simulator
