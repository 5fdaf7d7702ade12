#include "session/BusOwner.h"

#include "globals/GlobalValues.h"
#include "instrument/operator/OperatorPrompt.h"
#include "session/BriefLock.h"
#include "session/BriefSpin.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace session {
namespace {

Outcome dropped(std::string reason) {
    Outcome outcome;
    outcome.kind = Outcome::Kind::Dropped;
    outcome.reason = std::move(reason);
    return outcome;
}

// How long the bus thread, its queue empty, keeps looking for the next request before it goes
// back to sleep in its event loop: a client's next line or read usually comes within it. A
// lab-server client takes up to a few hundred microseconds between its reads; waking the
// sleeping thread through its event loop would add some 40 us to each.
constexpr auto kBusThreadSpin = std::chrono::microseconds(300);
// How long a caller looks for its outcome before it sleeps (or, on the owner's thread, turns
// its event loop): a query to a controller or gateway on the network is over by then, and
// waking a sleeper costs a fair part of such a query.
constexpr auto kCallerSpin = std::chrono::microseconds(100);

// Set on the bus thread while a request runs: a backend that turns the bus thread's event
// loop inside a call must not start another request from there.
thread_local bool tRunning = false;

} // namespace

Kelvane& Exchange::instrument() {
    if (!instrument_) {
        throw std::logic_error("a request aimed at the bus has no instrument");
    }
    return *instrument_;
}

// One request's way back: `done` on the requester's thread while the requester exists, or
// `direct` on the bus thread (with the owner's lock held) for a caller that waits.
struct BusOwner::Delivery {
    Done done;
    QPointer<QObject> requester;               // checked on the requester's thread only
    const QObject* requesterAddress = nullptr; // compared, never followed
    bool hasRequester = false;
    QObject* courier = nullptr; // on the requester's thread when that is not the owner's
    bool onBusThread = false;   // the requester lives there: no courier, handed over at once
    std::function<void(Outcome, std::exception_ptr)> direct;
    bool started = false;
    Wait wait = Wait::Queue;
};

struct BusOwner::Job {
    std::function<void()> work;
    std::atomic<bool> finished{false}; // set under the owner's lock, looked at without it
    std::exception_ptr thrown;
};

BusOwner& BusOwner::instance() {
    static auto* owner = new BusOwner(); // lives as long as the program; main stops its thread
    return *owner;
}

BusOwner::BusOwner(QObject* parent) : QObject(parent) {
    thread_.setObjectName(QStringLiteral("bus"));
    worker_ = new QObject();
    worker_->moveToThread(&thread_);
    thread_.start();
    // A box asked for on the bus thread is shown by this thread while the bus thread waits.
    QMetaObject::invokeMethod(
        worker_,
        [this] {
            orvandel::routePromptsOfThisThread([this](const orvandel::Prompt& prompt) {
                // The answer comes back under our own lock, where ThreadSanitizer sees it.
                struct Asked {
                    orvandel::Prompt prompt;
                    std::optional<orvandel::PromptAnswer> answer;
                };
                auto asked = std::make_shared<Asked>();
                {
                    const std::lock_guard lock(mutex_);
                    asked->prompt = prompt;
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, asked] {
                        orvandel::Prompt shown;
                        {
                            const std::lock_guard lock(mutex_);
                            shown = asked->prompt;
                        }
                        const auto answer = orvandel::operatorPrompt().ask(shown);
                        const std::lock_guard lock(mutex_);
                        asked->answer = answer;
                        changed_.notify_all();
                    },
                    Qt::QueuedConnection);
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&asked] { return asked->answer.has_value(); });
                return *asked->answer;
            });
        },
        Qt::QueuedConnection);
}

BusOwner::~BusOwner() { shutDown(); }

BusOwner::Foreground::Foreground(BusOwner& owner) : owner_(owner) {
    std::unique_lock lock(owner_.mutex_);
    ++owner_.holds_;
    owner_.dropWhere(
        lock, [](const Request& request) { return request.delivery->wait == Wait::DropWhenBusy; },
        "the bus is busy");
}

BusOwner::Foreground::~Foreground() {
    std::unique_lock lock(owner_.mutex_);
    if (--owner_.holds_ == 0 && !owner_.waiting_.empty()) {
        owner_.wakeBusThread(lock);
    }
}

