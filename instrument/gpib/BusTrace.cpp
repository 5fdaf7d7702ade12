#include "instrument/gpib/BusTrace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace gpib::trace {
namespace detail {
std::atomic<bool> gActive{false};
}

namespace {

std::vector<std::shared_ptr<Sink>>& sinks() {
    static auto* all = new std::vector<std::shared_ptr<Sink>>();
    return *all;
}

// Held while listeners are told and changed: once removeSink() returns, the listener is not
// called again. Recursive: a listener may remove itself while it is told.
std::recursive_mutex& sinkLock() {
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

std::atomic<std::uint64_t> gNextSequence{1};
// Of the calling thread: the call in progress, who asked for it, its backend's lines.
thread_local CallScope* gCurrent = nullptr;
thread_local const Annotation* gAnnotation = nullptr;
thread_local std::vector<Record> gPendingBackendLines;

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Read for every record: a steady clock carried on from one reading would be late by every
// suspend and blind to every clock correction. Durations use the steady clock.
std::int64_t systemWallClock() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::atomic<WallClock> gWallClock{systemWallClock};

std::int64_t wallClockMicroseconds() { return gWallClock.load()(); }

bool gDelivering = false;

void dropRemoved() {
    auto& all = sinks();
    all.erase(std::remove(all.begin(), all.end(), nullptr), all.end());
    detail::gActive = !all.empty();
}

void deliver(const Record& record) {
    const std::lock_guard lock(sinkLock());
    // By index, and removals wait: a listener may remove itself while it is told.
    gDelivering = true;
    auto& all = sinks();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i]) {
            all[i]->record(record);
        }
    }
    gDelivering = false;
    dropRemoved();
}

} // namespace

void addSink(std::shared_ptr<Sink> sink) {
    const std::lock_guard lock(sinkLock());
    sinks().push_back(std::move(sink));
    detail::gActive = true;
}

void setWallClock(WallClock clock) { gWallClock = clock ? clock : systemWallClock; }

void removeSink(const Sink* sink) {
    const std::lock_guard lock(sinkLock());
    for (std::shared_ptr<Sink>& listener : sinks()) {
        if (listener.get() == sink) {
            listener.reset();
        }
    }
    if (!gDelivering) {
        dropRemoved();
    }
}

void backendLine(std::string_view label, std::string_view data) {
    if (!detail::gActive) {
        return;
    }
    Record line;
    line.call = Call::Backend;
    line.wallClockMicroseconds = wallClockMicroseconds();
    line.label = std::string(label);
    line.hasData = true;
    line.data = std::string(data);
    line.hasOutcome = false;
    if (gCurrent) {
        gPendingBackendLines.push_back(std::move(line));
    } else {
        line.sequence = gNextSequence++; // outside any driver call: a line of its own
        deliver(line);
    }
}

void deviceCall(std::string_view device, std::string_view operation, std::string_view outcome,
                bool failed, std::int64_t durationNanoseconds) {
    if (!detail::gActive) {
        return;
    }
    Record record;
    record.call = Call::Device;
    record.sequence = gNextSequence++;
    record.wallClockMicroseconds = wallClockMicroseconds() - durationNanoseconds / 1000;
    record.durationNanoseconds = durationNanoseconds;
    record.device = std::string(device);
    record.label = std::string(operation);
    record.hasData = true;
    record.data = std::string(outcome);
    record.hasOutcome = false;
    record.result = failed ? -1 : 1;
    deliver(record);
}

CallScope::CallScope(Call call, std::array<long, 6> arguments) : outer_(gCurrent) {
    record_.call = call;
    record_.arguments = arguments;
    record_.sequence = gNextSequence++;
    startedSteady_ = steadyNanoseconds();
    record_.wallClockMicroseconds = wallClockMicroseconds();
    gCurrent = this;
    if (gAnnotation) {
        backendLine(gAnnotation->label_, gAnnotation->text_);
    }
}

Annotation::Annotation(std::string label, std::string text)
    : label_(std::move(label)), text_(std::move(text)), outer_(gAnnotation) {
    gAnnotation = this;
}

Annotation::~Annotation() { gAnnotation = outer_; }

CallScope::~CallScope() { gCurrent = outer_; }

void CallScope::setData(std::string_view bytes) {
    record_.hasData = true;
    record_.data.assign(bytes);
}

void CallScope::finish(long result, int status, int error, long count) {
    record_.result = result;
    record_.status = status;
    record_.error = error;
    record_.count = count;
    publish();
}

void CallScope::finishWithoutStatus(long result) {
    record_.result = result;
    record_.hasOutcome = false;
    publish();
}

void CallScope::publish() {
    record_.durationNanoseconds = steadyNanoseconds() - startedSteady_;
    gCurrent = outer_;
    std::vector<Record> lines;
    lines.swap(gPendingBackendLines);
    deliver(record_);
    std::uint32_t index = 0;
    for (Record& line : lines) {
        line.sequence = record_.sequence;
        line.nested = ++index;
        deliver(line);
    }
}

} // namespace gpib::trace
