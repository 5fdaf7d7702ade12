/*
 * Registers the calling thread's result variables through the backend and acts on the driver's
 * code. Each register or unregister call goes through traced, which writes a bus-trace line only
 * while tracing is active. Success returns at once. "Already registered" is followed by an
 * unregister and a new register. Any other code shows a stop box and ends the program.
 */
#include "instrument/gpib/Registration.h"

#include "instrument/gpib/BusTrace.h"
#include "instrument/operator/OperatorPrompt.h"
#include "instrument/operator/ProgramEnd.h"

#include <string>

namespace gpib {
namespace {

// Return codes of the driver's register call, matched in registerThreadGlobals.
constexpr int kRegistered = 0;
constexpr int kAlreadyRegistered = 1;
constexpr int kNotMultiThreaded = 2;
constexpr int kUnableToRegister = 3;
constexpr int kExitStatus = 1;

// One call of the registration pair, with a line in the bus trace.
template <typename PairCall> int traced(trace::Call call, PairCall pairCall) {
    // With tracing off, the call runs with no trace scope at all.
    if (!trace::active()) {
        return pairCall();
    }
    trace::CallScope scope(call, {});
    const int outcome = pairCall();
    // The pair's return code is recorded as the outcome, since these calls set no status.
    scope.finishWithoutStatus(outcome);
    return outcome;
}

int registerGlobals(Backend& backend) {
    return traced(trace::Call::RegisterGlobals, [&] { return backend.registerGlobalsForThread(); });
}

int unregisterGlobals(Backend& backend) {
    return traced(trace::Call::UnregisterGlobals,
                  [&] { return backend.unregisterGlobalsForThread(); });
}

void stopBox(std::string text) {
    orvandel::operatorPrompt().ask({std::move(text), orvandel::PromptButtons::Ok,
                                    orvandel::PromptIcon::Stop, orvandel::PromptAnswer::Ok});
}

} // namespace

void registerThreadGlobals(Backend& backend) {
    switch (registerGlobals(backend)) {
    case kRegistered: return;
    case kAlreadyRegistered:
        // The results of these two calls are not checked.
        unregisterGlobals(backend);
        registerGlobals(backend);
        return;
    case kNotMultiThreaded:
        stopBox("Operating System is not multi-threaded. Quitting the Program!");
        // The registration is released before the program ends.
        unregisterGlobals(backend);
        orvandel::endProgramNow(kExitStatus);
        return;
    case kUnableToRegister:
        stopBox("Unable to register GPIB thread globals. Quitting the Program!");
        unregisterGlobals(backend);
        orvandel::endProgramNow(kExitStatus);
        return;
    default:
        stopBox("Unknown Error for Registering GPIB Globals!!! Quitting the Program!");
        // For an unknown code, the program ends without unregistering.
        orvandel::endProgramNow(kExitStatus);
        return;
    }
}

} // namespace gpib
