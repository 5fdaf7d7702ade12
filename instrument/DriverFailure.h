#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace instrument {

// One driver call that failed under the instrument object: what the report says of it.
struct DriverFailure {
    std::string call;    // "ibwrt", "ibrd", ...
    std::string message; // the report's first line, e.g. "Error reading from the power supply."
    int16_t status = 0;
    int16_t error = 0;
    int16_t count = 0;
};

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
