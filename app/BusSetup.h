#pragma once

#include "app/CommandLine.h"

#include "simulator/SimulatedBus.h"

#include <memory>

// Installs the bus the program talks to: the simulated supply, a "++" GPIB controller or a
// GPIB driver library. Gives the simulated bus when that is the one.
std::shared_ptr<simulator::SimulatedBus> installBus(const CommandLine& commandLine);
