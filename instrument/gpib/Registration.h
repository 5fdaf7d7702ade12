#pragma once

#include "instrument/gpib/Backend.h"

namespace gpib {

// Registers the calling thread's result variables with the backend, acting on the driver's
// answer: registered, re-registered after "already registered", or a stop box and the end of
// the program.
void registerThreadGlobals(Backend& backend);

} // namespace gpib
