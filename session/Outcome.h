#pragma once

#include "instrument/DriverFailure.h"

#include <optional>
#include <string>

namespace session {

// Why a request ended without running.
enum class DropReason {
    None,         // it ran
    Busy,         // it would have had to wait, and asked not to; or it did not start in time
    NotConnected, // its supply is not connected
    Released,     // its supply was released while it waited
    Ending,       // the program is ending
    Cancelled,    // withdrawn by whoever made it (the reason text says why)
    OnBusThread,  // a blocking call made on the bus thread itself
};

// How a request ended: a value, no usable value, a driver failure with its codes, or dropped
// with the reason (nothing sent).
struct Outcome {
    enum class Kind { Value, NoValue, DriverFailure, Dropped };
    Kind kind = Kind::Value;
    std::optional<instrument::DriverFailure> failure; // with DriverFailure
    DropReason dropReason = DropReason::None;         // with Dropped
    std::string reason;                               // with Dropped: in words

    static Outcome dropped(DropReason why, std::string words = {});
};

// The words for a drop reason: "the bus is busy", "not connected", ...
std::string wordsFor(DropReason why);

} // namespace session
