#pragma once

#include "simulator/EmulatedControllerServer.h"
#include "simulator/ServerThread.h"

#include <QThread>

#include <cstddef>
#include <string>
#include <vector>

namespace simulator {

// The emulated "++" controller on a loopback TCP port, served from a thread of its own so
// that a client in this thread can make blocking calls (tests, benchmarks).
class EmulatedControllerThread : public ServerThread<EmulatedControllerServer> {
public:
    // One simulated supply at each address.
    explicit EmulatedControllerThread(const std::vector<int>& supplyAddresses = {2})
        : ServerThread(supplyAddresses) {
        run([this] {
            QString problem;
            listening_ = server().listen(QHostAddress::LocalHost, 0, problem);
            server().bus().keepTranscript(true);
            server().recordWire(true);
        });
    }

    bool listening() const { return listening_; }

    int port() {
        int port = 0;
        run([&] { port = server().port(); });
        return port;
    }
    std::string received() {
        std::string bytes;
        run([&] { bytes = server().received(); });
        return bytes;
    }
    // What arrived after the first `from` bytes, once it equals `expected` or 2 s have passed:
    // the backend does not wait for the controller to take a command that has no answer.
    std::string receivedAfter(std::size_t from, const std::string& expected) {
        std::string tail;
        for (int i = 0; i < 200; ++i) {
            const std::string all = received();
            tail = all.size() > from ? all.substr(from) : std::string();
            if (tail == expected) {
                break;
            }
            QThread::msleep(10);
        }
        return tail;
    }
    void clearWire() {
        run([this] { server().clearWire(); });
    }
    void setReplyDelay(std::chrono::microseconds delay) {
        run([this, delay] { server().setReplyDelay(delay); });
    }

private:
    bool listening_ = false;
};

} // namespace simulator
