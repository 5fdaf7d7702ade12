#pragma once

class QObject;

namespace session {

// Called on a thread that shows no windows (the bus thread): from now on a box the instrument
// layer asks for there is shown by the thread of `shower` (the windows' thread) while this
// thread waits for the answer. `shower` must outlive the routing thread's use of it.
void routeBoxesOfThisThreadTo(QObject* shower);

} // namespace session
