#pragma once

#include <string>
#include <variant>

// Where a "++" GPIB controller is reached: a TCP stream (tcp://HOST[:PORT], port 1234 by
// default) or a serial port (serial:DEVICE[@BAUD], 115200 baud by default).
namespace gpib::plusplus {

struct TcpAddress {
    std::string host;
    int port = 1234;
};

struct SerialAddress {
    std::string device;
    int baud = 115200;
};

using AdapterAddress = std::variant<TcpAddress, SerialAddress>;

struct AdapterAddressError {
    std::string reason; // what is wrong, without the accepted forms
};

// The accepted forms, for messages.
inline constexpr const char* kAdapterForms =
    "tcp://HOST[:PORT] or serial:DEVICE[@BAUD], e.g. tcp://192.0.2.10:1234, "
    "serial:/dev/ttyUSB0@115200, serial:COM3";

std::variant<AdapterAddress, AdapterAddressError> parseAdapterAddress(const std::string& text);

// The address as the user would write it, with defaults filled in.
std::string describe(const AdapterAddress& address);

} // namespace gpib::plusplus
