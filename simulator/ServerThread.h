#pragma once

#include <QThread>

namespace simulator {

// An emulated far end served from a thread of its own, so that a client in this thread can
// make blocking calls (tests, benchmarks). `Server` is a QObject made and deleted there.
template <typename Server> class ServerThread {
public:
    template <typename... Arguments> explicit ServerThread(Arguments... arguments) {
        server_ = new Server(arguments...);
        server_->moveToThread(&thread_);
        thread_.start();
    }
    ~ServerThread() {
        run([this] { delete server_; });
        thread_.quit();
        thread_.wait();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Runs `work` in the server's thread and waits for it.
    template <typename Work> void run(Work work) {
        QMetaObject::invokeMethod(server_, work, Qt::BlockingQueuedConnection);
    }
    Server& server() { return *server_; } // only inside run()

private:
    QThread thread_;
    Server* server_;
};

} // namespace simulator
