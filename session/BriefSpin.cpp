#include "session/BriefSpin.h"

#include <algorithm>
#include <atomic>
#include <thread>

#if defined(__linux__)
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace session {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWatchAfter = std::chrono::microseconds(5);
constexpr auto kLongOff = std::chrono::microseconds(100);
constexpr auto kLongOffUncounted = std::chrono::microseconds(500);
constexpr auto kLookAtLoadEvery = std::chrono::milliseconds(2);
constexpr double kNewLook = 0.25;   // the weight of each look in the average
constexpr double kBusyShare = 0.85; // of the processors wanted by others: busy
constexpr auto kQuietAfterLoss = std::chrono::seconds(1);

// A loss now and then happens on an idle machine too (a kernel worker's turn): only several
// among the latest spins say the machine is busy. The count fades by this much per spin.
constexpr double kLossMemory = 0.95;
constexpr double kLossesMeaningBusy = 2.0;

thread_local Clock::time_point tQuietUntil{};
thread_local double tLosses = 0;

// Counts the times this thread was put off its processor while it could have gone on
// running (another thread took it). Where the system does not count them, a gap between two
// looks at the clock far longer than an interrupt's stands for one.
class LostProcessor {
public:
    bool started() const { return started_; }
    void start() {
        started_ = true;
        before_ = switches();
    }
    bool lostSince(Clock::duration longestGap) const {
        if (!started_) {
            return false;
        }
        // Off for long: a short turn of another thread costs the spin nothing.
#if defined(__linux__)
        return longestGap > kLongOff && switches() != before_;
#else
        return longestGap > kLongOffUncounted;
#endif
    }

private:
    static long switches() {
#if defined(__linux__)
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nivcsw;
#else
        return 0;
#endif
    }
    bool started_ = false;
    long before_ = 0;
};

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

bool spinBriefly(const std::function<bool()>& ready, std::chrono::microseconds budget) {
    Clock::time_point now = Clock::now();
    if (now < tQuietUntil) {
        return ready();
    }
    const struct Spinning {
        Spinning() { gSpinning.fetch_add(1, std::memory_order_relaxed); }
        ~Spinning() { gSpinning.fetch_sub(1, std::memory_order_relaxed); }
        Spinning(const Spinning&) = delete;
        Spinning& operator=(const Spinning&) = delete;
    } counted;
    if (machineBusy(now)) {
        return ready();
    }
    const Clock::time_point deadline = now + budget;
    // A spin that ends within a few microseconds is rarely interrupted and costs nobody much:
    // the count of losses (a system call) is read only for longer ones.
    const Clock::time_point watchFrom = now + kWatchAfter;
    LostProcessor lost;
    Clock::duration longestGap{};
    bool got = ready();
    while (!got && now < deadline) {
        if (now >= watchFrom && !lost.started()) {
            lost.start();
        }
        relax();
        const Clock::time_point before = now;
        now = Clock::now();
        longestGap = std::max(longestGap, now - before);
        got = ready();
    }
    if (lost.started()) {
        tLosses = tLosses * kLossMemory + (lost.lostSince(longestGap) ? 1.0 : 0.0);
        if (tLosses > kLossesMeaningBusy) {
            tQuietUntil = now + kQuietAfterLoss;
            tLosses = 0;
        }
    }
    return got;
}

} // namespace session
