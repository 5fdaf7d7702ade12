/*
 * Turns each drop reason into the words an operator reads, and builds dropped outcomes whose text
 * falls back to those words.
 */
#include "session/Outcome.h"

namespace session {

std::string wordsFor(DropReason why) {
    switch (why) {
    case DropReason::None: return {};
    case DropReason::Busy: return "the bus is busy";
    case DropReason::NotConnected: return "not connected";
    case DropReason::Released: return "the instrument was released";
    case DropReason::Ending: return "the program is ending";
    case DropReason::Cancelled: return "withdrawn";
    case DropReason::OnBusThread: return "a request cannot wait for the bus on the bus thread";
    }
    return {};
}

Outcome Outcome::dropped(DropReason why, std::string words) {
    Outcome outcome;
    outcome.kind = Kind::Dropped;
    outcome.dropReason = why;
    // Words given by the caller win over the stock ones; Outcome::dropped(DropReason::Busy) alone
    // carries "the bus is busy".
    outcome.reason = words.empty() ? wordsFor(why) : std::move(words);
    return outcome;
}

} // namespace session
