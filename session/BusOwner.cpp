#include "session/BusOwner.h"

#include "instrument/Kelvane.h"
#include "session/BoxRoute.h"
#include "session/Session.h"
#include "threads/Handover.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace session {
namespace {

// Set on the bus thread while a request or a job runs: a backend that turns the bus thread's
// event loop inside a call must not start another request from there.
thread_local bool tRunning = false;

} // namespace

Kelvane& Exchange::instrument() {
    if (!session_) {
        throw std::logic_error("a request for the bus itself has no instrument");
    }
    return session_->supply();
}

// A caller waiting for its job or call: woken through the condition variable, or, while it
// turns its thread's event loop, through that loop.
struct BusOwner::Waiter {
    bool finished = false;                    // under the owner's lock
    QAbstractEventDispatcher* loop = nullptr; // under the owner's lock
};

// One request's way back: `done` on the requester's thread while the requester exists, or the
// outcome to a caller waiting in call().
struct BusOwner::Delivery {
    Done done;
    QPointer<QObject> requester;               // followed on the requester's thread only
    const QObject* requesterAddress = nullptr; // compared, never followed
    QThread* requesterThread = nullptr;
    Wait wait = Wait::Queue;
    bool started = false; // under the owner's lock
    struct Call {
        Waiter waiter;
        Outcome outcome;
        std::exception_ptr thrown;
    };
    std::shared_ptr<Call> call; // for a caller waiting in call()
};

struct BusOwner::Job {
    std::function<void()> work;
    Waiter waiter;
    std::exception_ptr thrown;
};

BusOwner& BusOwner::instance() {
    static auto* owner = new BusOwner(); // lives as long as the program; main stops its thread
    return *owner;
}

BusOwner::BusOwner(Boxes boxes, QObject* parent) : QObject(parent), boxes_(boxes) {
    if (boxes_ == Boxes::OnOwnersThread) {
        threads::post(busThread_.thread(), [this] { routeBoxesOfThisThreadTo(this); });
    }
}

BusOwner::~BusOwner() { shutDown(); }

void BusOwner::hold(Session& session) {
    std::unique_lock lock(mutex_);
    ++session.holds_;
    dropWhere(
        lock,
        [&session](const Request& request) {
            return request.session.get() == &session &&
                   request.delivery->wait == Wait::DropWhenBusy;
        },
        DropReason::Busy);
}

void BusOwner::unhold(Session& session) {
    std::unique_lock lock(mutex_);
    if (--session.holds_ == 0 &&
        std::any_of(waiting_.begin(), waiting_.end(), [&session](const Request& request) {
            return request.session.get() == &session;
        })) {
        wakeBusThread(lock);
    }
}

bool BusOwner::isRunning() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

bool BusOwner::isIdle() const {
    const std::lock_guard lock(mutex_);
    return !running_ && jobs_.empty() &&
           std::none_of(waiting_.begin(), waiting_.end(), [](const Request& request) {
               return !request.session || request.session->holds_ == 0;
           });
}

std::size_t BusOwner::waitingCount() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::optional<DropReason> BusOwner::refusal(const Session* session) const {
    if (ending_) {
        return DropReason::Ending;
    }
    if (session && !session->isConnected()) {
        return DropReason::NotConnected;
    }
    return std::nullopt;
}

bool BusOwner::busyFor(const Session* session) const {
    if (session && session->holds_ > 0) {
        return true; // its operator's action, or its settings dialog
    }
    // Another supply's background work is short: a request waits its turn behind it, as it
    // does behind another window's operator action.
    const auto conflicts = [session](const Session* other) {
        return other == session || other == nullptr || session == nullptr;
    };
    return (running_ && runningRequest_ && conflicts(runningSession_)) ||
           std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const Request& request) { return conflicts(request.session.get()); });
}

std::deque<BusOwner::Request>::iterator BusOwner::nextStartable() {
    return std::find_if(waiting_.begin(), waiting_.end(), [](const Request& request) {
        return !request.session || request.session->holds_ == 0;
    });
}

BusOwner::RequestId BusOwner::request(std::shared_ptr<Session> session, Work work, Wait wait,
                                      Report report, const QObject* requester, Done done) {
    auto delivery = std::make_shared<Delivery>();
    delivery->done = std::move(done);
    delivery->wait = wait;
    if (requester) {
        delivery->requester = const_cast<QObject*>(requester);
        delivery->requesterAddress = requester;
        delivery->requesterThread = requester->thread();
    }
    std::unique_lock lock(mutex_);
    const bool watch = requester && watched_.emplace(requester, 0).second;
    std::optional<DropReason> refused = refusal(session.get());
    if (!refused && wait == Wait::DropWhenBusy && busyFor(session.get())) {
        refused = DropReason::Busy;
    }
    RequestId id = 0;
    if (refused) {
        hand(lock, delivery, Outcome::dropped(*refused));
    } else {
        id = ++lastId_;
        waiting_.push_back({id, std::move(work), report, std::move(session), delivery});
        wakeBusThread(lock);
    }
    lock.unlock();
    if (watch) {
        // Its destruction drops its waiting requests; a running one's outcome is not handed.
        connect(
            requester, &QObject::destroyed, this, [this](QObject* gone) { forgetRequester(gone); },
            Qt::DirectConnection);
    }
    return id;
}

