#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QEventLoop;
class QThread;

// A thread of our own that runs a Qt event loop: started at construction, ended by its own
// last work and joined, so that ThreadSanitizer sees its start and its end (Qt's own thread
// class ends under locks it cannot see).
namespace threads {

class LoopThread {
public:
    // Returns once the thread turns its loop.
    explicit LoopThread(const char* name);
    // Ends the loop (if still running) and joins the thread.
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    // The thread as Qt knows it: objects move to it, work is posted to it.
    QThread* thread() const { return thread_; }
    bool isCurrent() const;
    // Still turning its loop (not yet ended by stop()).
    bool isRunning() const;
    // Runs `last` on the thread, ends its loop there and waits until it has ended.
    void stop(const std::function<void()>& last = {});

private:
    void run(const char* name);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QThread* thread_ = nullptr;
    QEventLoop* loop_ = nullptr; // the thread's own; used there only
    bool running_ = false;
    std::thread native_;
};

} // namespace threads
