#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace gpib::transport {

// When a blocking call to a controller or a gateway gives up.
using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds left until the deadline, rounded up, for Qt's blocking waits (0 once it has
// passed).
inline int millisecondsUntil(Deadline deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

inline bool passed(Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

} // namespace gpib::transport