Outcome BusOwner::call(std::shared_ptr<Session> session, Work work,
                       std::chrono::milliseconds startWithin, Report report) {
    if (isBusThread()) {
        return Outcome::dropped(DropReason::OnBusThread);
    }
    auto delivery = std::make_shared<Delivery>();
    delivery->call = std::make_shared<Delivery::Call>();
    Delivery::Call& state = *delivery->call;
    std::unique_lock lock(mutex_);
    if (const std::optional<DropReason> refused = refusal(session.get())) {
        return Outcome::dropped(*refused);
    }
    const RequestId id = ++lastId_;
    waiting_.push_back({id, std::move(work), report, std::move(session), delivery});
    wakeBusThread(lock);
    if (startWithin.count() > 0) {
        waitFor(state.waiter, lock, std::chrono::steady_clock::now() + startWithin);
        if (!state.waiter.finished && !delivery->started) {
            // Withdrawn unsent: a caller with a deadline of its own (a lab client) is told now.
            std::erase_if(waiting_, [id](const Request& request) { return request.id == id; });
            return Outcome::dropped(DropReason::Busy);
        }
    }
    waitFor(state.waiter, lock);
    if (state.thrown) {
        std::rethrow_exception(state.thrown);
    }
    return state.outcome;
}

void BusOwner::perform(const std::function<void()>& work) {
    if (isBusThread() || !busThread_.isRunning()) {
        work(); // nested in bus work, or the bus thread is gone with the program's end
        return;
    }
    auto job = std::make_shared<Job>();
    job->work = work;
    std::unique_lock lock(mutex_);
    jobs_.push_back(job);
    wakeBusThread(lock);
    waitFor(job->waiter, lock);
    lock.unlock();
    if (job->thrown) {
        std::rethrow_exception(job->thrown);
    }
}

