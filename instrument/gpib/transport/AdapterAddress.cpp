#include "instrument/gpib/transport/AdapterAddress.h"

#include <QUrl>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace gpib::transport {
namespace {

constexpr std::string_view kTcpScheme = "tcp://";
constexpr std::string_view kSerialScheme = "serial:";
constexpr std::string_view kVxi11Scheme = "vxi11://";
// The highest baud rate accepted; it matches the range quoted in the serial error message.
constexpr int kHighestBaud = 4'000'000;

// A whole decimal number in [lowest, highest], nothing else.
bool wholeNumber(std::string_view text, int lowest, int highest, int& value) {
    // Requiring the parse to end at the last byte rejects trailing text such as "80x". A number
    // too large for int gives result_out_of_range, and "65536" parses but fails a highest of
    // 65535.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           value >= lowest && value <= highest;
}

// Letters, digits, '-', '.' and '_': a host name or an IPv4 address, nothing a resolver or a
// message could take for something else.
bool isHostName(std::string_view host) {
    // An empty host passes this check; parseHostAndPort rejects it before calling here.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_';
    });
}

// Hexadecimal groups, ':' and an optional dotted IPv4 tail, read as one address; no zone.
bool isIpv6Address(std::string_view host) {
    // This cheap filter runs first: the text needs at least one ':' and only hex digits, ':' and
    // '.', so letters past 'f', a '%' zone suffix and spaces fail before QUrl is asked.
    const bool plausible =
        host.find(':') != std::string_view::npos &&
        std::all_of(host.begin(), host.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
        });
    if (!plausible) {
        return false;
    }
    // A URL's bracketed host is read by the same rules as a socket's address.
    QUrl url;
    // Wrapping the text in brackets makes QUrl parse it as an IPv6 literal in strict mode; a bad
    // literal leaves the URL invalid or its host empty.
    url.setHost(QLatin1Char('[') +
                    QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())) +
                    QLatin1Char(']'),
                QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

// The host as a message may show it: control and non-ASCII bytes as \xNN.
std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below space and from DEL up are escaped; for example, a tab is shown as \x09.
        if (byte < 0x20 || byte >= 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

std::variant<TcpAddress, AdapterAddressError> parseHostAndPort(std::string_view rest,
                                                               int defaultPort) {
    TcpAddress address;
    // The default is set first, so a missing port leaves it in place.
    address.port = defaultPort;
    std::string_view host = rest;
    std::string_view port;
    const bool bracketed = !rest.empty() && rest.front() == '[';
    if (bracketed) { // [IPv6]:port
        // The host is whatever lies between '[' and the first ']'. After ']' only nothing or
        // ":PORT" is allowed, so "[::1]:" and "[::1]x" both fail.
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return AdapterAddressError{"the IPv6 address has no closing ']'"};
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return AdapterAddressError{"unexpected text after the IPv6 address"};
            }
            port = after.substr(1);
            if (port.empty()) {
                return AdapterAddressError{"the port after ':' is missing"};
            }
        }
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        // Without brackets, the last ':' splits host from port. A ':' left in the host means an
        // unbracketed IPv6 address: "fe80::1" gives host "fe80:" and is refused.
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) {
            return AdapterAddressError{"the port after ':' is missing"};
        }
        if (host.find(':') != std::string_view::npos) {
            return AdapterAddressError{"an IPv6 address must be written in brackets"};
        }
    }
    // This is reached for "", ":80" and "[]". With no ':' at all, the whole text is the host and
    // the default port stays.
    if (host.empty()) {
        return AdapterAddressError{"the host name is missing"};
    }
    if (bracketed ? !isIpv6Address(host) : !isHostName(host)) {
        return AdapterAddressError{"the host '" + printable(host) + "' is not " +
                                   (bracketed ? "an IPv6 address" : "a host name or address")};
    }
    // An empty port means none was written, so the default remains; "host:0" fails the range from
    // 1 to 65535.
    if (!port.empty() && !wholeNumber(port, 1, 65535, address.port)) {
        return AdapterAddressError{"the port '" + printable(port) +
                                   "' is not a number from 1 to 65535"};
    }
    address.host = std::string(host);
    return address;
}

