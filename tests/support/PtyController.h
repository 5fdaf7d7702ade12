#pragma once

#include "simulator/ControllerEmulator.h"
#include "simulator/SimulatedBus.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

// The emulated "++" controller at the far end of a pseudo-terminal, as a USB controller
// appears: the backend opens path() as a serial port.
class PtyController {
public:
    PtyController() {
        std::array<char, 128> name{};
        if (openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0) {
            return;
        }
        path_ = name.data();
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyController() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (master_ >= 0) {
            close(master_);
            close(slave_);
        }
    }
    PtyController(const PtyController&) = delete;
    PtyController& operator=(const PtyController&) = delete;

    const std::string& path() const { return path_; }
    std::string received() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void serve() {
        std::array<char, 512> chunk{};
        while (!stop_) {
            pollfd wait{master_, POLLIN, 0};
            if (poll(&wait, 1, 20) <= 0 || (wait.revents & POLLIN) == 0) {
                continue;
            }
            const ssize_t got = read(master_, chunk.data(), chunk.size());
            if (got <= 0) {
                continue;
            }
            const std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                received_ += bytes;
            }
            bool hangUp = false;
            const std::string reply = emulator_.receive(bytes, hangUp);
            if (!reply.empty() && write(master_, reply.data(), reply.size()) < 0) {
                return;
            }
        }
    }

    simulator::SimulatedBus bus_;
    simulator::ControllerEmulator emulator_{bus_};
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

} // namespace testing_support
