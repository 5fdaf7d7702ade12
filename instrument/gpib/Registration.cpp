#include "instrument/gpib/Registration.h"

#include "instrument/operator/OperatorPrompt.h"
#include "instrument/operator/ProgramEnd.h"

#include <string>

namespace gpib {
namespace {

constexpr int kRegistered = 0;
constexpr int kAlreadyRegistered = 1;
constexpr int kNotMultiThreaded = 2;
constexpr int kUnableToRegister = 3;
constexpr int kExitStatus = 1;

void stopBox(std::string text) {
    orvandel::operatorPrompt().ask({std::move(text), orvandel::PromptButtons::Ok,
                                    orvandel::PromptIcon::Stop, orvandel::PromptAnswer::Ok});
}

} // namespace

void registerThreadGlobals(Backend& backend) {
    switch (backend.registerGlobalsForThread()) {
    case kRegistered: return;
    case kAlreadyRegistered:
        backend.unregisterGlobalsForThread();
        backend.registerGlobalsForThread();
        return;
    case kNotMultiThreaded:
        stopBox("Operating System is not multi-threaded. Quitting the Program!");
        backend.unregisterGlobalsForThread();
        orvandel::endProgramNow(kExitStatus);
        return;
    case kUnableToRegister:
        stopBox("Unable to register GPIB thread globals. Quitting the Program!");
        backend.unregisterGlobalsForThread();
        orvandel::endProgramNow(kExitStatus);
        return;
    default:
        stopBox("Unknown Error for Registering GPIB Globals!!! Quitting the Program!");
        orvandel::endProgramNow(kExitStatus);
        return;
    }
}

} // namespace gpib
