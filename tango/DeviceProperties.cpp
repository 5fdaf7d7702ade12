#include "tango/DeviceProperties.h"

#include <charconv>
#include <string_view>

namespace tango_server {
namespace {

constexpr std::string_view kLibraryPrefix = "library:";
constexpr long long kShortestPeriodMs = 100;
constexpr long long kLongestPeriodMs = 3'600'000;
constexpr long long kShortestReconnectMs = 1000;

bool wholeNumber(std::string_view text, long long lowest, long long highest, long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           value >= lowest && value <= highest;
}

} // namespace

std::variant<BusProperty, PropertyError> parseBusProperty(const std::string& text) {
    if (text == "simulated") {
        return BusProperty{bus::SimulatedSupply{}, text};
    }
    if (text == "library") {
        return BusProperty{bus::DriverLibrary{}, text};
    }
    if (std::string_view(text).starts_with(kLibraryPrefix)) {
        const std::string path = text.substr(kLibraryPrefix.size());
        if (path.empty()) {
            return PropertyError{"Bus: library: needs the path of a GPIB driver library file"};
        }
        return BusProperty{bus::DriverLibrary{path}, text};
    }
    const auto parsed = gpib::plusplus::parseAdapterAddress(text);
    if (const auto* wrong = std::get_if<gpib::plusplus::AdapterAddressError>(&parsed)) {
        return PropertyError{"Bus: " + wrong->reason + "; use " + kBusForms};
    }
    return BusProperty{bus::Controller{std::get<gpib::plusplus::AdapterAddress>(parsed)}, text};
}

std::variant<int, PropertyError> parseAddressProperty(const std::string& text) {
    long long address = 0;
    if (!wholeNumber(text, 0, 30, address)) {
        return PropertyError{"Address takes a whole number from 0 to 30"};
    }
    return static_cast<int>(address);
}

std::variant<std::chrono::milliseconds, PropertyError>
parseSamplingPeriodProperty(const std::string& text) {
    long long period = 0;
    if (!wholeNumber(text, kShortestPeriodMs, kLongestPeriodMs, period)) {
        return PropertyError{"SamplingPeriod takes a whole number of milliseconds from 100 to "
                             "3600000"};
    }
    return std::chrono::milliseconds(period);
}

std::variant<std::chrono::milliseconds, PropertyError>
parseReconnectPeriodProperty(const std::string& text) {
    long long period = 0;
    if (!wholeNumber(text, kShortestReconnectMs, kLongestPeriodMs, period)) {
        return PropertyError{"ReconnectPeriod takes a whole number of milliseconds from 1000 to "
                             "3600000"};
    }
    return std::chrono::milliseconds(period);
}

std::variant<DeviceProperties, PropertyError>
parseDeviceProperties(const std::optional<std::string>& bus,
                      const std::optional<std::string>& address,
                      const std::optional<std::string>& samplingPeriod,
                      const std::optional<std::string>& reconnectPeriod) {
    if (!bus || bus->empty()) {
        return PropertyError{std::string("the Bus property is not set; use ") + kBusForms};
    }
    if (!address || address->empty()) {
        return PropertyError{"the Address property is not set; give the supply's primary "
                             "address, 0 to 30"};
    }
    DeviceProperties properties;
    const auto parsedBus = parseBusProperty(*bus);
    if (const auto* wrong = std::get_if<PropertyError>(&parsedBus)) {
        return *wrong;
    }
    properties.bus = std::get<BusProperty>(parsedBus);
    const auto parsedAddress = parseAddressProperty(*address);
    if (const auto* wrong = std::get_if<PropertyError>(&parsedAddress)) {
        return *wrong;
    }
    properties.address = std::get<int>(parsedAddress);
    if (std::get_if<bus::SimulatedSupply>(&properties.bus.choice)) {
        std::get<bus::SimulatedSupply>(properties.bus.choice).address = properties.address;
    }
    if (samplingPeriod && !samplingPeriod->empty()) {
        const auto parsedPeriod = parseSamplingPeriodProperty(*samplingPeriod);
        if (const auto* wrong = std::get_if<PropertyError>(&parsedPeriod)) {
            return *wrong;
        }
        properties.samplingPeriod = std::get<std::chrono::milliseconds>(parsedPeriod);
    }
    if (reconnectPeriod && !reconnectPeriod->empty()) {
        const auto parsedPeriod = parseReconnectPeriodProperty(*reconnectPeriod);
        if (const auto* wrong = std::get_if<PropertyError>(&parsedPeriod)) {
            return *wrong;
        }
        properties.reconnectPeriod = std::get<std::chrono::milliseconds>(parsedPeriod);
    }
    return properties;
}

} // namespace tango_server