bool BusOwner::isFree() const {
    const std::lock_guard lock(mutex_);
    return !running_ && holds_ == 0 && jobs_.empty();
}

bool BusOwner::isRunning() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

bool BusOwner::isIdle() const {
    const std::lock_guard lock(mutex_);
    return !running_ && jobs_.empty() && (waiting_.empty() || holds_ > 0);
}

std::size_t BusOwner::waitingCount() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

bool BusOwner::isConnected(Target target) const {
    const std::lock_guard lock(mutex_);
    return connected_.contains(target);
}

void BusOwner::setConnected(Target target, bool connected) {
    std::unique_lock lock(mutex_);
    if (!connected) {
        connected_.erase(target);
        dropWhere(
            lock, [target](const Request& request) { return request.target == target; },
            "not connected");
    } else if (target.isPanel() || added_.contains(target)) {
        connected_.insert(target);
    }
}

BusOwner::Target BusOwner::addInstrument() {
    const std::lock_guard lock(mutex_);
    const Target added = Target::instrument(++lastInstrument_);
    added_.insert(added);
    return added;
}

void BusOwner::removeInstrument(Target target) {
    if (!target.isPanel() && !target.isBus()) {
        releaseInstrument(target);
        const std::lock_guard lock(mutex_);
        added_.erase(target);
    }
}

Kelvane& BusOwner::instrument(Target target) {
    if (target.isPanel()) {
        return GlobalValues::Supply();
    }
    if (target.isBus()) {
        throw std::logic_error("the bus has no instrument object");
    }
    std::unique_ptr<Kelvane>& object = instruments_[target];
    if (!object) {
        object = std::make_unique<Kelvane>();
    }
    return *object;
}

std::optional<std::string> BusOwner::refusal(Target target) const {
    if (ending_) {
        return "the program is ending";
    }
    if (!target.isBus() && !connected_.contains(target)) {
        return "not connected";
    }
    return std::nullopt;
}

bool BusOwner::busyFor(Target target) const {
    if (holds_ > 0 || !jobs_.empty()) {
        return true; // an operator action
    }
    // Another instrument's background work is short: a request waits its turn behind it.
    const auto conflicts = [target](Target other) {
        return other == target || other.isBus() || target.isBus();
    };
    return (running_ && conflicts(runningTarget_)) ||
           std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const Request& request) { return conflicts(request.target); });
}

BusOwner::RequestId BusOwner::request(Work work, Wait wait, Report report, const QObject* requester,
                                      Done done, Target target) {
    auto delivery = std::make_shared<Delivery>();
    delivery->done = std::move(done);
    delivery->wait = wait;
    if (requester) {
        delivery->requester = const_cast<QObject*>(requester);
        delivery->requesterAddress = requester;
        delivery->hasRequester = true;
        if (requester->thread() == &thread_) {
            delivery->onBusThread = true;
        } else if (requester->thread() != thread()) {
            delivery->courier = new QObject();
            delivery->courier->moveToThread(requester->thread());
        }
    }
    std::unique_lock lock = takeBriefly(mutex_);
    std::optional<std::string> refused = refusal(target);
    if (!refused && wait == Wait::DropWhenBusy && busyFor(target)) {
        refused = "the bus is busy";
    }
    if (refused) {
        hand(lock, delivery, dropped(*refused));
        return 0;
    }
    const RequestId id = ++lastId_;
    waiting_.push_back({id, std::move(work), report, target, delivery});
    const bool watch = requester && watched_.emplace(requester, 0).second;
    wakeBusThread(lock);
    lock.unlock();
    if (watch) {
        // Its destruction drops its waiting requests; a running one's outcome is not delivered.
        connect(
            requester, &QObject::destroyed, this, [this](QObject* gone) { forgetRequester(gone); },
            Qt::DirectConnection);
    }
    return id;
}

