#include "bus/ControlSystem.h"

#include "instrument/gpib/transport/AdapterAddress.h"

#include <algorithm>
#include <cctype>

namespace bus {
namespace {

constexpr std::string_view kNoDatabase = "#dbase=no";

bool isNamePart(std::string_view part) {
    // Letters, digits and _ - . + only. An empty part fails, so "a//c" is not a device name.
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' ||
               c == '.' || c == '+';
    });
}

std::string hostText(const std::string& host) {
    // A host containing ':' is an IPv6 address; the brackets keep its colons apart from the port's
    // colon.
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

bool isControlSystemText(std::string_view text) {
    return text.substr(0, kControlSystemScheme.size()) == kControlSystemScheme;
}

bool isDeviceName(std::string_view name) {
    const std::size_t first = name.find('/');
    if (first == std::string_view::npos) {
        return false;
    }
    const std::size_t second = name.find('/', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    // The third part runs to the end of the name, so "a/b/c/d" fails: the extra '/' is not a name
    // character.
    return isNamePart(name.substr(0, first)) &&
           isNamePart(name.substr(first + 1, second - first - 1)) &&
           isNamePart(name.substr(second + 1));
}

std::variant<ControlSystem, ControlSystemError> parseControlSystem(const std::string& text) {
    if (!isControlSystemText(text)) {
        return ControlSystemError{"it does not start with tango://"};
    }
    std::string_view rest = std::string_view(text).substr(kControlSystemScheme.size());
    std::string_view fragment;
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash);
        rest = rest.substr(0, hash);
    }
    // The host ends at the first '/' outside an IPv6 address's brackets.
    const std::size_t close = rest.empty() || rest.front() != '[' ? 0 : rest.find(']');
    // close is 0 when the host is not bracketed. An unclosed '[' gives npos, so the search starts
    // at the end, finds no slash, and the whole rest goes to parseHostAndPort.
    const std::size_t slash = rest.find('/', close == std::string_view::npos ? rest.size() : close);
    const std::string_view hostPart = rest.substr(0, slash);
    const std::string_view device =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

    auto parsed = gpib::transport::parseHostAndPort(hostPart, ControlSystem{}.port);
    if (const auto* wrong = std::get_if<gpib::transport::AdapterAddressError>(&parsed)) {
        return ControlSystemError{wrong->reason};
    }
    ControlSystem system;
    system.host = std::get<gpib::transport::TcpAddress>(parsed).host;
    system.port = std::get<gpib::transport::TcpAddress>(parsed).port;

    // Checked only after the host is parsed, so a bad host is reported before a bad fragment.
    if (!fragment.empty() && fragment != kNoDatabase) {
        return ControlSystemError{"only #dbase=no may follow the address"};
    }
    if (slash == std::string_view::npos || (device.empty() && fragment.empty())) {
        if (!fragment.empty()) {
            return ControlSystemError{"#dbase=no needs the device's name before it "
                                      "(HOST:PORT/DOMAIN/FAMILY/MEMBER#dbase=no)"};
        }
        return system;
    }
    if (!isDeviceName(device)) {
        return ControlSystemError{"the device name is not DOMAIN/FAMILY/MEMBER"};
    }
    if (fragment.empty()) {
        return ControlSystemError{"a device in the address is for a server without a database "
                                  "and needs #dbase=no; with a database, name the device in the "
                                  "window"};
    }
    // A bracketed host needs "]:" to count as having a port. "[::1]/a/b/c#dbase=no" is refused
    // even though parseHostAndPort has filled in the default port.
    const bool portGiven = hostPart.front() == '[' ? hostPart.find("]:") != std::string_view::npos
                                                   : hostPart.find(':') != std::string_view::npos;
    if (!portGiven) {
        return ControlSystemError{"a server without a database needs its port (HOST:PORT)"};
    }
    system.device = std::string(device);
    return system;
}

std::string controlSystemText(const ControlSystem& system) {
    // The port is always written, and the device with "#dbase=no" only when the system has no
    // database, which is the form parseControlSystem accepts.
    std::string text = std::string(kControlSystemScheme) + hostText(system.host) + ":" +
                       std::to_string(system.port);
    if (!system.hasDatabase()) {
        text += "/" + system.device + std::string(kNoDatabase);
    }
    return text;
}

std::optional<ControlSystem> databaseFromTangoHost(std::string_view value) {
    // TANGO_HOST may list several databases, such as "h1:123,h2:456"; only the first is used. An
    // empty first entry or one that does not parse gives nothing.
    const std::string_view first = value.substr(0, value.find(','));
    if (first.empty()) {
        return std::nullopt;
    }
    auto parsed = gpib::transport::parseHostAndPort(first, ControlSystem{}.port);
    const auto* address = std::get_if<gpib::transport::TcpAddress>(&parsed);
    if (!address) {
        return std::nullopt;
    }
    return ControlSystem{address->host, address->port, {}};
}

std::string fullDeviceName(const ControlSystem& system, std::string_view name) {
    std::string full = std::string(kControlSystemScheme) + hostText(system.host) + ":" +
                       std::to_string(system.port) + "/" + std::string(name);
    if (!system.hasDatabase()) {
        full += kNoDatabase;
    }
    return full;
}

} // namespace bus
