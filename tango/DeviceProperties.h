#pragma once

#include "bus/BusChoice.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>

// A supply device's properties as the control system's database holds them: text, read and
// checked here, so a device with a value it cannot use says why instead of guessing.
namespace tango_server {

// Which bus the device's supply is on. `simulated` puts a simulated supply at the device's own
// address; otherwise the forms of the panel's --gpib-library and --adapter options.
struct BusProperty {
    bus::BusChoice choice;
    std::string text; // as given, for comparing one device's bus with the others'
};

inline constexpr const char* kBusForms =
    "simulated, library, library:PATH, tcp://HOST[:PORT], serial:DEVICE[@BAUD] or "
    "vxi11://HOST[:PORT][/INTERFACE]";

inline constexpr std::chrono::milliseconds kDefaultSamplingPeriod{1000};
inline constexpr std::chrono::milliseconds kDefaultReconnectPeriod{5000};

struct DeviceProperties {
    BusProperty bus;
    int address = 2;
    std::chrono::milliseconds samplingPeriod = kDefaultSamplingPeriod;
    // Between tries to reach a supply that did not answer.
    std::chrono::milliseconds reconnectPeriod = kDefaultReconnectPeriod;
};

struct PropertyError {
    std::string reason; // one line, as the panel's usage error says it
};

// `bus` and `address` are required; an empty sampling period is the default.
std::variant<BusProperty, PropertyError> parseBusProperty(const std::string& text);
std::variant<int, PropertyError> parseAddressProperty(const std::string& text);
std::variant<std::chrono::milliseconds, PropertyError>
parseSamplingPeriodProperty(const std::string& text);
std::variant<std::chrono::milliseconds, PropertyError>
parseReconnectPeriodProperty(const std::string& text);

// Empty text for a property stands for "not set".
std::variant<DeviceProperties, PropertyError>
parseDeviceProperties(const std::optional<std::string>& bus,
                      const std::optional<std::string>& address,
                      const std::optional<std::string>& samplingPeriod,
                      const std::optional<std::string>& reconnectPeriod = std::nullopt);

} // namespace tango_server
