/*
 * Drives the simulated supply's load along a sine wave. The constructor sets the load for time
 * zero, then a 100 ms timer sets it again from the time elapsed since construction.
 */
#include "app/LoadSweep.h"

#include <cmath>
#include <numbers>

namespace {
constexpr int kStepMilliseconds = 100;
}

LoadSweep::LoadSweep(std::shared_ptr<simulator::SimulatedBus> bus, double periodSeconds)
    : bus_(std::move(bus)), periodSeconds_(periodSeconds) {
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, [this] {
        bus_->supply().setLoad(
            ohmsAt(static_cast<double>(clock_.elapsed()) / 1000.0, periodSeconds_));
    });
    timer_.start(kStepMilliseconds);
    bus_->supply().setLoad(ohmsAt(0, periodSeconds_));
}

double LoadSweep::ohmsAt(double seconds, double periodSeconds) {
    const double middle = (kLowestOhms + kHighestOhms) / 2;
    const double swing = (kHighestOhms - kLowestOhms) / 2;
    // With 2 and 20 ohm, the middle is 11 and the swing is 9. For a 60 s period: 0 s gives 11 ohm,
    // 15 s gives 20 ohm, and 45 s gives 2 ohm. periodSeconds must not be 0.
    return middle + swing * std::sin(2 * std::numbers::pi * seconds / periodSeconds);
}
