#include "bus/KeptChoice.h"

#include <QSettings>

namespace bus {
namespace {

// Whether this key is present decides whether any choice is kept at all. Its value names the
// BusChoice alternative that the other keys of the group describe.
constexpr const char* kKind = "bus/kind";

QString bracketedIfIpv6(const QString& host) {
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
}

} // namespace

// Rebuilds the text an address would have been typed as and runs it through the same parser as
// typed text, so a stale or hand-edited file is held to the same rules. A parse failure gives
// nothing with `malformed` set, which tells it apart from no kept choice.
std::optional<BusChoice> readKeptChoice(QSettings& settings, std::string& malformed) {
    // Cleared first, so a caller that reuses the string sees it set only when this call fails.
    malformed.clear();
    if (!settings.contains(QLatin1String(kKind))) {
        return std::nullopt;
    }
    const QString kind = settings.value(QLatin1String(kKind)).toString();
    // Only the path is kept for a driver library, and it is returned as kept without any parser.
    if (kind == QLatin1String("library")) {
        return DriverLibrary{
            settings.value(QStringLiteral("bus/library")).toString().toStdString()};
    }
    if (kind == QLatin1String("vxi11")) {
        const QString text =
            QStringLiteral("vxi11://%1:%2/%3")
                .arg(bracketedIfIpv6(settings.value(QStringLiteral("bus/host")).toString()),
                     settings.value(QStringLiteral("bus/port")).toString(),
                     settings.value(QStringLiteral("bus/interface")).toString());
        // An absent key reads as an empty string, so a missing host or port reaches the parser as
        // empty text, and the parser's verdict decides.
        const auto parsed = gpib::transport::parseAdapterAddress(text.toStdString());
        if (const auto* wrong = std::get_if<gpib::transport::AdapterAddressError>(&parsed)) {
            malformed = "the kept VXI-11 gateway: " + wrong->reason;
            return std::nullopt;
        }
        return Controller{std::get<gpib::transport::AdapterAddress>(parsed)};
    }
    // A serial controller keeps its device and baud: "/dev/ttyUSB0" and 115200 are rebuilt as
    // "serial:/dev/ttyUSB0@115200". A TCP controller keeps a host and port like a gateway, but no
    // interface.
    if (kind == QLatin1String("serial") || kind == QLatin1String("tcp")) {
        const QString text =
            kind == QLatin1String("serial")
                ? QStringLiteral("serial:%1@%2")
                      .arg(settings.value(QStringLiteral("bus/device")).toString(),
                           settings.value(QStringLiteral("bus/baud")).toString())
                : QStringLiteral("tcp://%1:%2")
                      .arg(bracketedIfIpv6(settings.value(QStringLiteral("bus/host")).toString()),
                           settings.value(QStringLiteral("bus/port")).toString());
        const auto parsed = gpib::transport::parseAdapterAddress(text.toStdString());
        if (const auto* wrong = std::get_if<gpib::transport::AdapterAddressError>(&parsed)) {
            // `kind` is "serial" or "tcp" here, so the message names which controller was kept.
            malformed = "the kept " + kind.toStdString() + " controller: " + wrong->reason;
            return std::nullopt;
        }
        return Controller{std::get<gpib::transport::AdapterAddress>(parsed)};
    }
    if (kind == QLatin1String("tango")) {
        QString text =
            QStringLiteral("tango://%1:%2")
                .arg(bracketedIfIpv6(settings.value(QStringLiteral("bus/host")).toString()),
                     settings.value(QStringLiteral("bus/port")).toString());
        const QString device = settings.value(QStringLiteral("bus/device")).toString();
        if (!device.isEmpty()) {
            text += QStringLiteral("/%1#dbase=no").arg(device);
        }
        const auto parsed = parseControlSystem(text.toStdString());
        if (const auto* wrong = std::get_if<ControlSystemError>(&parsed)) {
            malformed = "the kept TANGO control system: " + wrong->reason;
            return std::nullopt;
        }
        return std::get<ControlSystem>(parsed);
    }
    if (kind == QLatin1String("simulated")) {
        // One supply is kept as a number and several as list text. Both read back as text here and
        // go through the same list parser.
        const auto supplies = parseAddressList(
            settings.value(QStringLiteral("bus/address")).toString().toStdString());
        if (!supplies) {
            malformed = "the kept simulated supply's address is not 0 to 30";
            return std::nullopt;
        }
        return *supplies;
    }
    // Any other value, an empty one included, is reported rather than ignored.
    malformed = "the kept bus kind '" + kind.toStdString() + "' is unknown";
    return std::nullopt;
}

void keepChoice(QSettings& settings, const BusChoice& choice) {
    // Removing the whole group drops the keys of an earlier kind. Without this, a serial
    // controller's bus/device would later read back as a TANGO server's device once a database was
    // kept.
    settings.remove(QStringLiteral("bus"));
    if (const auto* library = std::get_if<DriverLibrary>(&choice)) {
        settings.setValue(QLatin1String(kKind), QStringLiteral("library"));
        settings.setValue(QStringLiteral("bus/library"), QString::fromStdString(library->path));
    } else if (const auto* controller = std::get_if<Controller>(&choice)) {
        if (const auto* port = std::get_if<gpib::transport::SerialAddress>(&controller->address)) {
            settings.setValue(QLatin1String(kKind), QStringLiteral("serial"));
            settings.setValue(QStringLiteral("bus/device"), QString::fromStdString(port->device));
            settings.setValue(QStringLiteral("bus/baud"), port->baud);
        } else if (const auto* gateway =
                       std::get_if<gpib::transport::Vxi11Address>(&controller->address)) {
            settings.setValue(QLatin1String(kKind), QStringLiteral("vxi11"));
            settings.setValue(QStringLiteral("bus/host"), QString::fromStdString(gateway->host));
            settings.setValue(QStringLiteral("bus/port"), gateway->port);
            settings.setValue(QStringLiteral("bus/interface"),
                              QString::fromStdString(gateway->interfaceName));
        } else {
            // The remaining address alternative is taken to be TcpAddress. std::get throws
            // bad_variant_access for any other alternative that has no branch above.
            const auto& network = std::get<gpib::transport::TcpAddress>(controller->address);
            settings.setValue(QLatin1String(kKind), QStringLiteral("tcp"));
            settings.setValue(QStringLiteral("bus/host"), QString::fromStdString(network.host));
            settings.setValue(QStringLiteral("bus/port"), network.port);
        }
    } else if (const auto* system = std::get_if<ControlSystem>(&choice)) {
        settings.setValue(QLatin1String(kKind), QStringLiteral("tango"));
        settings.setValue(QStringLiteral("bus/host"), QString::fromStdString(system->host));
        settings.setValue(QStringLiteral("bus/port"), system->port);
        // Only a server without a database has a device. readKeptChoice takes the key's absence to
        // mean the database.
        if (!system->hasDatabase()) {
            settings.setValue(QStringLiteral("bus/device"), QString::fromStdString(system->device));
        }
    } else {
        settings.setValue(QLatin1String(kKind), QStringLiteral("simulated"));
        const auto& supplies = std::get<SimulatedSupply>(choice);
        // A lone supply is stored as its number, and several as the text addressListText gives,
        // which parseAddressList reads back.
        if (supplies.others.empty()) {
            settings.setValue(QStringLiteral("bus/address"), supplies.address);
        } else {
            settings.setValue(QStringLiteral("bus/address"),
                              QString::fromStdString(addressListText(supplies)));
        }
    }
    // Writes the settings to storage now, rather than leaving it to QSettings' own later write.
    settings.sync();
}

} // namespace bus
