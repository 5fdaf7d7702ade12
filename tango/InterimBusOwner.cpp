#include "tango/InterimBusOwner.h"

#include "instrument/Kelvane.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tango_server {
namespace {

struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool cancelled = false;
    bool finished = false;
    session::Outcome outcome;
};

// The exchange wants an instrument; work aimed at the bus brings its own and never asks.
Kelvane& noPanelInstrument() {
    static auto* unused = new Kelvane(); // never connected, never destroyed
    return *unused;
}

} // namespace

InterimBusOwner::InterimBusOwner() {
    thread_.setObjectName(QStringLiteral("bus"));
    worker_ = new QObject();
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

InterimBusOwner::~InterimBusOwner() { shutDown(); }

session::Outcome InterimBusOwner::call(Work work, std::chrono::milliseconds startWithin, Report,
                                       Target) {
    auto pending = std::make_shared<Pending>();
    QMetaObject::invokeMethod(
        worker_,
        [pending, work = std::move(work)] {
            {
                const std::lock_guard lock(pending->mutex);
                if (pending->cancelled) {
                    return;
                }
                pending->started = true;
            }
            session::Outcome outcome;
            {
                const instrument::FailureCapture capture(
                    instrument::FailureCapture::Report::Silently);
                session::Exchange exchange(noPanelInstrument(), capture);
                const bool usable = work(exchange);
                if (capture.failure()) {
                    outcome.kind = session::Outcome::Kind::DriverFailure;
                    outcome.failure = capture.failure();
                } else if (!usable) {
                    outcome.kind = session::Outcome::Kind::NoValue;
                }
            }
            const std::lock_guard lock(pending->mutex);
            pending->outcome = outcome;
            pending->finished = true;
            pending->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(pending->mutex);
    const auto started = [&pending] { return pending->started || pending->finished; };
    if (startWithin.count() > 0 && !pending->changed.wait_for(lock, startWithin, started)) {
        pending->cancelled = true;
        session::Outcome dropped;
        dropped.kind = session::Outcome::Kind::Dropped;
        dropped.reason = "the bus is busy";
        return dropped;
    }
    pending->changed.wait(lock, [&pending] { return pending->finished; });
    return pending->outcome;
}

void InterimBusOwner::perform(const std::function<void()>& work) {
    if (!thread_.isRunning()) {
        return;
    }
    QMetaObject::invokeMethod(worker_, work, Qt::BlockingQueuedConnection);
}

void InterimBusOwner::shutDown(const std::function<void()>& lastWork) {
    if (!thread_.isRunning()) {
        return;
    }
    if (lastWork) {
        perform(lastWork);
    }
    thread_.quit();
    thread_.wait();
}

} // namespace tango_server
