#pragma once

#include "session/Exchange.h"
#include "session/Outcome.h"
#include "threads/LoopThread.h"

#include <QObject>
#include <QPointer>
#include <QThread>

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

namespace session {

class Session;

// The one owner of the bus, and of the bus thread on which every driver call runs. The rules:
//  1. Every use of an instrument object and of the backends happens on the bus thread, one
//     request at a time, each run to its end (a report box shown inside it included) before
//     another starts. A write and the read that belongs to it are one request.
//  2. Operator actions hand their bus work to perform(): it runs ahead of every background
//     request while the caller waits (the window thread in a local event loop, its windows
//     ignoring input; any other thread blocked).
//  3. Background requests (monitor samples, sequence steps, remote lines, lab-server calls)
//     may come from any thread, each for a session (one supply) or for the bus itself. They
//     wait in order, or are dropped when busy, as they asked; those of a held session wait
//     while it is held (Session::Hold), while other sessions' requests go on.
//  4. Each request ends with an outcome: a value, no usable value, a driver failure with its
//     codes, or dropped with the reason. It is handed to `done` on the requester's thread, and
//     only while the requester still exists; a requester's destruction drops its waiting
//     requests.
//  5. A failure is shown in the usual report box by the owner's thread while the bus thread
//     waits for the answer, unless the request asked for none or the owner shows no boxes (the
//     lab server): then it is only in the outcome.
//  6. Waits are plain: a condition variable for a blocked caller, the event loop of the thread
//     that shows windows.
class BusOwner final : public QObject {
    Q_OBJECT

public:
    enum class Wait { Queue, DropWhenBusy };
    enum class Report { Operator, None };
    // Whether a report asked for on the bus thread is shown by the owner's thread (the windows'),
    // or there are no boxes at all (a server: failures are only told in outcomes).
    enum class Boxes { OnOwnersThread, None };
    // Runs on the bus thread. Returns false when the instrument gave no usable value. It owns
    // what it uses (values, shared pointers): its requester may be gone when it runs.
    using Work = std::function<bool(Exchange&)>;
    using Done = std::function<void(const Outcome&)>;
    using RequestId = std::uint64_t;
    // Made on the window thread while it waits for the bus thread and dropped when the wait
    // ends: the windows ignore input and show the wait cursor meanwhile.
    using OperatorWaitGuard = std::function<std::shared_ptr<void>()>;

    // The panel's one owner, made on the windows' thread, showing boxes there.
    static BusOwner& instance();

    explicit BusOwner(Boxes boxes = Boxes::OnOwnersThread, QObject* parent = nullptr);
    // Stops the bus thread (see shutDown()).
    ~BusOwner() override;

    // A background request, from any thread, for `session` (refused unless it is connected) or,
    // with none, for the bus itself. `done` is called with the outcome on the thread of
    // `requester`, and only while the requester exists (its destruction drops its waiting
    // requests); with no requester it is called on the bus thread, right after the work.
    // Returns the request's number (for cancel()); 0 when it was refused at once.
    RequestId request(std::shared_ptr<Session> session, Work work, Wait wait, Report report,
                      const QObject* requester, Done done);

    // Blocking: runs `work` as a background request and waits for its outcome. From any thread
    // but the bus thread (the owner's thread waits as perform() does). Not started within
    // `startWithin` (0: no limit): Dropped as busy, nothing sent.
    Outcome call(std::shared_ptr<Session> session, Work work, std::chrono::milliseconds startWithin,
                 Report report = Report::None);

    // Runs `work` on the bus thread ahead of every background request and waits for it: on the
    // owner's thread in a local event loop (the operator-wait guard in force), on another
    // thread blocked, on the bus thread at once. An exception thrown by `work` is thrown again
    // here.
    void perform(const std::function<void()>& work);
    template <typename Job> auto performFor(Job job) -> decltype(job()) {
        // The bus thread uses memory of the job's own (the work and its result), never this
        // frame's.
        auto result = std::make_shared<std::optional<decltype(job())>>();
        perform([result, job = std::move(job)]() mutable { result->emplace(job()); });
        return std::move(**result);
    }

    // On the bus thread, outside a request: what waits runs now, not at the next turn of the
    // thread's event loop (a requester living there is answered before its loop turns again).
    void serveNow();

    // A waiting request that is no longer wanted ends Dropped (Cancelled, with `reason`),
    // sending nothing.
    void cancel(RequestId id, const std::string& reason);
    // Every waiting request for `session` ends Dropped with `why`.
    void dropWaitingFor(const Session* session, DropReason why);

    bool isRunning() const;
    // Nothing runs and nothing waiting could start now.
    bool isIdle() const;
    std::size_t waitingCount() const;

    // Installed by the windows (none: nothing happens while the owner's thread waits).
    void setOperatorWaitGuard(OperatorWaitGuard guard) { operatorWaitGuard_ = std::move(guard); }

    bool isBusThread() const { return busThread_.isCurrent(); }
    QThread& busThread() { return *busThread_.thread(); }
    // Until shutDown() has ended it.
    bool busThreadRuns() const { return busThread_.isRunning(); }

    // Drops what waits, runs `lastWork` (releasing the backend, say) on the bus thread and
    // stops it; the caller waits as perform() does. Later requests are dropped (Ending).
    void shutDown(const std::function<void()>& lastWork = {});

signals:
    // shutDown() begins, on its caller's thread, while the bus thread still runs: what lives
    // there (a remote client's connection) is let go of there now.
    void ending();

private:
    friend class Session;
    struct Delivery; // one request's way back
    struct Request {
        RequestId id = 0;
        Work work;
        Report report = Report::Operator;
        std::shared_ptr<Session> session;
        std::shared_ptr<Delivery> delivery;
    };
    struct Job;    // an operator's perform()
    struct Waiter; // a caller waiting for a job or a call

    // Session::Hold
    void hold(Session& session);
    void unhold(Session& session);

    Outcome run(Request& request, std::exception_ptr& thrown);
    void serve(); // the bus thread's turn: runs what may run now
    void wakeBusThread(std::unique_lock<std::mutex>& lock);
    void hand(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Delivery>& delivery,
              Outcome outcome, std::exception_ptr thrown = {});
    void dropWhere(std::unique_lock<std::mutex>& lock,
                   const std::function<bool(const Request&)>& which, DropReason why,
                   const std::string& words = {});
    void forgetRequester(const QObject* requester);
    // Waits until `waiter` is finished, as this thread waits (see perform()).
    void waitFor(Waiter& waiter, std::unique_lock<std::mutex>& lock,
                 std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
    void finish(Waiter& waiter);
    // Under the lock: why a request for `session` cannot be made now, if it cannot.
    std::optional<DropReason> refusal(const Session* session) const;
    // Under the lock: a DropWhenBusy request for `session` would have to wait.
    bool busyFor(const Session* session) const;
    // Under the lock: the first waiting request that may start now.
    std::deque<Request>::iterator nextStartable();

    const Boxes boxes_;
    threads::LoopThread busThread_{"bus"};
    OperatorWaitGuard operatorWaitGuard_;

    mutable std::mutex mutex_; // guards everything below, and each session's holds
    std::condition_variable changed_;
    std::deque<Request> waiting_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::unordered_map<const QObject*, int> watched_; // requesters whose destruction is watched
    RequestId lastId_ = 0;
    bool running_ = false;
    bool runningRequest_ = false;             // what runs is a request, not an operator's job
    const Session* runningSession_ = nullptr; // what runs is for it (nullptr: the bus)
    bool wakePosted_ = false;
    bool ending_ = false;
};

} // namespace session
