#include "simulator/ControllerEmulator.h"

#include "instrument/gpib/GpibCodes.h"

#include <array>
#include <charconv>
#include <chrono>
#include <thread>

namespace simulator {
namespace {

constexpr char kEscape = 0x1B;
constexpr std::string_view kVersion = "Orvandel emulated GPIB controller 1.0\r\n";

// The number after a command's name, if there is one.
bool argument(const std::string& line, std::size_t after, int& value) {
    std::string_view rest = std::string_view(line).substr(after);
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    return !rest.empty() && error == std::errc() && end != rest.data();
}

} // namespace

void ControllerEmulator::connectionOpened() {
    line_.clear();
    escaped_ = false;
    lineStartsLiteral_ = true;
}

std::string ControllerEmulator::receive(std::string_view bytes, bool& hangUp) {
    std::string reply;
    hangUp = false;
    if (faults.notAController) {
        return reply;
    }
    for (const char c : bytes) {
        if (escaped_) {
            escaped_ = false;
            if (line_.size() < 2) {
                lineStartsLiteral_ = false;
            }
            line_ += c;
        } else if (c == kEscape) {
            escaped_ = true;
        } else if (c == '\n' || c == '\r') {
            endOfLine(reply, hangUp);
            if (hangUp) {
                return reply;
            }
        } else {
            line_ += c;
        }
    }
    return reply;
}

void ControllerEmulator::endOfLine(std::string& reply, bool& hangUp) {
    std::string line;
    line.swap(line_);
    const bool literal = lineStartsLiteral_;
    lineStartsLiteral_ = true;
    if (line.empty()) {
        return;
    }
    if (literal && line.rfind("++", 0) == 0) {
        command(line, reply, hangUp);
        return;
    }
    bus_.ibwrt(descriptor(), line.data(), static_cast<long>(line.size())); // EOI on the last byte
}

int ControllerEmulator::descriptor() {
    const auto found = descriptors_.find(address_);
    if (found != descriptors_.end()) {
        return found->second;
    }
    const int ud = bus_.ibdev(0, address_, 0, gpib::kTimeout10s, 1, 0);
    descriptors_[address_] = ud;
    return ud;
}

std::string ControllerEmulator::readReply() {
    std::string data;
    std::array<char, 256> chunk{};
    for (;;) {
        const int status = bus_.ibrd(descriptor(), chunk.data(), static_cast<long>(chunk.size()));
        data.append(chunk.data(), static_cast<std::size_t>(bus_.threadCount()));
        if ((status & gpib::kERR) != 0) {
            return {}; // nothing came before the controller's read time-out
        }
        if ((status & gpib::kEND) != 0) {
            return data;
        }
    }
}

void ControllerEmulator::command(const std::string& line, std::string& reply, bool& hangUp) {
    const auto named = [&line](std::string_view name) {
        return line.rfind(name, 0) == 0 && (line.size() == name.size() || line[name.size()] == ' ');
    };
    int value = 0;
    if (named("++ver")) {
        reply += kVersion;
    } else if (named("++addr")) {
        if (argument(line, 6, value)) {
            address_ = value;
        } else {
            reply += std::to_string(address_) + "\r\n";
        }
    } else if (named("++spoll")) {
        // Only an instrument that listens answers a serial poll; its status byte.
        int polled = address_;
        if (!argument(line, 7, polled)) {
            polled = address_;
        }
        if (bus_.listensAt(polled)) {
            reply += "0\r\n";
        } else {
            // Nobody answers: the controller gives up after its read time-out, as a real one.
            std::this_thread::sleep_for(std::chrono::milliseconds(readTimeoutMs_));
        }
    } else if (named("++read_tmo_ms")) {
        if (argument(line, 13, value) && value >= 1 && value <= 3000) {
            readTimeoutMs_ = value;
        }
    } else if (named("++clr")) {
        bus_.ibclr(descriptor());
    } else if (named("++eot_enable")) {
        eotEnable_ = argument(line, 12, value) && value != 0;
    } else if (named("++eot_char")) {
        if (argument(line, 10, value)) {
            eotChar_ = static_cast<char>(value);
        }
    } else if (named("++read")) {
        const std::string data = readReply();
        if (data.empty()) {
            return; // the instrument said nothing: nor does the controller
        }
        if (faults.dropDuringNextRead) {
            faults.dropDuringNextRead = false;
            reply += data.substr(0, data.size() / 2);
            hangUp = true;
            return;
        }
        reply += data;
        if (eotEnable_) {
            reply += eotChar_;
        }
    }
    // ++mode, ++auto, ++eoi, ++eos and the rest: taken as said, nothing to do
}

} // namespace simulator
