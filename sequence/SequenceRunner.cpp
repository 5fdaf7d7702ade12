/*
 * Drives a sequence of voltage and current settings on the instrument through the bus owner, one
 * queued request at a time. run() checks the steps against the instrument's limits and may first
 * read the settings in force, then begin() builds a Schedule. A single-shot timer calls poke(),
 * which hands the due setting to apply(), and the request's outcome in applied() advances the
 * schedule and re-arms the timer. state_ moves from Idle to Reading, to Running or Paused, to
 * Ending, and back to Idle. requestOut_ keeps a second request from going out while one is under
 * way, and stopAsked_ defers a stop until that request returns.
 */
#include "sequence/SequenceRunner.h"

#include "globals/GlobalValues.h"
#include "instrument/Kelvane.h"
#include "session/Session.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Returns microseconds of the monotonic clock. clock_ starts as this and is copied into each
// setting request, so the run's time can also be read on the bus thread.
std::int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The instrument's error register after a setting: nothing when it reads 0.
std::optional<QString> instrumentError(Kelvane& instrument) {
    // Comparing the optional with 0 is true only when it holds 0; an empty reply goes on to the
    // second message below.
    const std::optional<int16_t> code = instrument.ERR();
    if (code == 0) {
        return std::nullopt;
    }
    // The message as the panel shows it: "6: Attemp to Exceed Soft Limits."
    return code ? QStringLiteral("instrument error %1")
                      .arg(QString::fromStdString(std::string(GlobalValues::ErrorMessage(code))))
                : QStringLiteral("the error register gave no usable reply");
}

} // namespace

SequenceRunner::SequenceRunner(session::BusOwner& owner, QObject* parent)
    : QObject(parent), owner_(owner), clock_(steadyMicros) {
    timer_.setParent(this); // found by its name, as the window's controls are
    timer_.setObjectName(QStringLiteral("stepTimer"));
    // Each wait is one shot: arm() starts the timer again with whatever wait is left.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SequenceRunner::poke);
}

// A run still going is finished and its waiting request cancelled.
SequenceRunner::~SequenceRunner() { abandon(); }

// Example: the run started at 0 s, had 2 s of earlier pauses, and has been paused again since 8 s.
// At 10 s, paused is 4 s and elapsed is 6 s, and it stays there while the pause lasts.
double SequenceRunner::elapsed() const {
    const std::int64_t paused =
        pausedMicros_ + (state_ == State::Paused ? now() - pausedSince_ : 0);
    return static_cast<double>(now() - startedMicros_ - paused) / 1e6;
}

