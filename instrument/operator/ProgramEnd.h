#pragma once

#include <functional>

namespace orvandel {

// Ending the program at once: no window's close handling, no destructor, nothing more sent to
// the instrument. The program installs nothing and gets std::_Exit; tests replace it to record
// the end and stop the flow (a throwing handler must not be used where the end is raised from
// a destructor).
using ProgramEndHandler = std::function<void(int exitStatus)>;

void setProgramEndHandler(ProgramEndHandler handler); // empty restores std::_Exit
void endProgramNow(int exitStatus);

} // namespace orvandel
