#pragma once

#include <memory>

namespace ui {

// While the returned guard lives (an operator action waiting for the bus thread), the
// program's windows keep painting, moving and resizing, show the wait cursor and drop mouse,
// key, wheel, shortcut and context-menu input (not queued for later), except: the Exit button
// and File > Exit, which still end the program at once; a message box (a report asked for by
// the waiting action); the Bus Trace window. An instrument window (or any window deleted when
// closed) asked to close meanwhile closes once the wait is over: what waits may still use it.
std::shared_ptr<void> ignoreInputWhileWaiting();

} // namespace ui
