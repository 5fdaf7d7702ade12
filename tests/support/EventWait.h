#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Turns this thread's event loop until `done` holds (outcomes of the bus thread arrive as
// events), at most `limit`; answers whether it came.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Lets what is under way settle for `time`, turning the event loop meanwhile.
inline void turnFor(std::chrono::milliseconds time) {
    waitUntil([] { return false; }, time);
}

} // namespace testing_support