bool SequenceRunner::run(const std::vector<sequence::Step>& steps, std::size_t passes, AtEnd atEnd,
                         QString& problem) {
    // starting_ also covers the time owner_.call below spends waiting for the bus thread.
    if (isRunning() || starting_) {
        problem = QStringLiteral("a sequence is running already");
        return false;
    }
    if (!session_ || !session_->isConnected()) {
        problem = QStringLiteral("not connected");
        return false;
    }
    if (steps.empty()) {
        problem = QStringLiteral("the sequence has no steps");
        return false;
    }
    // The instrument's limits, as it told them at Connect (read where the instrument lives).
    // Meanwhile this thread waits for the bus thread: nothing may start a second run here.
    starting_ = true;
    // The deleter runs at every return below, clearing starting_ whichever check fails.
    const std::shared_ptr<void> started(nullptr, [this](void*) { starting_ = false; });
    // The limits are shared with the work, which runs on the bus thread.
    auto limits = std::make_shared<std::pair<double, double>>(0, 0);
    const session::Outcome read = owner_.call(
        session_,
        [limits](session::Exchange& bus) {
            *limits = {bus.instrument().MaxVoltage(), bus.instrument().MaxCurrent()};
            return true;
        },
        std::chrono::milliseconds(0), session::BusOwner::Report::None);
    // Only a dropped call stops the run here; otherwise the limits are checked as they stand.
    if (read.kind == session::Outcome::Kind::Dropped) {
        problem = QString::fromStdString(read.reason);
        return false;
    }
    if (const auto beyond = sequence::beyondLimits(steps, limits->first, limits->second)) {
        problem = QString::fromStdString(*beyond);
        return false;
    }
    steps_ = steps;
    passes_ = passes;
    atEnd_ = atEnd;
    stopAsked_ = false;
    // The values before the run are needed only to return to them or for a first step that ramps.
    // Otherwise the run begins at once with 0 and 0, which neither pointOf nor end() then uses.
    if (atEnd != AtEnd::Return && !steps.front().ramp) {
        begin(0, 0);
        return true;
    }
    // The settings before the run: where to return to, and where a first ramp starts.
    state_ = State::Reading;
    auto before = std::make_shared<std::pair<double, double>>(0, 0);
    // While the read is out, arm() and poke() do nothing and stop() only sets stopAsked_.
    requestOut_ = true;
    waiting_ = owner_.request(
        session_,
        [before](session::Exchange& bus) {
            // The current is read only when reading the voltage left the bus sound.
            const auto voltage = bus.instrument().VSET();
            if (bus.failed()) {
                return false;
            }
            const auto current = bus.instrument().ISET();
            *before = {voltage.value_or(0), current.value_or(0)};
            // Both replies must arrive for success; a missing one still writes 0 in its place.
            return voltage.has_value() && current.has_value();
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::Operator, this,
        [this, before](const session::Outcome& outcome) {
            requestOut_ = false;
            waiting_ = 0;
            // abandon() may have ended the run while the read waited; the outcome is then ignored.
            if (state_ != State::Reading) {
                return;
            }
            if (outcome.kind == session::Outcome::Kind::Value) {
                begin(before->first, before->second);
            } else {
                finish(outcome.kind == session::Outcome::Kind::NoValue
                           ? QStringLiteral("not started: the settings before the run could not "
                                            "be read")
                           : QStringLiteral("not started: reading the settings failed"));
            }
        });
    return true;
}

void SequenceRunner::begin(double voltageBefore, double currentBefore) {
    voltageBefore_ = voltageBefore;
    currentBefore_ = currentBefore;
    // The schedule is shared so a setting request under way keeps the one it was computed from,
    // even after a new run replaces schedule_.
    schedule_ = std::make_shared<sequence::Schedule>(steps_, passes_, voltageBefore, currentBefore);
    next_ = schedule_->next();
    // The run's clock starts here, after any read of the earlier settings, not in run().
    startedMicros_ = now();
    pausedMicros_ = 0;
    state_ = State::Running;
    // A stop asked while the settings were being read takes effect now, with the end choice
    // applied.
    if (stopAsked_) {
        end(QStringLiteral("stopped"), true);
        return;
    }
    arm();
}

void SequenceRunner::arm() {
    // While a request is out, its outcome re-arms the timer instead.
    if (state_ != State::Running || requestOut_) {
        return;
    }
    // The next setting, or the end of the last step's dwell.
    const double due = next_ ? next_->at : schedule_->length().value_or(0);
    const double wait = due - elapsed();
    // A finite run ends only when the last step's dwell is over, so its last values are held for
    // the full dwell. A due time already past gives a 0 ms timer.
    if (!next_ && wait <= 0) {
        end(QStringLiteral("finished"), true);
        return;
    }
    // In parts of at most an hour: poke() finds itself early and waits the rest.
    timer_.start(static_cast<int>(
        std::clamp(std::floor(wait * 1000.0), 0.0, static_cast<double>(kLongestWaitMs))));
}

void SequenceRunner::poke() {
    if (state_ != State::Running || requestOut_) {
        return;
    }
    // The 1e-6 s margin lets a timer that fires exactly on time count as due.
    if (!next_ || elapsed() + 1e-6 < next_->at) {
        arm(); // early (a timer rounds down): wait the rest
        return;
    }
    // A copy is taken because next_ is replaced when the outcome arrives.
    const sequence::Setting setting = *next_;
    apply(setting);
}

void SequenceRunner::apply(const sequence::Setting& setting) {
    requestOut_ = true;
    // problem, started and sent are written by the work on the bus thread and read by the outcome
    // handler on this one.
    auto problem = std::make_shared<QString>();
    auto started = std::make_shared<double>(0);
    auto sent = std::make_shared<sequence::Setting>(setting);
    // The run's clock as it stands while nothing pauses it (Pause withdraws a waiting setting).
    const SteadyClock clock = clock_;
    // Example: a run started at 100 s on the steady clock with 3 s paused has origin 103 s, so
    // work that runs at 110 s reads 7 s of run time.
    const std::int64_t origin = startedMicros_ + pausedMicros_;
    const std::shared_ptr<const sequence::Schedule> schedule = schedule_;
    waiting_ = owner_.request(
        session_,
        [setting, problem, started, sent, clock, origin, schedule](session::Exchange& bus) {
            *started = static_cast<double>(clock() - origin) / 1e6;
            *sent = schedule->latestDue(setting, *started);
            Kelvane& instrument = bus.instrument();
            instrument.VSET(sent->voltage);
            if (bus.failed()) {
                return false;
            }
            // The error register is read after each value. A bus failure during that read ends the
            // work too, leaving problem empty when there is no instrument error.
            if (auto error = instrumentError(instrument); error || bus.failed()) {
                *problem = error.value_or(QString());
                return false;
            }
            instrument.ISET(sent->current);
            if (bus.failed()) {
                return false;
            }
            if (auto error = instrumentError(instrument); error || bus.failed()) {
                *problem = error.value_or(QString());
                return false;
            }
            // The fault register is read only once the step's own values are set, not after each
            // ramp point.
            if (sent->lastOfStep) {
                const std::optional<int16_t> faults = instrument.FAULT();
                if (bus.failed()) {
                    return false;
                }
                if (!faults) {
                    *problem = QStringLiteral("the fault register gave no usable reply");
                    return false;
                }
                if (*faults != 0) {
                    *problem = QStringLiteral("fault: %1")
                                   .arg(QString::fromStdString(GlobalValues::StatusBitText(*faults))
                                            .trimmed());
                    return false;
                }
            }
            return true;
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::Operator, this,
        [this, setting, problem, started, sent](const session::Outcome& outcome) {
            requestOut_ = false;
            waiting_ = 0;
            // A withdrawn request that was dropped leaves next_ as it was, so resume() sends the
            // same setting again. One whose outcome is not a drop goes on as usual.
            if (withdrawing_ && outcome.kind == session::Outcome::Kind::Dropped) {
                withdrawing_ = false; // taken back by Pause: applied after Resume
                return;
            }
            withdrawing_ = false;
            // This is reported even when the setting failed, but not when it was dropped. It
            // carries the planned start and the run time the work read.
            if (setting.firstOfStep && outcome.kind != session::Outcome::Kind::Dropped) {
                emit stepStarted({setting.step, setting.pass,
                                  schedule_->stepStart(setting.pass, setting.step), *started});
            }
            // The values actually sent go on, which may be a later ramp point than setting.
            applied(*sent, outcome, *problem);
        });
}

void SequenceRunner::applied(const sequence::Setting& setting, const session::Outcome& outcome,
                             const QString& instrumentProblem) {
    if (state_ == State::Idle) {
        return; // abandoned meanwhile
    }
    const QString step =
        QStringLiteral("step %1 of pass %2").arg(setting.step + 1).arg(setting.pass + 1);
    switch (outcome.kind) {
    case session::Outcome::Kind::Dropped:
        // Each failure ends the run through finish(), so no end setting is sent.
        finish(
            QStringLiteral("stopped at %1: %2").arg(step, QString::fromStdString(outcome.reason)));
        return;
    case session::Outcome::Kind::DriverFailure:
        finish(QStringLiteral("stopped at %1: %2 failed (see the report)")
                   .arg(step, QString::fromStdString(outcome.failure->call)));
        return;
    case session::Outcome::Kind::NoValue:
        finish(QStringLiteral("stopped at %1: %2").arg(step, instrumentProblem));
        return;
    case session::Outcome::Kind::Value: break;
    }
    emitProgress(setting);
    schedule_->continueAfter(setting); // past the ramp points it stood for
    next_ = schedule_->next();
    // A stop() made during the request deferred its end to here.
    if (stopAsked_) {
        end(QStringLiteral("stopped"), true);
        return;
    }
    // While paused, the timer stays off until resume() arms it.
    if (state_ == State::Running) {
        arm();
    }
}

void SequenceRunner::emitProgress(const sequence::Setting& setting) {
    Progress progress;
    progress.step = setting.step;
    progress.steps = schedule_->stepCount();
    progress.pass = setting.pass;
    progress.passes = schedule_->passes();
    // secondsLeft is left unset for a continuous run.
    if (const auto length = schedule_->length()) {
        progress.secondsLeft = std::max(0.0, *length - elapsed());
    }
    emit progressed(progress);
}

void SequenceRunner::pause() {
    if (state_ != State::Running) {
        return;
    }
    // pausedSince_ freezes elapsed() from here on.
    timer_.stop();
    pausedSince_ = now();
    state_ = State::Paused;
    // withdrawing_ lets the outcome handler take the resulting drop as this withdrawal rather than
    // as a failure.
    if (requestOut_ && waiting_ != 0) {
        // Not yet sent: nothing of the run goes out while it is paused.
        withdrawing_ = true;
        owner_.cancel(waiting_, "the sequence was paused");
    }
}

void SequenceRunner::resume() {
    if (state_ != State::Paused) {
        return;
    }
    // The whole paused span is added, so a setting that fell due during the pause fires at once.
    pausedMicros_ += now() - pausedSince_;
    state_ = State::Running;
    arm();
}

void SequenceRunner::stop() {
    if (state_ == State::Idle || state_ == State::Ending) {
        return;
    }
    timer_.stop();
    // The end waits for the outcome of the request under way, and that handler, or begin() after a
    // read, checks stopAsked_.
    if (requestOut_) {
        stopAsked_ = true; // after the setting under way
        return;
    }
    end(QStringLiteral("stopped"), true);
}

void SequenceRunner::end(const QString& why, bool applyEndChoice) {
    timer_.stop();
    // Without the end choice, or with Keep, nothing more is sent.
    if (!applyEndChoice || atEnd_ == AtEnd::Keep) {
        finish(why);
        return;
    }
    state_ = State::Ending;
    // Zero sets both outputs to 0; Return uses the values read before the run.
    const double voltage = atEnd_ == AtEnd::Zero ? 0 : voltageBefore_;
    const double current = atEnd_ == AtEnd::Zero ? 0 : currentBefore_;
    requestOut_ = true;
    waiting_ = owner_.request(
        session_,
        [voltage, current](session::Exchange& bus) {
            bus.instrument().VSET(voltage);
            if (!bus.failed()) {
                // ERR is read after each setting, but its code is not checked. The work returns
                // true whatever it holds, so the end setting counts as not applied only when the
                // outcome is something other than Value.
                bus.instrument().ERR();
            }
            if (!bus.failed()) {
                bus.instrument().ISET(current);
            }
            if (!bus.failed()) {
                bus.instrument().ERR();
            }
            return true;
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::Operator, this,
        [this, why](const session::Outcome& outcome) {
            requestOut_ = false;
            waiting_ = 0;
            if (state_ != State::Ending) {
                return; // abandoned meanwhile: finished was said then
            }
            finish(outcome.kind == session::Outcome::Kind::Value
                       ? why
                       : why + QStringLiteral("; the end setting was not applied"));
        });
}

void SequenceRunner::finish(const QString& why) {
    timer_.stop();
    // Idle makes any pending outcome handler and arm() return without acting.
    state_ = State::Idle;
    next_.reset();
    emit finished(why);
}

void SequenceRunner::abandon() {
    if (state_ == State::Idle) {
        return;
    }
    // waiting_ is read before finish() and cancelled after it, so the cancelled request's handler
    // finds the run no longer Reading, Running or Ending and does nothing more.
    const session::BusOwner::RequestId waiting = waiting_;
    finish(QStringLiteral("stopped: the instrument was disconnected"));
    if (waiting != 0) {
        owner_.cancel(waiting, "the sequence was stopped"); // its outcome finds the run over
    }
}
