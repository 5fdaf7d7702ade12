#pragma once

#include <chrono>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace session {

// A mutex whose waiter keeps trying for a few microseconds before it goes to sleep. The bus
// owner's lock is held for a moment at a time, mostly by the bus thread handing an outcome
// back while the caller that gets it already asks again; a plain mutex puts that caller to
// sleep, and its wake-up (through the host on a virtual machine) costs many times the hold.
class BriefMutex {
public:
    void lock() {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + kTryFor;
        for (unsigned tries = 1;; ++tries) {
            if (mutex_.try_lock()) {
                return;
            }
            pause();
            if (tries % 16 == 0 && Clock::now() >= deadline) {
                break;
            }
        }
        mutex_.lock();
    }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    static constexpr auto kTryFor = std::chrono::microseconds(5);
    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    std::mutex mutex_;
};

} // namespace session
