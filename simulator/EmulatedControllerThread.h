#pragma once

#include "simulator/EmulatedControllerServer.h"

#include <QThread>

#include <cstddef>
#include <string>

namespace simulator {

// The emulated "++" controller on a loopback TCP port, served from a thread of its own so
// that a client in this thread can make blocking calls (tests, benchmarks).
class EmulatedControllerThread {
public:
    EmulatedControllerThread() {
        server_ = new EmulatedControllerServer();
        server_->moveToThread(&thread_);
        thread_.start();
        run([this] {
            QString problem;
            listening_ = server_->listen(QHostAddress::LocalHost, 0, problem);
            server_->bus().keepTranscript(true);
            server_->recordWire(true);
        });
    }
    ~EmulatedControllerThread() {
        run([this] { delete server_; });
        thread_.quit();
        thread_.wait();
    }
    EmulatedControllerThread(const EmulatedControllerThread&) = delete;
    EmulatedControllerThread& operator=(const EmulatedControllerThread&) = delete;

    bool listening() const { return listening_; }

    // Runs `work` in the emulator's thread and waits for it.
    template <typename Work> void run(Work work) {
        QMetaObject::invokeMethod(server_, work, Qt::BlockingQueuedConnection);
    }
    int port() {
        int port = 0;
        run([&] { port = server_->port(); });
        return port;
    }
    std::string received() {
        std::string bytes;
        run([&] { bytes = server_->received(); });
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
        run([this] { server_->clearWire(); });
    }
    EmulatedControllerServer& server() { return *server_; } // only inside run()

private:
    QThread thread_;
    EmulatedControllerServer* server_;
    bool listening_ = false;
};

} // namespace simulator
