#pragma once

#include "instrument/DriverFailure.h"

#include <optional>
#include <string>
#include <vector>

// Finding the instruments on the bus without the instrument object: whether a device listens
// at an address (asked of the board, no device message sent), and an address's identity.
namespace instrument {

// The controller's own primary address on the bus, never searched.
inline constexpr int kControllerAddress = 0;

// 0 to 30 without the controller's own address, in order.
std::vector<int> searchedAddresses(int controllerAddress = kControllerAddress);

struct Probe {
    enum class Kind {
        Listening,
        Silent,
        Unsupported, // the driver has no listener search (a library without ibln)
        Failed,      // the driver call failed: `failure` says how
    };
    Kind kind = Kind::Silent;
    std::optional<DriverFailure> failure;
};

// One ibln on the board for `address`.
Probe probeAddress(int address);

struct Identity {
    std::optional<std::string> reply; // without its line end; none when no answer came
    std::optional<DriverFailure> failure;
};

// ID? to `address` on a descriptor of its own, taken off-line again afterwards.
Identity identify(int address);

// The failure in one line: the message, then ibsta, iberr and ibcnt as the report has them.
std::string failureLine(const DriverFailure& failure);

} // namespace instrument
