#pragma once

#include "instrument/DriverFailure.h"
#include "session/Target.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class Kelvane;

// The one owner of the instrument's bus time, and of the bus thread on which every driver call
// runs. The rules:
//  1. Every use of the instrument object and of the backends happens on the bus thread, one
//     request at a time, each run to its end (a report box shown inside it included) before
//     another starts. A write and the read that belongs to it are one request.
//  2. Operator actions hold a Foreground scope for their whole run (their settings dialogs
//     included) and hand their bus work to perform(): it runs ahead of every background
//     request while the window thread waits without blocking (windows repaint; the installed
//     operator-wait guard makes the instrument's windows ignore input meanwhile).
//  3. Background requests (monitor samples, sequence steps, remote lines, lab-server calls)
//     may come from any thread. They start only while nothing runs and no Foreground is held;
//     they wait in order, or are dropped when the bus is busy, as they asked.
//  4. Each request ends with an outcome: a value, no usable value, a driver failure with its
//     codes, or dropped with the reason; nobody above the instrument layer reads the driver.
//     The outcome is handed to `done` on the requester's thread, and only while the requester
//     still exists; a requester's destruction drops its waiting requests.
//  5. A failure is shown in the usual report box (by the window thread, while the bus thread
//     waits for the answer) unless the request asked for none; waiting requests are dropped
//     when the instrument object is released.
//  6. Several instruments may share the bus, each with its own object and its own connected
//     state (the panel's, and one for each instrument window added beside it). A background
//     request that is dropped when the bus is busy is not dropped for another instrument's
//     background request: it waits its turn behind it.
namespace session {

struct Outcome {
    enum class Kind { Value, NoValue, DriverFailure, Dropped };
    Kind kind = Kind::Value;
    std::optional<instrument::DriverFailure> failure; // with DriverFailure
    std::string reason;                               // with Dropped
};

// What a piece of work sees while it runs (on the bus thread).
class Exchange {
public:
    Exchange(Kelvane* instrument, const instrument::FailureCapture& capture)
        : instrument_(instrument), capture_(capture) {}
    // The request's connected instrument; only for requests aimed at one (not Target::Bus).
    Kelvane& instrument();
    bool hasInstrument() const { return instrument_ != nullptr; }
    // A driver call of this request has failed (work that goes on after one usually should not).
    bool failed() const { return capture_.failure().has_value(); }

private:
    Kelvane* instrument_;
    const instrument::FailureCapture& capture_;
};

class BusOwner final : public QObject {
    Q_OBJECT

public:
    enum class Wait { Queue, DropWhenBusy };
    enum class Report { Operator, None };
    // Panel (or an added instrument): work on that instrument, refused unless it is connected.
    // Bus: work that brings its own instrument object (captured) or uses only the driver layer.
    using Target = session::Target;
    // Runs on the bus thread. Returns false when the instrument gave no usable value. It owns
    // what it uses (values, shared pointers): its requester may be gone when it runs.
    using Work = std::function<bool(Exchange&)>;
    using Done = std::function<void(const Outcome&)>;
    using RequestId = std::uint64_t;
    // Made on the window thread when an operator action starts waiting for the bus thread and
    // dropped when it ends: the windows ignore input and show the wait cursor meanwhile.
    using OperatorWaitGuard = std::function<std::shared_ptr<void>()>;

    // The program's one owner, made on the windows' thread.
    static BusOwner& instance();

    explicit BusOwner(QObject* parent = nullptr);
    // Stops the bus thread (see shutDown()).
    ~BusOwner() override;

    // Held by an operator action for its whole run: background requests do not start meanwhile.
    class Foreground {
    public:
        explicit Foreground(BusOwner& owner = BusOwner::instance());
        ~Foreground();
        Foreground(const Foreground&) = delete;
        Foreground& operator=(const Foreground&) = delete;

    private:
        BusOwner& owner_;
    };

    // A background request, from any thread. `done` is called with the outcome on the thread of
    // `requester`, and only while the requester exists (its destruction drops its waiting
    // requests); with no requester it is called on the bus thread, right after the work.
    // Returns the request's number (for cancel()); 0 when it was refused at once.
    RequestId request(Work work, Wait wait, Report report, const QObject* requester, Done done,
                      Target target = Target::Panel);

    // Blocking: runs `work` as a background request and waits for its outcome. From any thread
    // but the bus thread (the window thread waits without blocking, as perform() does). Not
    // started within `startWithin` (0: no limit): Dropped with "the bus is busy", nothing sent.
    Outcome call(Work work, std::chrono::milliseconds startWithin, Report report = Report::None,
                 Target target = Target::Bus);

    // Runs `work` on the bus thread ahead of every background request and waits for it: on the
    // window thread with a local event loop (the operator-wait guard in force), on another
    // thread blocking, on the bus thread at once. An exception thrown by `work` is thrown
    // again here.
    void perform(const std::function<void()>& work);
    template <typename Work> auto performFor(Work work) -> decltype(work()) {
        // The bus thread uses memory of the job's own (the work and its result), never this
        // frame's.
        auto result = std::make_shared<std::optional<decltype(work())>>();
        perform([result, work = std::move(work)]() mutable { result->emplace(work()); });
        return std::move(**result);
    }

