#pragma once

#include <chrono>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace session {

// Takes `lock`'s mutex, trying for a few microseconds before going to sleep for it. The bus
// owner's lock is held for a moment at a time, mostly by the bus thread handing an outcome
// back while the caller that gets it already asks again; a plain lock puts that caller to
// sleep, and its wake-up (through the host on a virtual machine) costs many times the hold.
inline void lockBriefly(std::unique_lock<std::mutex>& lock) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kTryFor = std::chrono::microseconds(5);
    const Clock::time_point deadline = Clock::now() + kTryFor;
    for (unsigned tries = 1;; ++tries) {
        if (lock.try_lock()) {
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
        if (tries % 16 == 0 && Clock::now() >= deadline) {
            break;
        }
    }
    lock.lock();
}

// `mutex`, taken as lockBriefly() takes it.
inline std::unique_lock<std::mutex> takeBriefly(std::mutex& mutex) {
    std::unique_lock lock(mutex, std::defer_lock);
    lockBriefly(lock);
    return lock;
}

} // namespace session
