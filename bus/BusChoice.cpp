/*
 * Turns a bus choice into a sentence for people, and turns the simulated supplies' addresses into
 * comma text and back. describe tests the alternatives in turn and treats whatever is left as a
 * simulated supply. addresses() always puts the primary address first; both describe and
 * addressListText build on it, so their order is the same. parseAddressList reverses
 * addressListText and also accepts spaces around each item.
 */
#include "bus/BusChoice.h"

#include <algorithm>

namespace bus {

std::string describe(const BusChoice& choice) {
    if (const auto* library = std::get_if<DriverLibrary>(&choice)) {
        return library->path.empty() ? "GPIB board through the usual driver libraries"
                                     : "GPIB driver library " + library->path;
    }
    if (const auto* controller = std::get_if<Controller>(&choice)) {
        if (const auto* port = std::get_if<gpib::transport::SerialAddress>(&controller->address)) {
            return "\"++\" controller on " + port->device + " at " + std::to_string(port->baud) +
                   " baud";
        }
        if (std::holds_alternative<gpib::transport::Vxi11Address>(controller->address)) {
            return "VXI-11 gateway at " + gpib::transport::describe(controller->address);
        }
        return "\"++\" controller at " + gpib::transport::describe(controller->address);
    }
    if (const auto* system = std::get_if<ControlSystem>(&choice)) {
        const std::string where = controlSystemText(ControlSystem{system->host, system->port, {}})
                                      .substr(kControlSystemScheme.size());
        return system->hasDatabase()
                   ? "TANGO control system with its database at " + where
                   : "TANGO server without a database at " + where + " (" + system->device + ")";
    }
    // Safe only while SimulatedSupply is the last alternative left; adding another alternative to
    // BusChoice without handling it here would throw bad_variant_access.
    const auto& simulated = std::get<SimulatedSupply>(choice);
    if (simulated.others.empty()) {
        return "simulated power supply at address " + std::to_string(simulated.address);
    }
    std::string addresses;
    // Joined with ", ", primary first: address 2 with others {5, 7} reads "2, 5, 7".
    for (const int address : simulated.addresses()) {
        addresses += (addresses.empty() ? "" : ", ") + std::to_string(address);
    }
    return "simulated power supplies at addresses " + addresses;
}

// Never empty, because the primary address is always the first element.
std::vector<int> SimulatedSupply::addresses() const {
    std::vector<int> all{address};
    all.insert(all.end(), others.begin(), others.end());
    return all;
}

// No spaces, so 2 with {5, 7} gives "2,5,7", which parseAddressList reads back unchanged.
std::string addressListText(const SimulatedSupply& supplies) {
    std::string text;
    for (const int address : supplies.addresses()) {
        text += (text.empty() ? "" : ",") + std::to_string(address);
    }
    return text;
}

std::optional<SimulatedSupply> parseAddressList(std::string_view text) {
    std::vector<int> addresses;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // On the last item comma is npos, so the length is huge and substr simply takes the rest
        // of the text.
        std::string_view item = text.substr(start, comma - start);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        // At most two digits means no sign and no overflow for stoi. Empty items are refused, so
        // empty text, "2,,5" and a trailing comma all fail.
        if (item.empty() || item.size() > 2 ||
            item.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        const int address = std::stoi(std::string(item));
        // For example, " 2 , 5 " gives 2 and 5, while "31" or "2,2" gives nothing.
        if (address > 30 ||
            std::find(addresses.begin(), addresses.end(), address) != addresses.end()) {
            return std::nullopt;
        }
        addresses.push_back(address);
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    // The vector cannot be empty here, because every pass either pushes an address or returns.
    return SimulatedSupply{addresses.front(), {addresses.begin() + 1, addresses.end()}};
}

} // namespace bus
