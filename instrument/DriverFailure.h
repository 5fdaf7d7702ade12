#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace instrument {

// One call that failed under the instrument object: what the report says of it. A driver
// call on a bus has the driver's status, error and count; a call to a control system's device
// has its exception's reason and description instead.
struct DriverFailure {
    std::string call;    // "ibwrt", "ibrd", ...; "write_attribute Voltage", ...
    std::string message; // the report's first line, e.g. "Error reading from the power supply."
    int16_t status = 0;
    int16_t error = 0;
    int16_t count = 0;
    std::string reason{};      // a control system's: "API_DeviceNotExported", "instrument error"
    std::string description{}; // and its words

    bool fromControlSystem() const { return !reason.empty(); }
};

// The report's text: the message, then "ibsta = ...", "iberr = ...", "ibcnt = ..." for a
// driver call, or "reason = ...", "desc = ..." for a control system's call; each line after
// the first begins with a carriage return and a line feed.
std::string failureReportText(const DriverFailure& failure);

// Records `failure` with the innermost capture and, unless that one tells its own client,
// shows the report to the operator with Retry and Cancel: Cancel ends the program (status 1).
void reportFailure(const DriverFailure& failure);

// While one lives, the instrument object's driver failures are collected here (the innermost
// one); with Report::Silently they are not shown to the operator either, for a caller that
// tells its own client instead. Each thread has its own innermost capture.
class FailureCapture {
public:
    enum class Report { ToOperator, Silently };

    explicit FailureCapture(Report report);
    ~FailureCapture();
    FailureCapture(const FailureCapture&) = delete;
    FailureCapture& operator=(const FailureCapture&) = delete;

    // The first failure met, if any.
    const std::optional<DriverFailure>& failure() const { return failure_; }

    // For the instrument object: records the failure with the innermost capture; true when the
    // operator is to be asked about it.
    static bool noteFailure(const DriverFailure& failure);

private:
    Report report_;
    FailureCapture* outer_;
    std::optional<DriverFailure> failure_;
};

} // namespace instrument
