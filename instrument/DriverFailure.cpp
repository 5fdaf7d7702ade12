#include "instrument/DriverFailure.h"

#include "instrument/GpibReportText.h"
#include "instrument/operator/OperatorPrompt.h"
#include "instrument/operator/ProgramEnd.h"

namespace instrument {
namespace {
thread_local FailureCapture* gInnermost = nullptr; // of the thread using the instrument
constexpr int kCancelExitStatus = 1;               // so a launcher or script can tell
} // namespace

std::string failureReportText(const DriverFailure& failure) {
    if (failure.fromControlSystem()) {
        return failure.message + "\r\nreason = " + failure.reason +
               "\r\ndesc = " + failure.description;
    }
    return gpibReportText(failure.message, failure.status, failure.error, failure.count);
}

void reportFailure(const DriverFailure& failure) {
    if (!FailureCapture::noteFailure(failure)) {
        return; // the caller tells its own client
    }
    const orvandel::PromptAnswer answer = orvandel::operatorPrompt().ask(
        {failureReportText(failure), orvandel::PromptButtons::RetryCancel,
         orvandel::PromptIcon::None, orvandel::PromptAnswer::Retry});
    if (answer == orvandel::PromptAnswer::Cancel) {
        orvandel::endProgramNow(kCancelExitStatus);
    }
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
