#pragma once

#include <string>
#include <string_view>
#include <variant>

// Where a GPIB controller is reached: a "++" controller on a TCP stream (tcp://HOST[:PORT], port
// 1234 by default) or a serial port (serial:DEVICE[@BAUD], 115200 baud by default), or a VXI-11
// gateway (vxi11://HOST[:PORT][/INTERFACE], portmapper port 111, interface gpib0 by default).
namespace gpib::transport {

struct TcpAddress {
    std::string host;
    int port = 1234;
};

struct SerialAddress {
    std::string device;
    int baud = 115200;
};

// A VXI-11 LAN/GPIB gateway: its portmapper (port 111 by default) and its GPIB interface's name.
struct Vxi11Address {
    std::string host;
    int port = 111;
    std::string interfaceName = "gpib0";
};

using AdapterAddress = std::variant<TcpAddress, SerialAddress, Vxi11Address>;

struct AdapterAddressError {
    std::string reason; // what is wrong, without the accepted forms
};

// The accepted forms, for messages.
inline constexpr const char* kAdapterForms =
    "tcp://HOST[:PORT], serial:DEVICE[@BAUD] or vxi11://HOST[:PORT][/INTERFACE], e.g. "
    "tcp://192.0.2.10:1234, serial:/dev/ttyUSB0@115200, serial:COM3, vxi11://192.0.2.20/gpib0";

std::variant<AdapterAddress, AdapterAddressError> parseAdapterAddress(const std::string& text);

// HOST[:PORT] (an IPv6 address in brackets), the host checked, the port `defaultPort` when none
// is given.
std::variant<TcpAddress, AdapterAddressError> parseHostAndPort(std::string_view text,
                                                               int defaultPort);

// The address as the user would write it, with defaults filled in.
std::string describe(const AdapterAddress& address);

} // namespace gpib::transport

// The names these types had while they lived with the "++" controller backend, for the code
// that still spells them so; they go once it says gpib::transport.
namespace gpib::plusplus {
using transport::AdapterAddress;
using transport::AdapterAddressError;
using transport::describe;
using transport::parseAdapterAddress;
using transport::SerialAddress;
using transport::TcpAddress;
using transport::Vxi11Address;
} // namespace gpib::plusplus
