#include "ui/monitor/OutputPoller.h"

#include "globals/GlobalValues.h"
#include "instrument/gpib/DriverLayer.h"

#include <QApplication>

#include <chrono>

namespace {

// As the instrument class judges a call: ERR set, or no status at all.
bool lastDriverCallFailed() {
    const int16_t status = gpib::lastStatus();
    return status < 0 || status == 0;
}

} // namespace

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

bool OutputPoller::busIsFree() const {
    return !sampling_ && QApplication::activeModalWidget() == nullptr &&
           GlobalValues::SupplyExists();
}

bool OutputPoller::pauseAfterFailure(const char* quantity) {
    if (!lastDriverCallFailed()) {
        return false;
    }
    stop();
    emit paused(QStringLiteral("Paused: reading the %1 failed (see the report). Press Start to "
                               "go on.")
                    .arg(QLatin1String(quantity)));
    return true;
}

void OutputPoller::poll() {
    if (!timer_.isActive() || !busIsFree()) {
        return;
    }
    sampling_ = true; // a report box opened by this poll must not start another
    Sample sample;
    sample.time = clock_();
    sample.started = started_;
    sample.elapsedSeconds = static_cast<double>(steadyClock_() - startedSteadyMs_) / 1000.0;
    sample.volts = GlobalValues::Supply().VOUT();
    if (pauseAfterFailure("voltage")) {
        sampling_ = false;
        return;
    }
    sample.amps = GlobalValues::Supply().IOUT();
    if (pauseAfterFailure("current")) {
        sampling_ = false;
        return;
    }
    sampling_ = false;
    emit sampled(sample);
}