Outcome BusOwner::call(Work work, std::chrono::milliseconds startWithin, Report report,
                       Target target) {
    if (isBusThread()) {
        return dropped("a request cannot wait for the bus on the bus thread");
    }
    struct State {
        std::atomic<bool> finished{false}; // set under the owner's lock, looked at without it
        // The caller has stopped spinning and turns its event loop: only then does an outcome
        // post it the event that wakes it (sequentially consistent with `finished`, so that
        // one of the two sides always sees the other).
        std::atomic<bool> asleep{false};
        Outcome outcome;
        std::exception_ptr thrown;
    };
    auto state = std::make_shared<State>();
    auto delivery = std::make_shared<Delivery>();
    const bool here = QThread::currentThread() == thread();
    delivery->direct = [this, state, here](Outcome outcome, std::exception_ptr thrown) {
        state->outcome = std::move(outcome);
        state->thrown = std::move(thrown);
        state->finished.store(true);
        changed_.notify_all();
        if (here && state->asleep.load()) {
            QMetaObject::invokeMethod(
                this, [] {}, Qt::QueuedConnection); // wakes its wait
        }
    };
    std::unique_lock lock = takeBriefly(mutex_);
    if (const std::optional<std::string> refused = refusal(target)) {
        return dropped(*refused);
    }
    const RequestId id = ++lastId_;
    waiting_.push_back({id, std::move(work), report, target, delivery});
    wakeBusThread(lock);
    lock.unlock();
    // Waits for the outcome; past `startWithin`, a request that has not started is withdrawn.
    const auto finished = [&state] { return state->finished.load(); };
    if (spinBriefly(finished, kCallerSpin, &busProcessor_)) {
        // Written before `finished` was set: no need to wait for the bus thread's lock.
        if (state->thrown) {
            std::rethrow_exception(state->thrown);
        }
        return state->outcome;
    }
    if (here) {
        state->asleep.store(true);
        QTimer limit;
        limit.setSingleShot(true);
        if (startWithin.count() > 0) {
            limit.start(startWithin);
        }
        waitHere([&] { return finished() || (startWithin.count() > 0 && !limit.isActive()); });
    } else {
        lock.lock();
        if (startWithin.count() > 0) {
            changed_.wait_for(lock, startWithin, finished);
        } else {
            changed_.wait(lock, finished);
        }
        lock.unlock();
    }
    lock.lock();
    if (!state->finished && !delivery->started) {
        const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                        [id](const Request& request) { return request.id == id; });
        if (found != waiting_.end()) {
            waiting_.erase(found);
            return dropped("the bus is busy");
        }
    }
    if (here) {
        lock.unlock();
        waitHere(finished);
        lock.lock();
    } else {
        changed_.wait(lock, finished);
    }
    if (state->thrown) {
        std::rethrow_exception(state->thrown);
    }
    return state->outcome;
}

void BusOwner::perform(const std::function<void()>& work) {
    if (isBusThread() || thread_.isFinished()) {
        work(); // nested in bus work, or the bus thread is gone with the program's end
        return;
    }
    auto job = std::make_shared<Job>();
    job->work = work;
    {
        std::unique_lock lock = takeBriefly(mutex_);
        jobs_.push_back(job);
        wakeBusThread(lock);
    }
    const auto finished = [&job] { return job->finished.load(std::memory_order_acquire); };
    if (spinBriefly(finished, kCallerSpin, &busProcessor_)) {
        // done at once: no wait cursor
    } else if (QThread::currentThread() == thread()) {
        const std::shared_ptr<void> guard = operatorWaitGuard_ ? operatorWaitGuard_() : nullptr;
        waitHere(finished);
    } else {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, finished);
    }
    {
        // The bus thread lets go of the job under this lock: taken here, that comes first.
        const std::lock_guard lock(mutex_);
    }
    if (job->thrown) {
        std::rethrow_exception(job->thrown);
    }
}

