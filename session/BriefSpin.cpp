#include "session/BriefSpin.h"

#include <algorithm>
#include <atomic>
#include <thread>

#if defined(__linux__)
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace session {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLookAtLoadEvery = std::chrono::milliseconds(2);
constexpr double kNewLook = 0.25;   // the weight of each look in the average
constexpr double kBusyShare = 0.85; // of the processors wanted by others: busy

unsigned processors() {
    static const unsigned count = std::max(1U, std::thread::hardware_concurrency());
    return count;
}

// This program's threads spinning now: they are runnable, but would let go at once.
std::atomic<unsigned> gSpinning{0};

// Threads other than spinning ones want every processor: a spinner would take one from them.
// Looked at every few milliseconds (the count of runnable threads the kernel gives with its
// load). The caller counts itself among the spinning.
bool machineBusy(Clock::time_point now) {
#if defined(__linux__)
    thread_local Clock::time_point tLookedAt{};
    thread_local double tOthers = 0; // an average: a moment's crowd on an idle machine passes
    if (now - tLookedAt < kLookAtLoadEvery) {
        return tOthers >= kBusyShare * processors();
    }
    tLookedAt = now;
    static const int loadFile = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t length = loadFile >= 0 ? pread(loadFile, text, sizeof text - 1, 0) : -1;
    unsigned runnable = 0;
    if (length > 0) {
        text[length] = '\0';
        if (std::sscanf(text, "%*s %*s %*s %u/", &runnable) != 1) {
            runnable = 0;
        }
    }
    const unsigned spinning = gSpinning.load(std::memory_order_relaxed);
    const unsigned others = runnable > spinning ? runnable - spinning : 0;
    tOthers = tOthers * (1 - kNewLook) + others * kNewLook;
    return tOthers >= kBusyShare * processors();
#else
    (void)now;
    return false;
#endif
}

// Lets another thread waiting for this processor have it (one placed here by the scheduler,
// say); returns at once when none waits.
void relax() { std::this_thread::yield(); }

} // namespace

int currentProcessor() {
#if defined(__linux__)
    return sched_getcpu();
#else
    return -1;
#endif
}

bool spinBriefly(const std::function<bool()>& ready, std::chrono::microseconds budget,
                 const std::atomic<int>* partner) {
    const auto beside = [partner] {
        if (partner == nullptr) {
            return false;
        }
        const int there = partner->load(std::memory_order_relaxed);
        return there >= 0 && there == currentProcessor();
    };
    Clock::time_point now = Clock::now();
    const struct Spinning {
        Spinning() { gSpinning.fetch_add(1, std::memory_order_relaxed); }
        ~Spinning() { gSpinning.fetch_sub(1, std::memory_order_relaxed); }
        Spinning(const Spinning&) = delete;
        Spinning& operator=(const Spinning&) = delete;
    } counted;
    if (machineBusy(now) || beside()) {
        return ready();
    }
    const Clock::time_point deadline = now + budget;
    bool got = ready();
    while (!got && now < deadline && !beside()) {
        relax();
        now = Clock::now();
        got = ready();
    }
    return got;
}

} // namespace session