void BusOwner::waitFor(Waiter& waiter, std::unique_lock<std::mutex>& lock,
                       std::optional<std::chrono::steady_clock::time_point> until) {
    const auto overdue = [&until] { return until && std::chrono::steady_clock::now() >= *until; };
    if (QThread::currentThread() != thread()) {
        if (until) {
            changed_.wait_until(lock, *until, [&waiter] { return waiter.finished; });
        } else {
            changed_.wait(lock, [&waiter] { return waiter.finished; });
        }
        return;
    }
    if (waiter.finished) {
        return;
    }
    // The owner's thread (the windows'): its event loop turns, so windows repaint and boxes the
    // bus thread asks for are shown; the operator-wait guard makes the windows ignore input.
    // A loop of its own, not QEventLoop::exec(): that returns at once after quit() (ending).
    waiter.loop = QAbstractEventDispatcher::instance();
    lock.unlock();
    {
        const std::shared_ptr<void> guard = operatorWaitGuard_ ? operatorWaitGuard_() : nullptr;
        QTimer deadline; // wakes the loop at `until` (armed again should it fire early)
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        for (;;) {
            {
                const std::lock_guard look(mutex_);
                if (waiter.finished || overdue()) {
                    waiter.loop = nullptr;
                    break;
                }
            }
            if (until && !deadline.isActive()) {
                deadline.start(std::chrono::ceil<std::chrono::milliseconds>(
                    *until - std::chrono::steady_clock::now()));
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    lock.lock();
}

void BusOwner::finish(Waiter& waiter) {
    waiter.finished = true;
    changed_.notify_all();
    if (waiter.loop) {
        waiter.loop->wakeUp(); // no event left behind: a loop not turning does not collect one
    }
}

void BusOwner::cancel(RequestId id, const std::string& reason) {
    std::unique_lock lock(mutex_);
    dropWhere(
        lock, [id](const Request& request) { return request.id == id; }, DropReason::Cancelled,
        reason);
}

void BusOwner::dropWaitingFor(const Session* session, DropReason why) {
    std::unique_lock lock(mutex_);
    dropWhere(
        lock, [session](const Request& request) { return request.session.get() == session; }, why);
}

void BusOwner::dropWhere(std::unique_lock<std::mutex>& lock,
                         const std::function<bool(const Request&)>& which, DropReason why,
                         const std::string& words) {
    std::deque<Request> dropping;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (which(*it)) {
            dropping.push_back(std::move(*it));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    for (Request& request : dropping) {
        hand(lock, request.delivery, Outcome::dropped(why, words));
    }
}

void BusOwner::forgetRequester(const QObject* requester) {
    const std::lock_guard lock(mutex_);
    watched_.erase(requester);
    // Dropped without a word: nobody is left to tell.
    std::erase_if(waiting_, [requester](const Request& request) {
        return request.delivery->requesterAddress == requester;
    });
}

void BusOwner::wakeBusThread(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    if (!wakePosted_) {
        wakePosted_ = true;
        threads::post(busThread_.thread(), [this] { serve(); });
    }
}

void BusOwner::hand(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Delivery>& delivery,
                    Outcome outcome, std::exception_ptr thrown) {
    if (delivery->call) {
        delivery->call->outcome = std::move(outcome);
        delivery->call->thrown = std::move(thrown);
        finish(delivery->call->waiter);
        return;
    }
    if (!delivery->requesterAddress) {
        // On the bus thread after the work (or where it was refused), without the lock.
        lock.unlock();
        try {
            if (delivery->done) {
                delivery->done(outcome);
            }
        } catch (...) {
            lock.lock();
            throw;
        }
        lock.lock();
        return;
    }
    if (!watched_.contains(delivery->requesterAddress)) {
        return; // the requester is gone
    }
    // Handed to the requester's thread, and called there only while the requester exists.
    threads::post(delivery->requester.data(), [delivery, outcome = std::move(outcome), thrown] {
        if (thrown) {
            std::rethrow_exception(thrown);
        }
        if (delivery->done) {
            delivery->done(outcome);
        }
    });
}

void BusOwner::serveNow() {
    if (!isBusThread() || tRunning) {
        return;
    }
    serve();
}

void BusOwner::serve() {
    std::unique_lock lock(mutex_);
    wakePosted_ = false;
    if (tRunning) {
        return; // turned from inside a running request: the running turn's loop takes the rest
    }
    for (;;) {
        if (!jobs_.empty()) {
            const std::shared_ptr<Job> job = jobs_.front();
            jobs_.pop_front();
            running_ = true;
            lock.unlock();
            std::exception_ptr thrown;
            tRunning = true;
            try {
                if (boxes_ == Boxes::None) {
                    const instrument::FailureCapture silently(
                        instrument::FailureCapture::Report::Silently);
                    job->work();
                } else {
                    job->work();
                }
            } catch (...) {
                thrown = std::current_exception();
            }
            tRunning = false;
            lock.lock();
            running_ = false;
            job->thrown = thrown;
            finish(job->waiter);
            continue;
        }
        const auto next = nextStartable();
        if (next == waiting_.end()) {
            return;
        }
        Request request = std::move(*next);
        waiting_.erase(next);
        if (request.session && !request.session->isConnected()) {
            hand(lock, request.delivery, Outcome::dropped(DropReason::NotConnected));
            continue;
        }
        request.delivery->started = true;
        running_ = true;
        runningRequest_ = true;
        runningSession_ = request.session.get();
        lock.unlock();
        std::exception_ptr thrown;
        Outcome outcome = run(request, thrown);
        lock.lock();
        running_ = false;
        runningRequest_ = false;
        runningSession_ = nullptr;
        const Delivery& delivery = *request.delivery;
        if (delivery.requesterThread == busThread_.thread() && !thrown && !delivery.call) {
            // A requester living here (a remote client) has its answer now, not at a later turn
            // of this thread's loop; it cannot be destroyed meanwhile, it lives here.
            lock.unlock();
            if (!delivery.requester.isNull() && delivery.done) {
                delivery.done(outcome);
            }
            lock.lock();
            continue;
        }
        hand(lock, request.delivery, std::move(outcome), thrown);
    }
}

Outcome BusOwner::run(Request& request, std::exception_ptr& thrown) {
    if (tRunning) {
        Q_ASSERT_X(false, "BusOwner::run", "entered while a request runs");
        return Outcome::dropped(DropReason::Busy, "another request is running");
    }
    tRunning = true;
    Outcome outcome;
    {
        const bool toOperator = request.report == Report::Operator && boxes_ != Boxes::None;
        const instrument::FailureCapture capture(
            toOperator ? instrument::FailureCapture::Report::ToOperator
                       : instrument::FailureCapture::Report::Silently);
        Exchange exchange(request.session.get(), capture);
        bool usable = false;
        try {
            usable = request.work(exchange);
        } catch (...) {
            thrown = std::current_exception();
        }
        if (capture.failure()) {
            outcome.kind = Outcome::Kind::DriverFailure;
            outcome.failure = capture.failure();
        } else if (!usable) {
            outcome.kind = Outcome::Kind::NoValue;
        }
    }
    tRunning = false;
    return outcome;
}

void BusOwner::shutDown(const std::function<void()>& lastWork) {
    if (busThread_.isRunning()) {
        emit ending();
    }
    if (!busThread_.isRunning()) {
        if (lastWork) {
            lastWork();
        }
        return;
    }
    {
        std::unique_lock lock(mutex_);
        ending_ = true;
        dropWhere(
            lock, [](const Request&) { return true; }, DropReason::Ending);
    }
    // Waited for as any operator action (a box its clean-up raises is shown meanwhile); then
    // the bus thread leaves its loop and is joined.
    perform([lastWork] {
        if (lastWork) {
            lastWork();
        }
    });
    busThread_.stop();
}

} // namespace session
