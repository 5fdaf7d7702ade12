#include "instrument/operator/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace orvandel {
namespace {

ProgramEndHandler& handler() {
    static ProgramEndHandler installed;
    return installed;
}

} // namespace

void setProgramEndHandler(ProgramEndHandler newHandler) { handler() = std::move(newHandler); }

void endProgramNow(int exitStatus) {
    if (handler()) {
        handler()(exitStatus);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(exitStatus);
}

} // namespace orvandel
