/*
 * Runs a Qt event loop on a std::thread. The constructor starts the thread and waits until run()
 * has made it known to Qt and published thread_, loop_ and running_ under mutex_. stop() posts a
 * last job to the loop that clears running_ and quits it, waits for that job, then joins the
 * thread. running_ stays true from the loop's start until that job runs.
 */
#include "threads/LoopThread.h"

#include "threads/Handover.h"

#include <QEventLoop>
#include <QThread>

namespace threads {

// name is only read by adoptThisThread, which runs before running_ is set, so name only has to
// outlive this constructor.
LoopThread::LoopThread(const char* name) {
    native_ = std::thread([this, name] { run(name); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_; });
}

LoopThread::~LoopThread() { stop(); }

void LoopThread::run(const char* name) {
    QThread* self = adoptThisThread(name); // known to Qt for as long as it runs
    QEventLoop loop;
    {
        const std::lock_guard lock(mutex_);
        thread_ = self;
        loop_ = &loop;
        running_ = true;
    }
    changed_.notify_all();
    loop.exec();
    // After exec returns, forgetThread drops any work still posted to this thread. loop_ is
    // cleared because the local loop is about to be destroyed.
    forgetThread(self);
    const std::lock_guard lock(mutex_);
    loop_ = nullptr;
}

bool LoopThread::isCurrent() const { return QThread::currentThread() == thread(); }

bool LoopThread::isRunning() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

void LoopThread::stop(const std::function<void()>& last) {
    {
        std::unique_lock lock(mutex_);
        if (!running_) {
            lock.unlock();
            // Joining from the thread itself would throw, so the join is skipped there.
            if (native_.joinable() && native_.get_id() != std::this_thread::get_id()) {
                native_.join();
            }
            return;
        }
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    // The job captures stop's locals by reference; they stay alive because stop waits until done
    // is set.
    post(thread_, [&] {
        if (last) {
            last();
        }
        {
            const std::lock_guard lock(mutex_);
            running_ = false;
            loop_->quit();
        }
        const std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    {
        std::unique_lock lock(doneMutex);
        doneChanged.wait(lock, [&done] { return done; });
    }
    native_.join();
}

} // namespace threads
