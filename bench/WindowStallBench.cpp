// The window thread's longest stall while a read from a silent instrument waits for its 3 s
// time-out: the read made on the window thread itself (as before the bus thread), beside the
// same read handed to the bus thread by an operator action. A 5 ms timer on the window
// thread's event loop measures the gaps. Also the median time a request's hop to the bus
// thread and back adds on the simulated bus, from the window thread.
#include "instrument/GpibKelvane.h"
#include "instrument/gpib/DriverLayer.h"
#include "session/Sessions.h"
#include "tests/support/EventWait.h"
#include "tests/support/SlowBus.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeOut = std::chrono::milliseconds(3000);

double milliseconds(Clock::duration time) {
    return std::chrono::duration<double, std::milli>(time).count();
}

// The longest gap between turns of this thread's event loop while `act` runs.
double longestStall(const std::function<void()>& act) {
    QTimer probe;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    probe.start(5);
    QTimer::singleShot(20, [&] {
        last = Clock::now();
        act();
        longest = std::max(longest, Clock::now() - last);
    });
    testing_support::turnFor(std::chrono::milliseconds(50) + kTimeOut +
                             std::chrono::milliseconds(200));
    return milliseconds(longest);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    auto slow = std::make_shared<testing_support::SlowBus>();
    session::BusOwner owner;
    owner.perform([slow] { gpib::installBackend(slow); });
    session::Sessions sessions(owner);
    const std::shared_ptr<session::Session> supply = sessions.open("Orvandel");
    sessions.connect(supply, 2);

    // Before: the read on the window thread (an instrument object used from here directly).
    slow->silenceReads(kTimeOut);
    const double before = longestStall([] {
        GpibKelvane here;
        here.Connect(2);
        here.VOUT();
    });
    slow->silenceReads(kTimeOut);
    const double after = longestStall([&supply] {
        const session::Session::Hold operatorAction(supply);
        supply->perform([](Kelvane& instrument) { return instrument.VOUT(); });
    });
    std::printf("window thread's longest stall during a %lld ms time-out: %.1f ms on the window "
                "thread, %.1f ms with the bus thread (goal: under 50 ms)\n",
                static_cast<long long>(kTimeOut.count()), before, after);

    // The hop: the same query made here directly, and as a request answered on this thread.
    constexpr int kRounds = 2000;
    std::vector<double> direct;
    std::vector<double> hopped;
    for (int i = 0; i < kRounds; ++i) {
        auto start = Clock::now();
        owner.perform([&direct, supply] {
            const auto here = Clock::now();
            supply->supply().VOUT();
            direct.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - here).count());
        });
        bool done = false;
        start = Clock::now();
        owner.request(
            supply, [](session::Exchange& bus) { return bus.instrument().VOUT().has_value(); },
            session::BusOwner::Wait::Queue, session::BusOwner::Report::None, &owner,
            [&done](const session::Outcome&) { done = true; });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        hopped.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(direct.begin(), direct.end());
    std::sort(hopped.begin(), hopped.end());
    const double directMedian = direct[direct.size() / 2];
    const double hoppedMedian = hopped[hopped.size() / 2];
    std::printf("simulated bus, median of %d: the query itself %.1f us, as a request from the "
                "window thread %.1f us: the hop adds %.1f us (goal: 20 us or less)\n",
                kRounds, directMedian, hoppedMedian, hoppedMedian - directMedian);
    sessions.close(supply);
    owner.shutDown([] { gpib::installBackend(nullptr); });
    return 0;
}
