/*
 * Takes periodic readings of a supply's output: a precise QTimer calls poll(), which asks the
 * session's bus owner to run one VOUT and then one IOUT exchange on the bus thread, dropping the
 * request while the bus is busy. The result comes back in a completion callback on this object.
 * For a directly driven supply it emits sampled(), or stops the poller and emits paused() on a
 * driver failure. When the session names a device, deviceSampled() turns failures into gaps
 * instead, reporting once when the silence starts and once when it ends, tracked by silentSince_.
 */
#include "ui/monitor/OutputPoller.h"

#include "instrument/Kelvane.h"
#include "session/Outcome.h"
#include "session/Session.h"

#include <chrono>
#include <memory>

// Both clocks default to the real ones and setClock() can replace them; the steady clock counts
// milliseconds from its own epoch, so only differences from startedSteadyMs_ mean anything.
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
    // The wall-clock and steady origins are taken together, so every sample of this run carries
    // the same start and an elapsed time that wall-clock changes cannot disturb.
    started_ = clock_();
    startedSteadyMs_ = steadyClock_();
    timer_.start();
    emit runningChanged(true);
    // poll() returns at once unless the timer is active, which is why the timer is started before
    // this first immediate poll.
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

void OutputPoller::deviceSampled(Sample sample, const session::Outcome& outcome) {
    const QString time = QStringLiteral("HH:mm:ss");
    if (outcome.kind == session::Outcome::Kind::DriverFailure) {
        sample.volts.reset(); // a gap in the traces, not a reading of 0
        sample.amps.reset();
        // Only the first failed poll of a gap reports; later failures in the same gap just emit
        // empty samples.
        if (!silentSince_) {
            silentSince_ = sample.time;
            const std::string why =
                outcome.failure ? outcome.failure->reason + ": " + outcome.failure->description
                                : std::string("no answer");
            emit interrupted(QStringLiteral("No answer from the device since %1 (%2); the "
                                            "monitor goes on by itself when it answers again.")
                                 .arg(sample.time.toString(time), QString::fromStdString(why)));
        }
        emit sampled(sample);
        return;
    }
    // The first answer after a gap reports its length in whole seconds, e.g. silent from 10:00:05
    // and answering at 10:00:12 gives 7 s, then the gap is cleared.
    if (silentSince_) {
        emit interrupted(QStringLiteral("Answering again since %1, after a gap of %2 s from %3.")
                             .arg(sample.time.toString(time))
                             .arg(silentSince_->secsTo(sample.time))
                             .arg(silentSince_->toString(time)));
        silentSince_.reset();
    }
    emit sampled(sample);
}

void OutputPoller::poll() {
    if (!timer_.isActive() || !session_) {
        return;
    }
    // Filled on the bus thread, read here once the outcome is back.
    auto sample = std::make_shared<Sample>();
    sample->time = clock_();
    sample->started = started_;
    sample->elapsedSeconds = static_cast<double>(steadyClock_() - startedSteadyMs_) / 1000.0;
    // Records which reading was under way when the bus failed, for the paused message; it is
    // shared so the bus-thread lambda and the completion lambda see the same value.
    auto failedQuantity = std::make_shared<const char*>("voltage");
    // A non-empty device name selects the device behaviour: failures become gaps, and the bus
    // owner is asked not to report them to the operator.
    const bool device = !session_->deviceName().empty();
    // Skipped, not made up later, while anything else holds the bus or nothing is connected.
    session_->owner().request(
        session_,
        [sample, failedQuantity](session::Exchange& bus) {
            sample->volts = bus.instrument().VOUT();
            // A failed VOUT skips IOUT, so failedQuantity still names the voltage.
            if (bus.failed()) {
                return false;
            }
            *failedQuantity = "current";
            sample->amps = bus.instrument().IOUT();
            return sample->volts || sample->amps;
        },
        session::BusOwner::Wait::DropWhenBusy,
        device ? session::BusOwner::Report::None : session::BusOwner::Report::Operator, this,
        [this, sample, failedQuantity, device](const session::Outcome& outcome) {
            // A poll dropped because the bus was busy emits nothing, so the skipped interval
            // leaves no sample and no gap.
            if (outcome.kind == session::Outcome::Kind::Dropped) {
                return;
            }
            if (device) {
                deviceSampled(*sample, outcome);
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
