#include "session/BusOwner.h"

#include "globals/GlobalValues.h"

#include <algorithm>

namespace session {
namespace {

// While the bus is held (a modal dialog, a long foreground action), how often a waiting
// request looks again.
constexpr int kRetryMilliseconds = 20;

Outcome dropped(std::string reason) {
    Outcome outcome;
    outcome.kind = Outcome::Kind::Dropped;
    outcome.reason = std::move(reason);
    return outcome;
}

} // namespace

BusOwner& BusOwner::instance() {
    static auto* owner = new BusOwner(); // lives as long as the program
    return *owner;
}

BusOwner::BusOwner(QObject* parent) : QObject(parent) {
    turn_.setSingleShot(true);
    connect(&turn_, &QTimer::timeout, this, &BusOwner::takeTurn);
}

BusOwner::~BusOwner() { dropWaiting("the program is ending"); }

BusOwner::Foreground::Foreground(BusOwner& owner) : owner_(owner) { ++owner_.running_; }

BusOwner::Foreground::~Foreground() {
    --owner_.running_;
    owner_.scheduleTurn();
}

bool BusOwner::isFree() const { return running_ == 0 && !(modalWindowOpen_ && modalWindowOpen_()); }

BusOwner::RequestId BusOwner::request(Target target, Work work, Wait wait, Report report,
                                      Done done) {
    if (target == Target::Panel && !GlobalValues::SupplyExists()) {
        done(dropped("not connected"));
        return 0;
    }
    if (wait == Wait::DropWhenBusy) {
        done(isFree() ? run(target, work, report) : dropped("the bus is busy"));
        return 0;
    }
    const RequestId id = ++lastId_;
    waiting_.push_back({id, target, std::move(work), report, std::move(done)});
    scheduleTurn();
    return id;
}

void BusOwner::cancel(RequestId id, const std::string& reason) {
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [id](const Waiting& request) { return request.id == id; });
    if (found == waiting_.end()) {
        return;
    }
    const Done done = std::move(found->done);
    waiting_.erase(found);
    done(dropped(reason));
}

Outcome BusOwner::run(Target target, const Work& work, Report report) {
    ++running_;
    Outcome outcome;
    {
        const instrument::FailureCapture capture(
            report == Report::None ? instrument::FailureCapture::Report::Silently
                                   : instrument::FailureCapture::Report::ToOperator);
        const bool usable = [&] {
            if (target == Target::Bus) {
                Exchange exchange(capture);
                return work(exchange);
            }
            Exchange exchange(GlobalValues::Supply(), capture);
            return work(exchange);
        }();
        if (capture.failure()) {
            outcome.kind = Outcome::Kind::DriverFailure;
            outcome.failure = capture.failure();
        } else if (!usable) {
            outcome.kind = Outcome::Kind::NoValue;
        }
    }
    --running_;
    scheduleTurn(); // what waited for this request may go now
    return outcome;
}

void BusOwner::scheduleTurn() {
    if (waiting_.empty()) {
        return;
    }
    const int delay = isFree() ? 0 : kRetryMilliseconds;
    if (!turn_.isActive() || turn_.remainingTime() > delay) {
        turn_.start(delay);
    }
}

void BusOwner::takeTurn() {
    if (waiting_.empty()) {
        return;
    }
    if (!GlobalValues::SupplyExists()) {
        dropWaiting(Target::Panel, "not connected");
        if (waiting_.empty()) {
            return;
        }
    }
    if (!isFree()) {
        scheduleTurn();
        return;
    }
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    const Outcome outcome = run(next.target, next.work, next.report);
    next.done(outcome);
    scheduleTurn(); // one request a turn: the windows get theirs in between
}

void BusOwner::dropWaiting(const std::string& reason) {
    std::deque<Waiting> dropping;
    dropping.swap(waiting_);
    for (Waiting& request : dropping) {
        request.done(dropped(reason));
    }
}

void BusOwner::dropWaiting(Target target, const std::string& reason) {
    std::deque<Waiting> dropping;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->target == target) {
            dropping.push_back(std::move(*it));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    for (Waiting& request : dropping) {
        request.done(dropped(reason));
    }
}

void BusOwner::releaseInstrument() {
    dropWaiting(Target::Panel, "the instrument was released");
    const Foreground operatorAction(*this);
    GlobalValues::ReleaseSupply();
}

} // namespace session
