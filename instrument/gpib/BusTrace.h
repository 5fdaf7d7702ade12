#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The bus trace: every call that passes the driver layer, with its arguments, bytes, result,
// status and timing, handed to whoever listens (a window, a file). Records hold raw values;
// they are turned into text only where they are shown. With no listener the driver layer
// pays one test of a flag per call.
namespace gpib::trace {

enum class Call {
    Ibdev,
    Ibclr,
    Ibonl,
    Ibwrt,
    Ibrd,
    Ibln,
    RegisterGlobals,
    UnregisterGlobals,
    Backend, // a backend's own line under the call it belongs to
    Device,  // a call to a control system's device (no driver call under it)
};

struct Record {
    std::uint64_t sequence = 0; // of the driver call; a backend's lines share their call's
    std::uint32_t nested = 0;   // 0 for the driver call, 1, 2, ... for a backend's lines
    std::int64_t wallClockMicroseconds = 0; // since the epoch, when the call started
    std::int64_t durationNanoseconds = 0;
    Call call = Call::Ibdev;
    // As the driver layer passed them: ibdev's six, the descriptor and then a count or
    // value for the others (ibln: pad, sad, then the answer).
    std::array<long, 6> arguments{};
    int address = -1; // the device's primary address; -1: none (registration, a backend line)
    bool hasData = false;
    std::string data;   // written or received bytes
    std::string label;  // a backend line's own words ("tcp write", "serial read"); a device
                        // call's operation ("read OutputVoltage", "command Reset")
    std::string device; // a device call's device ("lab/supply/2")
    bool hasOutcome = true;
    long result = 0;
    int status = 0;
    int error = 0;
    long count = 0;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void record(const Record& record) = 0;
};

// From any thread. Listeners are told on the thread that made the call, in the calls' order;
// once removeSink() returns, the listener is not told again.
void addSink(std::shared_ptr<Sink> sink);
void removeSink(const Sink* sink);

// Where records read the wall clock, in microseconds since 1970 (tests put a clock of their
// own there; nullptr: the system's).
using WallClock = std::int64_t (*)();
void setWallClock(WallClock clock);

namespace detail {
extern std::atomic<bool> gActive;
}
inline bool active() { return detail::gActive.load(std::memory_order_relaxed); }

// For backends: a line of their own, shown under the driver call now in progress.
void backendLine(std::string_view label, std::string_view data);

// A control system's call, made outside the driver layer: one record of its own, with the
// device, the operation, the value or the exception (`failed`), and how long it took.
void deviceCall(std::string_view device, std::string_view operation, std::string_view outcome,
                bool failed, std::int64_t durationNanoseconds);

// The driver layer's side: one scope per traced call.
// While one lives, every driver call made gets a first nested line of its own (who asked for
// the call: a remote client, say). Used from the thread that makes the calls.
class Annotation {
public:
    Annotation(std::string label, std::string text);
    ~Annotation();
    Annotation(const Annotation&) = delete;
    Annotation& operator=(const Annotation&) = delete;

private:
    friend class CallScope;
    std::string label_;
    std::string text_;
    const Annotation* outer_;
};

class CallScope {
public:
    CallScope(Call call, std::array<long, 6> arguments);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    void setData(std::string_view bytes);
    // An argument the call fills in (ibln's answer).
    void setArgument(std::size_t index, long value) { record_.arguments.at(index) = value; }
    // The primary address of the device the call is for.
    void setAddress(int address) { record_.address = address; }
    // Completes the record and hands it, then the backend's lines, to every listener.
    void finish(long result, int status, int error, long count);
    void finishWithoutStatus(long result);

private:
    void publish();
    Record record_;
    std::int64_t startedSteady_ = 0;
    CallScope* outer_ = nullptr;
};

} // namespace gpib::trace
