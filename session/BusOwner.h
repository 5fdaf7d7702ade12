#pragma once

#include "instrument/DriverFailure.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

class Kelvane;

// The one owner of the instrument's bus time. The rules:
//  1. Every use of the instrument object goes through it, one request at a time, each run to
//     its end (a report box shown inside it included) before another starts.
//  2. Foreground requests (operator actions, held as a Foreground scope for the handler's
//     whole run, modal dialogs included) run at once, as they always have.
//  3. Background requests (monitor samples, sequence steps, remote lines) start only while
//     nothing runs and no modal window is open; they wait in order, one per turn of the event
//     loop, or are dropped when the bus is busy, as they asked.
//  4. Each request ends with an outcome: a value, no usable value, a driver failure with its
//     codes, or dropped with the reason; nobody above the instrument layer reads the driver.
//  5. A failure is shown in the usual report box unless the request asked for none; waiting
//     requests are dropped when the instrument object is released.
namespace session {

struct Outcome {
    enum class Kind { Value, NoValue, DriverFailure, Dropped };
    Kind kind = Kind::Value;
    std::optional<instrument::DriverFailure> failure; // with DriverFailure
    std::string reason;                               // with Dropped
};

// What a piece of work sees while it runs.
class Exchange {
public:
    Exchange(Kelvane& instrument, const instrument::FailureCapture& capture)
        : instrument_(&instrument), capture_(capture) {}
    // Work on the bus itself, with no instrument object (Target::Bus).
    explicit Exchange(const instrument::FailureCapture& capture) : capture_(capture) {}
    Kelvane& instrument() { return *instrument_; }
    // A driver call of this request has failed (work that goes on after one usually should not).
    bool failed() const { return capture_.failure().has_value(); }

private:
    Kelvane* instrument_ = nullptr;
    const instrument::FailureCapture& capture_;
};

class BusOwner final : public QObject {
    Q_OBJECT

public:
    enum class Wait { Queue, DropWhenBusy };
    enum class Report { Operator, None };
    // Panel: work on the connected instrument object. Bus: work through the driver layer alone
    // (a search of the bus), which needs nobody connected and never touches the object.
    enum class Target { Panel, Bus };
    // Returns false when the instrument gave no usable value.
    using Work = std::function<bool(Exchange&)>;
    using Done = std::function<void(const Outcome&)>;

    // The program's one owner, on the windows' thread.
    static BusOwner& instance();

    explicit BusOwner(QObject* parent = nullptr);
    ~BusOwner() override;

    // Held by an operator action for its whole run: the bus is the operator's meanwhile.
    class Foreground {
    public:
        explicit Foreground(BusOwner& owner = BusOwner::instance());
        ~Foreground();
        Foreground(const Foreground&) = delete;
        Foreground& operator=(const Foreground&) = delete;

    private:
        BusOwner& owner_;
    };

    using RequestId = std::uint64_t;

    // A background request. `done` is called with the outcome: at once for a request dropped
    // or run at once, later for one that waits. Never creates the instrument object. Returns
    // the request's number while it waits, else 0.
    RequestId request(Work work, Wait wait, Report report, Done done) {
        return request(Target::Panel, std::move(work), wait, report, std::move(done));
    }
    RequestId request(Target target, Work work, Wait wait, Report report, Done done);
    // A waiting request that is no longer wanted ends Dropped with `reason`, sending nothing.
    void cancel(RequestId id, const std::string& reason);

    // Nothing running and no modal window open.
    bool isFree() const;
    bool isRunning() const { return running_ > 0; }
    std::size_t waitingCount() const { return waiting_.size(); }
    // Ends every waiting request with Dropped and `reason`.
    void dropWaiting(const std::string& reason);
    // Waiting requests dropped, then the instrument object released (its clean-up traffic
    // and reports as an operator action).
    void releaseInstrument();

    // How a modal window is seen (the windows install it; none: never).
    void setModalWindowOpen(std::function<bool()> check) { modalWindowOpen_ = std::move(check); }

private:
    struct Waiting {
        RequestId id;
        Target target;
        Work work;
        Report report;
        Done done;
    };

    Outcome run(Target target, const Work& work, Report report);
    void dropWaiting(Target target, const std::string& reason);
    void takeTurn();
    void scheduleTurn();

    int running_ = 0;
    RequestId lastId_ = 0;
    std::deque<Waiting> waiting_;
    QTimer turn_;
    std::function<bool()> modalWindowOpen_;
};

} // namespace session
