#pragma once

#include "sequence/Schedule.h"
#include "session/BusOwner.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Runs a sequence on the instrument: each setting as a waiting request of the bus owner at
// its time on a monotonic clock (so a setting due while the bus is held is applied as soon
// as it is free, never skipped, and lateness never adds up; of a ramp's points overdue
// together only the latest is sent), with the Set Output commands
// (the voltage, ERR?, the current, ERR?) and FAULT? after each step. A fault bit, an
// instrument error or a driver failure stops the run at once and applies nothing more.
class SequenceRunner final : public QObject {
    Q_OBJECT

public:
    enum class AtEnd { Keep, Return, Zero };
    using SteadyClock = std::function<std::int64_t()>; // microseconds, never going back

    struct StepStart {
        std::size_t step = 0;
        std::size_t pass = 0;
        double planned = 0; // seconds from the run's start
        double actual = 0;
    };
    struct Progress {
        std::size_t step = 0; // from 0
        std::size_t steps = 0;
        std::size_t pass = 0;   // from 0
        std::size_t passes = 0; // 0: continuously
        std::optional<double> secondsLeft;
    };

    explicit SequenceRunner(session::BusOwner& owner = session::BusOwner::instance(),
                            QObject* parent = nullptr);
    ~SequenceRunner() override;

    void setClock(SteadyClock clock) { clock_ = std::move(clock); }
    // Which supply the runs are for; set while none runs.
    void setSession(std::shared_ptr<session::Session> session) { session_ = std::move(session); }

    // Starts a run; false with the reason when it cannot (not connected, no steps, a step
    // beyond the instrument's limits).
    bool run(const std::vector<sequence::Step>& steps, std::size_t passes, AtEnd atEnd,
             QString& problem);
    void pause();
    void resume();
    // The operator's Stop: nothing more of the sequence, then the end choice.
    void stop();
    // The instrument is going (Disconnect, closing): nothing more is sent.
    void abandon();

    bool isRunning() const { return state_ != State::Idle; }
    bool isPaused() const { return state_ == State::Paused; }
    // Seconds on the run's own clock since its start.
    double elapsed() const;

public slots:
    // Applies what is due now (the timer calls it; tests too, after moving their clock).
    void poke();

signals:
    void stepStarted(const SequenceRunner::StepStart& start);
    void progressed(const SequenceRunner::Progress& progress);
    // The run is over: why ("finished", "stopped", or the step and the reason it stopped).
    void finished(const QString& why);

private:
    enum class State { Idle, Reading, Running, Paused, Ending };
    // The longest single timer wait: a long dwell is waited in parts.
    static constexpr int kLongestWaitMs = 3600 * 1000;

    std::int64_t now() const { return clock_(); }
    void begin(double voltageBefore, double currentBefore);
    void arm();
    void apply(const sequence::Setting& setting);
    void applied(const sequence::Setting& setting, const session::Outcome& outcome,
                 const QString& instrumentProblem);
    void end(const QString& why, bool applyEndChoice);
    void finish(const QString& why);
    void emitProgress(const sequence::Setting& setting);

    session::BusOwner& owner_;
    std::shared_ptr<session::Session> session_;
    SteadyClock clock_;
    QTimer timer_;
    State state_ = State::Idle;
    std::vector<sequence::Step> steps_;
    std::size_t passes_ = 0;
    AtEnd atEnd_ = AtEnd::Keep;
    std::shared_ptr<sequence::Schedule> schedule_;
    std::optional<sequence::Setting> next_;
    double voltageBefore_ = 0;
    double currentBefore_ = 0;
    std::int64_t startedMicros_ = 0;
    std::int64_t pausedMicros_ = 0; // in pauses, all told
    std::int64_t pausedSince_ = 0;
    bool starting_ = false;    // run() waits for the instrument's limits
    bool requestOut_ = false;  // a setting waits for or holds the bus
    bool stopAsked_ = false;   // Stop while a setting was out
    bool withdrawing_ = false; // Pause took back a waiting setting
    session::BusOwner::RequestId waiting_ = 0;
};
