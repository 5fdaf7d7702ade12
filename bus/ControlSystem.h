#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// A TANGO control system as the bus: its database (tango://HOST[:PORT], port 10000 by
// default), or a server without one (tango://HOST:PORT/DOMAIN/FAMILY/MEMBER#dbase=no, which
// names a device of it). Each supply is a device, named in the window instead of an address.
namespace bus {

struct ControlSystem {
    std::string host;
    int port = 10000;
    std::string device; // with no database: the device named with it; empty with a database
    bool operator==(const ControlSystem&) const = default;

    bool hasDatabase() const { return device.empty(); }
};

struct ControlSystemError {
    std::string reason; // what is wrong, without the accepted forms
};

inline constexpr std::string_view kControlSystemScheme = "tango://";
inline constexpr const char* kControlSystemForms =
    "tango://HOST[:PORT] (the database, port 10000 by default) or "
    "tango://HOST:PORT/DOMAIN/FAMILY/MEMBER#dbase=no (a server without a database), e.g. "
    "tango://lab-db:10000, tango://127.0.0.1:10001/lab/supply/2#dbase=no";

bool isControlSystemText(std::string_view text);
std::variant<ControlSystem, ControlSystemError> parseControlSystem(const std::string& text);
// The address as the user would write it, with the default port filled in.
std::string controlSystemText(const ControlSystem& system);

// The database that TANGO_HOST's value names ("HOST:PORT"; of several, separated by commas,
// the first); nothing when the value is empty or not so.
std::optional<ControlSystem> databaseFromTangoHost(std::string_view value);

// DOMAIN/FAMILY/MEMBER: three parts of letters, digits and "_-.+", each at least one long.
bool isDeviceName(std::string_view name);
// What the client library is given for the device `name` on `system`:
// "tango://HOST:PORT/NAME", with "#dbase=no" when there is no database.
std::string fullDeviceName(const ControlSystem& system, std::string_view name);

} // namespace bus
