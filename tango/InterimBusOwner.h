#pragma once

#include "session/BusOwner.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>

// Interim: the part of the bus owner's bus-thread interface the lab server uses (blocking
// calls from any thread, run one at a time on one bus thread), until the bus owner has it
// itself. Requests run in order; one not started within its limit is dropped, nothing sent.
namespace tango_server {

class InterimBusOwner {
public:
    enum class Report { Operator, None };
    enum class Target { Panel, Bus };
    using Work = std::function<bool(session::Exchange&)>;

    InterimBusOwner();
    ~InterimBusOwner();
    InterimBusOwner(const InterimBusOwner&) = delete;
    InterimBusOwner& operator=(const InterimBusOwner&) = delete;

    // From any thread but the bus thread. 0: no limit.
    session::Outcome call(Work work, std::chrono::milliseconds startWithin,
                          Report report = Report::None, Target target = Target::Bus);
    // Runs `work` on the bus thread and waits for it.
    void perform(const std::function<void()>& work);
    // Runs `lastWork` on the bus thread, then stops it.
    void shutDown(const std::function<void()>& lastWork = {});

private:
    QThread thread_;
    QObject* worker_ = nullptr;
};

} // namespace tango_server
