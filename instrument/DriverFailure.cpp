#include "instrument/DriverFailure.h"

namespace instrument {
namespace {
thread_local FailureCapture* gInnermost = nullptr; // of the thread using the instrument
}

FailureCapture::FailureCapture(Report report) : report_(report), outer_(gInnermost) {
    gInnermost = this;
}

FailureCapture::~FailureCapture() { gInnermost = outer_; }

bool FailureCapture::noteFailure(const DriverFailure& failure) {
    if (!gInnermost) {
        return true;
    }
    if (!gInnermost->failure_) {
        gInnermost->failure_ = failure;
    }
    return gInnermost->report_ == Report::ToOperator;
}

} // namespace instrument
