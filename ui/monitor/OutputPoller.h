#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace session {
struct Outcome;
class Session;
} // namespace session

// Reads the output (one VOUT and one IOUT of its session's supply) at a fixed interval, as
// a background request of the bus owner that is dropped while anything else holds the bus:
// nothing ever runs between another exchange's steps, and skipped polls are not made up
// later. A driver failure pauses the poller instead of raising a report every interval. A
// control system's device is another matter: its server may stop and come back, so a failed
// poll is a gap in the samples, said in the status, and the poller goes on by itself.
class OutputPoller final : public QObject {
    Q_OBJECT

public:
    struct Sample {
        QDateTime time;              // the wall clock, for the log
        QDateTime started;           // the wall clock at Start
        double elapsedSeconds = 0;   // since Start, on the monotonic clock
        std::optional<double> volts; // nothing: no usable reading
        std::optional<double> amps;
    };
    using Clock = std::function<QDateTime()>;
    using SteadyClock = std::function<std::int64_t()>; // milliseconds, never going back

    static constexpr int kDefaultIntervalMs = 1000;

    explicit OutputPoller(QObject* parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return timer_.isActive(); }
    void setIntervalMs(int milliseconds);
    // Which supply is read (nothing is, without one).
    void setSession(std::shared_ptr<session::Session> session) { session_ = std::move(session); }
    int intervalMs() const { return timer_.interval(); }
    void setClock(Clock wall, SteadyClock steady) {
        clock_ = std::move(wall);
        steadyClock_ = std::move(steady);
    }

public slots:
    // One poll now, when the bus is free; the timer calls it.
    void poll();

signals:
    void sampled(const OutputPoller::Sample& sample);
    void paused(const QString& reason);
    // A control system's device stopped answering, or answers again: what the status says.
    void interrupted(const QString& state);
    void runningChanged(bool running);

private:
    void deviceSampled(Sample sample, const session::Outcome& outcome);

    QTimer timer_;
    std::shared_ptr<session::Session> session_;
    Clock clock_;
    SteadyClock steadyClock_;
    QDateTime started_;
    std::optional<QDateTime> silentSince_; // a device's first unanswered poll of this gap
    std::int64_t startedSteadyMs_ = 0;
};
