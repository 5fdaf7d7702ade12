#pragma once

#include "simulator/SimulatedBus.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

// A "++" GPIB controller in front of the simulated bus: it takes the protocol's bytes as a
// USB or Ethernet controller does and answers with the bytes such a controller sends back.
class ControllerEmulator {
public:
    struct Faults {
        bool notAController = false;     // swallows everything, answers nothing
        bool dropDuringNextRead = false; // sends half of the next reply, then hangs up
    };

    explicit ControllerEmulator(SimulatedBus& bus) : bus_(bus) {}

    // A new client: half a command from the last one is forgotten, settings stay.
    void connectionOpened();
    // The bytes to send back; `hangUp` is set when the connection is to be closed after them.
    std::string receive(std::string_view bytes, bool& hangUp);

    Faults faults;

private:
    void endOfLine(std::string& reply, bool& hangUp);
    void command(const std::string& line, std::string& reply, bool& hangUp);
    std::string readReply();
    int descriptor();

    SimulatedBus& bus_;
    std::string line_;
    bool lineStartsLiteral_ = true; // the line's first two bytes came unescaped
    bool escaped_ = false;
    int address_ = 0;
    bool eotEnable_ = false;
    char eotChar_ = 0;
    int readTimeoutMs_ = 500;        // how long a serial poll waits for an answer
    std::map<int, int> descriptors_; // primary address to the bus's descriptor
};

} // namespace simulator
