#include "ui/monitor/OutputPoller.h"

#include "instrument/Kelvane.h"
#include "session/Session.h"

#include <chrono>
#include <memory>

OutputPoller::OutputPoller(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentDateTime(); }), steadyClock_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {
    timer_.setInterval(kDefaultIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &OutputPoller::poll);
}

void OutputPoller::start() {
    if (timer_.isActive()) {
        return;
    }
    started_ = clock_();
    startedSteadyMs_ = steadyClock_();
    timer_.start();
    emit runningChanged(true);
    poll(); // the first sample at once
}

void OutputPoller::stop() {
    if (!timer_.isActive()) {
        return;
    }
    timer_.stop();
    emit runningChanged(false);
}

void OutputPoller::setIntervalMs(int milliseconds) { timer_.setInterval(milliseconds); }

void OutputPoller::poll() {
    if (!timer_.isActive() || !session_) {
        return;
    }
    // Filled on the bus thread, read here once the outcome is back.
    auto sample = std::make_shared<Sample>();
    sample->time = clock_();
    sample->started = started_;
    sample->elapsedSeconds = static_cast<double>(steadyClock_() - startedSteadyMs_) / 1000.0;
    auto failedQuantity = std::make_shared<const char*>("voltage");
    // Skipped, not made up later, while anything else holds the bus or nothing is connected.
    session_->owner().request(
        session_,
        [sample, failedQuantity](session::Exchange& bus) {
            sample->volts = bus.instrument().VOUT();
            if (bus.failed()) {
                return false;
            }
            *failedQuantity = "current";
            sample->amps = bus.instrument().IOUT();
            return sample->volts || sample->amps;
        },
        session::BusOwner::Wait::DropWhenBusy, session::BusOwner::Report::Operator, this,
        [this, sample, failedQuantity](const session::Outcome& outcome) {
            if (outcome.kind == session::Outcome::Kind::Dropped) {
                return;
            }
            if (outcome.kind == session::Outcome::Kind::DriverFailure) {
                // One report a failure, not one every interval.
                stop();
                emit paused(QStringLiteral("Paused: reading the %1 failed (see the report). "
                                           "Press Start to go on.")
                                .arg(QLatin1String(*failedQuantity)));
                return;
            }
            emit sampled(*sample);
        });
}
