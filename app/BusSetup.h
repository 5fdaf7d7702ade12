#pragma once

#include "app/CommandLine.h"

// Installs the bus the program talks to: the simulated supply, or a GPIB driver library.
void installBus(const CommandLine& commandLine);
