#pragma once

#include "app/CommandLine.h"
#include "bus/BusInstallation.h"

// The bus for this run: the one the command line names, else the kept choice, else the usual
// driver libraries; installed, with its lines on standard error.
const bus::InstalledBus& installBus(const CommandLine& commandLine);