void BusOwner::waitHere(const std::function<bool()>& finished) {
    // A loop of its own, not QEventLoop::exec(): that returns at once after quit() (ending).
    while (!finished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BusOwner::cancel(RequestId id, const std::string& reason) {
    std::unique_lock lock(mutex_);
    dropWhere(
        lock, [id](const Request& request) { return request.id == id; }, reason);
}

void BusOwner::dropWaiting(const std::string& reason) {
    std::unique_lock lock(mutex_);
    dropWhere(
        lock, [](const Request&) { return true; }, reason);
}

void BusOwner::dropWhere(std::unique_lock<std::mutex>& lock,
                         const std::function<bool(const Request&)>& which,
                         const std::string& reason) {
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
        hand(lock, request.delivery, dropped(reason));
    }
}

void BusOwner::forgetRequester(const QObject* requester) {
    std::unique_lock lock(mutex_);
    watched_.erase(requester);
    // Dropped without a word: nobody is left to tell.
    std::erase_if(waiting_, [requester](const Request& request) {
        return request.delivery->requesterAddress == requester;
    });
}

void BusOwner::wakeBusThread(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    arrivals_.fetch_add(1, std::memory_order_release);
    if (!wakePosted_) {
        wakePosted_ = true;
        QMetaObject::invokeMethod(
            worker_, [this] { serve(); }, Qt::QueuedConnection);
    }
}

void BusOwner::hand(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Delivery>& delivery,
                    Outcome outcome, std::exception_ptr thrown) {
    (void)lock;
    if (delivery->direct) {
        delivery->direct(std::move(outcome), std::move(thrown));
        return;
    }
    if (!delivery->hasRequester) {
        // Called on the bus thread after the work (or where it was refused), without the lock.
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
    if (delivery->onBusThread || delivery->courier) {
        // Posted to the requester's thread: to the bus thread's own worker (a requester there
        // whose request was dropped or refused), or to the courier made for that thread.
        QObject* courier = delivery->courier;
        QMetaObject::invokeMethod(
            courier ? courier : worker_,
            [delivery, outcome = std::move(outcome), thrown, courier] {
                if (courier) {
                    courier->deleteLater();
                }
                if (thrown) {
                    std::rethrow_exception(thrown);
                }
                if (!delivery->requester.isNull() && delivery->done) {
                    delivery->done(outcome);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    returned_.push_back({delivery, std::move(outcome), std::move(thrown)});
    if (!deliveryPosted_) {
        deliveryPosted_ = true;
        QMetaObject::invokeMethod(
            this, [this] { deliver(); }, Qt::QueuedConnection);
    }
}

void BusOwner::deliver() {
    for (;;) {
        Returned next;
        {
            const std::lock_guard lock(mutex_);
            if (returned_.empty()) {
                deliveryPosted_ = false;
                return;
            }
            next = std::move(returned_.front());
            returned_.pop_front();
        }
        try {
            if (next.thrown) {
                std::rethrow_exception(next.thrown);
            }
            if (!next.delivery->requester.isNull() && next.delivery->done) {
                next.delivery->done(next.outcome);
            }
        } catch (...) {
            // What is still to be handed over goes at the next turn.
            const std::lock_guard lock(mutex_);
            deliveryPosted_ = !returned_.empty();
            if (deliveryPosted_) {
                QMetaObject::invokeMethod(
                    this, [this] { deliver(); }, Qt::QueuedConnection);
            }
            throw;
        }
    }
}

void BusOwner::serveNow() {
    if (!isBusThread() || tRunning) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (waiting_.empty() && jobs_.empty()) {
            return;
        }
    }
    serve();
}

void BusOwner::serve() {
    if (tRunning) {
        // Turned from inside a running request: the running turn's loop takes the rest.
        const std::lock_guard lock(mutex_);
        wakePosted_ = false;
        return;
    }
    std::unique_lock lock(mutex_);
    wakePosted_ = false;
    // A requester on this thread (the remote endpoint's client) was answered: its next line
    // comes through its socket, which this thread's event loop watches, not by a request.
    bool answeredHere = false;
    bool served = false; // a woken thread that finds nothing to do goes back to sleep at once
    for (;;) {
        if (!jobs_.empty()) {
            const std::shared_ptr<Job> job = jobs_.front();
            jobs_.pop_front();
            busProcessor_.store(currentProcessor(), std::memory_order_relaxed);
            running_ = true;
            lock.unlock();
            std::exception_ptr thrown;
            tRunning = true;
            try {
                job->work();
            } catch (...) {
                thrown = std::current_exception();
            }
            tRunning = false;
            lockBriefly(lock);
            running_ = false;
            served = true;
            job->thrown = thrown;
            job->finished = true;
            changed_.notify_all();
            QMetaObject::invokeMethod(
                this, [] {}, Qt::QueuedConnection); // wakes its waiter
            continue;
        }
        if (waiting_.empty() && (answeredHere || !served)) {
            return;
        }
        if (waiting_.empty() && !ending_) {
            // Looks for the next arrival a little longer before sleeping; meanwhile callers
            // need not wake this thread (as if a wake were posted).
            const std::uint64_t seen = arrivals_.load(std::memory_order_relaxed);
            wakePosted_ = true;
            lock.unlock();
            spinBriefly(
                [this, seen] {
                    busProcessor_.store(currentProcessor(), std::memory_order_relaxed);
                    return arrivals_.load(std::memory_order_acquire) != seen;
                },
                kBusThreadSpin);
            // A caller seen arriving may still be letting go of the lock.
            lockBriefly(lock);
            wakePosted_ = false;
            // Whatever came meanwhile, up to now, posted no wake: it is taken here.
            if (!jobs_.empty() || (holds_ == 0 && !waiting_.empty())) {
                continue;
            }
            return;
        }
        if (holds_ > 0 || waiting_.empty()) {
            return;
        }
        Request next = std::move(waiting_.front());
        waiting_.pop_front();
        if (!next.target.isBus() && !connected_.contains(next.target)) {
            hand(lock, next.delivery, dropped("not connected"));
            continue;
        }
        next.delivery->started = true;
        busProcessor_.store(currentProcessor(), std::memory_order_relaxed);
        running_ = true;
        runningTarget_ = next.target;
        lock.unlock();
        std::exception_ptr thrown;
        Outcome outcome = run(next.work, next.report, next.target, thrown);
        lockBriefly(lock);
        running_ = false;
        served = true;
        if (next.delivery->onBusThread && !thrown) {
            // Its answer leaves now, not at a later turn of this thread's loop.
            lock.unlock();
            if (!next.delivery->requester.isNull() && next.delivery->done) {
                next.delivery->done(outcome);
            }
            lock.lock();
            answeredHere = true;
            continue;
        }
        hand(lock, next.delivery, std::move(outcome), thrown);
    }
}

Outcome BusOwner::run(const Work& work, Report report, Target target, std::exception_ptr& thrown) {
    if (tRunning) {
        Q_ASSERT_X(false, "BusOwner::run", "entered while a request runs");
        return dropped("another request is running");
    }
    tRunning = true;
    Outcome outcome;
    {
        const instrument::FailureCapture capture(
            report == Report::None ? instrument::FailureCapture::Report::Silently
                                   : instrument::FailureCapture::Report::ToOperator);
        Exchange exchange(target.isBus() ? nullptr : &instrument(target), capture);
        bool usable = false;
        try {
            usable = work(exchange);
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

void BusOwner::releaseInstrument(Target target) {
    if (target.isBus()) {
        return;
    }
    {
        // Work on the bus itself and on other instruments goes on: it never touches this one.
        std::unique_lock lock(mutex_);
        dropWhere(
            lock, [target](const Request& request) { return request.target == target; },
            "the instrument was released");
    }
    setConnected(target, false);
    const Foreground operatorAction(*this);
    perform([this, target] {
        if (target.isPanel()) {
            GlobalValues::ReleaseSupply();
            return;
        }
        const auto found = instruments_.find(target);
        if (found != instruments_.end()) {
            // Moved out first, so the entry is already empty while the clean-up runs.
            const std::unique_ptr<Kelvane> released = std::move(found->second);
            instruments_.erase(found);
        }
    });
}

void BusOwner::shutDown(const std::function<void()>& lastWork) {
    if (thread_.isFinished() || !thread_.isRunning()) {
        if (lastWork) {
            lastWork();
        }
        delete worker_;
        worker_ = nullptr;
        return;
    }
    {
        std::unique_lock lock(mutex_);
        ending_ = true;
        dropWhere(
            lock, [](const Request&) { return true; }, "the program is ending");
    }
    perform([lastWork] {
        if (lastWork) {
            lastWork();
        }
        QThread::currentThread()->quit();
    });
    // The bus thread is leaving its loop: nothing there needs this thread any more.
    thread_.wait();
    {
        // Its last use of the owner's state was under this lock: taking it orders that use
        // before the destruction here, where ThreadSanitizer sees it (Qt's wait it does not).
        const std::lock_guard lock(mutex_);
    }
    delete worker_;
    worker_ = nullptr;
}

} // namespace session