namespace {

std::variant<AdapterAddress, AdapterAddressError> tcp(std::string_view rest) {
    // TcpAddress{}.port supplies the default from the struct's own initializer.
    auto parsed = parseHostAndPort(rest, TcpAddress{}.port);
    if (auto* wrong = std::get_if<AdapterAddressError>(&parsed)) {
        return *wrong;
    }
    return AdapterAddress{std::get<TcpAddress>(parsed)};
}

std::variant<AdapterAddress, AdapterAddressError> vxi11(std::string_view rest) {
    Vxi11Address address;
    // The interface name follows the first '/'. With no slash, the default name stays and the
    // whole text is host and port.
    const std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view name = rest.substr(slash + 1);
        // The name needs at least one character, and only letters, digits and '_' are allowed, so
        // "host/" and "host/gpib-0" fail.
        const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
        });
        if (!plain) {
            return AdapterAddressError{"the interface name '" + printable(name) +
                                       "' is not a name such as gpib0"};
        }
        address.interfaceName = std::string(name);
    }
    // substr with npos keeps the whole text when there is no slash; the default passed is
    // Vxi11Address's own port.
    auto parsed = parseHostAndPort(rest.substr(0, slash), address.port);
    if (auto* wrong = std::get_if<AdapterAddressError>(&parsed)) {
        return *wrong;
    }
    address.host = std::get<TcpAddress>(parsed).host;
    address.port = std::get<TcpAddress>(parsed).port;
    return AdapterAddress{address};
}

std::variant<AdapterAddress, AdapterAddressError> serial(std::string_view rest) {
    SerialAddress address;
    std::string_view device = rest;
    // The last '@' separates the baud, so "COM3@9600" gives device "COM3" at 9600 baud, and an
    // earlier '@' stays part of the device name.
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        device = rest.substr(0, at);
        const std::string_view baud = rest.substr(at + 1);
        if (!wholeNumber(baud, 1, kHighestBaud, address.baud)) {
            return AdapterAddressError{"the baud rate '" + printable(baud) +
                                       "' is not a whole number from 1 to 4000000"};
        }
    }
    // This is checked after the split, so "@9600" fails here just as "" does; the device text is
    // otherwise taken exactly as written.
    if (device.empty()) {
        return AdapterAddressError{"the serial device is missing"};
    }
    address.device = std::string(device);
    return AdapterAddress{address};
}

} // namespace

std::variant<AdapterAddress, AdapterAddressError> parseAdapterAddress(const std::string& text) {
    const std::string_view value(text);
    if (value.substr(0, kTcpScheme.size()) == kTcpScheme) {
        return tcp(value.substr(kTcpScheme.size()));
    }
    if (value.substr(0, kSerialScheme.size()) == kSerialScheme) {
        return serial(value.substr(kSerialScheme.size()));
    }
    if (value.substr(0, kVxi11Scheme.size()) == kVxi11Scheme) {
        return vxi11(value.substr(kVxi11Scheme.size()));
    }
    return AdapterAddressError{"'" + printable(text) +
                               "' starts with none of tcp://, serial: and vxi11://"};
}

std::string describe(const AdapterAddress& address) {
    const auto hostText = [](const std::string& host) {
        // A host containing ':' is an IPv6 address and gets its brackets back, so the result
        // parses again to the same address.
        return host.find(':') != std::string::npos ? "[" + host + "]" : host;
    };
    if (const auto* network = std::get_if<TcpAddress>(&address)) {
        return "tcp://" + hostText(network->host) + ":" + std::to_string(network->port);
    }
    if (const auto* gateway = std::get_if<Vxi11Address>(&address)) {
        return "vxi11://" + hostText(gateway->host) + ":" + std::to_string(gateway->port) + "/" +
               gateway->interfaceName;
    }
    // Only the SerialAddress alternative is left by this point.
    const auto& port = std::get<SerialAddress>(address);
    return "serial:" + port.device + "@" + std::to_string(port.baud);
}

} // namespace gpib::transport
