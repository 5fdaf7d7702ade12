#pragma once

#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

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
    // The work and its end are handed over under a std::mutex made before the thread started,
    // so that ThreadSanitizer sees what crosses the threads (Qt's queue synchronises where it
    // cannot look); the queued call only wakes the server's thread.
    template <typename Work> void run(Work work) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            handed_ = std::move(work);
            done_ = false;
        }
        QMetaObject::invokeMethod(
            server_, [this] { runHanded(); }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return done_; });
    }
    Server& server() { return *server_; } // only inside run()

private:
    void runHanded() {
        std::function<void()> mine;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            mine = std::move(handed_);
        }
        mine();
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        ended_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::function<void()> handed_;
    bool done_ = false;
    QThread thread_;
    Server* server_;
};

} // namespace simulator
