#pragma once

#include "instrument/gpib/Backend.h"

#include <memory>
#include <string>
#include <vector>

// A GPIB driver's C library loaded at run time, so one program runs with or without a driver
// installed. The library keeps each thread's status, error and count behind functions of its
// own, or writes them into the program's variables once they are registered, or (a driver
// without threads) keeps them in exported variables ibsta, iberr and ibcntl.
namespace gpib {

struct LoadedDriver {
    std::shared_ptr<Backend> backend; // empty when no library could be used
    // Libraries refused for a missing call, or why the named one did not load: one line each.
    std::vector<std::string> messages;
    // The library used and how its results are read, for the line printed at start.
    std::string description;
};

// The names looked for, in order, through the system's normal library search.
std::vector<std::string> usualDriverLibraries();

// Loads exactly the file `path` when it is given, otherwise the first of the usual names,
// each exactly as listed, that loads through the system's library search and has every call
// the program needs.
LoadedDriver loadDriverLibrary(const std::string& path);

} // namespace gpib
