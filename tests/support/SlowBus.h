#pragma once

#include "instrument/gpib/Backend.h"
#include "instrument/gpib/GpibCodes.h"
#include "simulator/SimulatedBus.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// The simulated bus behind a backend that can fall silent: a silenced read waits the given
// time and then times out, as a read from a switched-off instrument does. It notes every write
// and read in order and the threads the calls came from; both may be looked at while calls run.
class SlowBus final : public gpib::Backend {
public:
    SlowBus() : inner_(std::make_shared<simulator::SimulatedBus>()) {}

    // The next `count` reads wait `wait`, then fail with a time-out.
    void silenceReads(std::chrono::milliseconds wait, int count = 1) {
        const std::lock_guard lock(mutex_);
        silentWait_ = wait;
        silentReads_ = count;
    }
    // Every write ("W VOUT? ") and read ("R 12.000\r\n", "R timed out") so far.
    std::vector<std::string> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    void clearEvents() {
        const std::lock_guard lock(mutex_);
        events_.clear();
    }
    std::set<std::thread::id> callingThreads() const {
        const std::lock_guard lock(mutex_);
        return threads_;
    }
    // Whether a call is in progress now.
    bool inCall() const { return inCall_; }
    simulator::SimulatedBus& inner() { return *inner_; }

    int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) override {
        note();
        return inner_->ibdev(board, pad, sad, tmo, eot, eos);
    }
    int ibclr(int ud) override {
        note();
        return inner_->ibclr(ud);
    }
    int ibonl(int ud, int v) override {
        note();
        return inner_->ibonl(ud, v);
    }
    int ibwrt(int ud, const char* bytes, long count) override {
        note("W " + std::string(bytes, static_cast<std::size_t>(count)));
        return inner_->ibwrt(ud, bytes, count);
    }
    int ibrd(int ud, char* buffer, long count) override {
        std::chrono::milliseconds wait{};
        {
            const std::lock_guard lock(mutex_);
            threads_.insert(std::this_thread::get_id());
            if (silentReads_ > 0) {
                --silentReads_;
                wait = silentWait_;
            }
        }
        if (wait.count() > 0) {
            inCall_ = true;
            std::this_thread::sleep_for(wait);
            inCall_ = false;
            note("R timed out");
            timedOut_ = true;
            return gpib::kERR | gpib::kTIMO;
        }
        note();
        const int status = inner_->ibrd(ud, buffer, count);
        note("R " + std::string(buffer, static_cast<std::size_t>(inner_->threadCount())));
        return status;
    }
    int threadStatus() override {
        return timedOut_ ? gpib::kERR | gpib::kTIMO : inner_->threadStatus();
    }
    int threadError() override { return timedOut_ ? gpib::kEABO : inner_->threadError(); }
    long threadCount() override { return timedOut_ ? 0 : inner_->threadCount(); }

private:
    void note(std::string event = {}) {
        timedOut_ = false;
        const std::lock_guard lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        if (!event.empty()) {
            events_.push_back(std::move(event));
        }
    }

    std::shared_ptr<simulator::SimulatedBus> inner_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::set<std::thread::id> threads_;
    std::chrono::milliseconds silentWait_{};
    int silentReads_ = 0;
    std::atomic<bool> inCall_{false};
    bool timedOut_ = false; // of the calling thread's last read (the bus thread's)
};

} // namespace testing_support
