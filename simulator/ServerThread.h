#pragma once

#include "threads/Handover.h"
#include "threads/LoopThread.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace simulator {

// An emulated far end served from a thread of its own, so that a client in this thread can
// make blocking calls (tests, benchmarks). `Server` is a QObject made and deleted there.
template <typename Server> class ServerThread {
public:
    template <typename... Arguments> explicit ServerThread(Arguments... arguments) {
        run([&] { server_ = new Server(arguments...); });
    }
    ~ServerThread() {
        thread_.stop([this] { delete server_; });
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Runs `work` in the server's thread and waits for it.
    template <typename Work> void run(Work work) {
        bool done = false;
        threads::post(thread_.thread(), [this, &work, &done] {
            work();
            const std::lock_guard<std::mutex> lock(mutex_);
            done = true;
            ended_.notify_one();
        });
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [&done] { return done; });
    }
    Server& server() { return *server_; } // only inside run()

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    threads::LoopThread thread_{"far end"};
    Server* server_ = nullptr;
};

} // namespace simulator