    // On the bus thread, outside a request: what waits runs now, not at the next turn of the
    // thread's event loop. A requester living on the bus thread (the remote endpoint's client)
    // gets each outcome as soon as its work is done, so a line read there is answered before
    // the loop turns again.
    void serveNow();

    // A waiting request that is no longer wanted ends Dropped with `reason`, sending nothing.
    void cancel(RequestId id, const std::string& reason);

    // Nothing running and no Foreground held.
    bool isFree() const;
    bool isRunning() const;
    // Nothing runs and nothing waiting could start now (none waits, or a Foreground holds it).
    bool isIdle() const;
    std::size_t waitingCount() const;
    // Ends every waiting request with Dropped and `reason`.
    void dropWaiting(const std::string& reason);

    // Told by the instrument's window: after a Connect that returned 1, until Disconnect.
    // Requests aimed at the instrument are refused ("not connected") otherwise.
    void setConnected(bool connected) { setConnected(Target::Panel, connected); }
    void setConnected(Target target, bool connected);
    bool isConnected() const { return isConnected(Target::Panel); }
    bool isConnected(Target target) const;
    // Window thread: not connected any more, waiting requests dropped, then the instrument
    // object released on the bus thread (its clean-up traffic and reports as an operator
    // action); the window thread waits for it without blocking.
    void releaseInstrument(Target target = Target::Panel);

    // One more instrument on the bus (for a window added beside the panel's), unconnected.
    Target addInstrument();
    // The instrument is released (as releaseInstrument()) and forgotten: requests aimed at it
    // are refused from now on.
    void removeInstrument(Target target);
    // On the bus thread (inside perform() or a request): the target's instrument object,
    // made on first use. The panel's is GlobalValues::Supply().
    Kelvane& instrument(Target target);

    // Installed by the windows (none: nothing happens while an operator action waits).
    void setOperatorWaitGuard(OperatorWaitGuard guard) { operatorWaitGuard_ = std::move(guard); }

    bool isBusThread() const { return QThread::currentThread() == &thread_; }
    QThread& busThread() { return thread_; }

    // Drops what waits, runs `lastWork` (releasing the backend, say) on the bus thread and
    // stops it; the caller waits as perform() does. Later requests are dropped ("the program is
    // ending").
    void shutDown(const std::function<void()>& lastWork = {});

private:
    struct Delivery; // one request's way back to its requester
    struct Request {
        RequestId id = 0;
        Work work;
        Report report = Report::Operator;
        Target target = Target::Panel;
        std::shared_ptr<Delivery> delivery;
    };
    struct Job; // an operator's perform()
    struct Returned {
        std::shared_ptr<Delivery> delivery;
        Outcome outcome;
        std::exception_ptr thrown;
    };

    Outcome run(const Work& work, Report report, Target target, std::exception_ptr& thrown);
    void serve(); // the bus thread's turn: runs what may run now
    void wakeBusThread(std::unique_lock<std::mutex>& lock);
    void hand(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Delivery>& delivery,
              Outcome outcome, std::exception_ptr thrown = {});
    void deliver(); // the window thread's turn: the outcomes for requesters living there
    void dropWhere(std::unique_lock<std::mutex>& lock,
                   const std::function<bool(const Request&)>& which, const std::string& reason);
    void forgetRequester(const QObject* requester);
    void waitHere(const std::function<bool()>& finished);
    // Under the lock: why a request for `target` cannot be made now, if it cannot.
    std::optional<std::string> refusal(Target target) const;
    // Under the lock: a DropWhenBusy request for `target` would have to wait.
    bool busyFor(Target target) const;

    QThread thread_;
    QObject* worker_ = nullptr; // lives on the bus thread; a queued call to it wakes it
    OperatorWaitGuard operatorWaitGuard_;

    mutable std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    std::deque<Request> waiting_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::deque<Returned> returned_;                   // for requesters on the owner's thread
    std::unordered_map<const QObject*, int> watched_; // requesters whose destruction is watched
    RequestId lastId_ = 0;
    int holds_ = 0;
    bool running_ = false;
    bool inRun_ = false;
    bool wakePosted_ = false;
    // Where the bus thread last ran: a waiter there lets go of the processor rather than spin.
    std::atomic<int> busProcessor_{-1};
    std::atomic<std::uint64_t> arrivals_{
        0}; // wakes asked for; looked at by the spinning bus thread
    bool deliveryPosted_ = false;
    Target runningTarget_ = Target::Bus;
    std::unordered_set<Target> connected_;
    std::unordered_set<Target> added_; // instruments of added windows not yet removed
    int lastInstrument_ = Target::Panel.number();
    bool ending_ = false;

    // Bus thread only: the added instruments' objects.
    std::unordered_map<Target, std::unique_ptr<Kelvane>> instruments_;
};

} // namespace session
