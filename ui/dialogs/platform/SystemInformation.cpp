#include "ui/dialogs/platform/SystemInformation.h"

#include "ui/QtOperatorPrompt.h"
#include "ui/dialogs/platform/PlatformServices.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace sysinfo {
namespace {

constexpr unsigned long kKeyAccess = 0x2003F;
constexpr unsigned long kValueBufferSize = 1024;

// Programs that show system information, looked for on the search path on a system without
// a registry.
const QStringList kProgramsOnPath = {
    QStringLiteral("hardinfo2"),   QStringLiteral("hardinfo"),
    QStringLiteral("kinfocenter"), QStringLiteral("gnome-system-monitor"),
    QStringLiteral("xfce4-about"),
};

QString fromAnsi(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The program the registry names; nothing when neither lookup finds one.
std::optional<QString> registeredProgram() {
    std::string path;
    if (GetKeyValue(kLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", path)) {
        return fromAnsi(path); // found, even if empty: that is what gets started
    }
    if (GetKeyValue(kLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", path)) {
        const QString program = fromAnsi(path) + QStringLiteral("\\MSINFO32.EXE");
        if (platformServices().fileExists(program)) {
            return program;
        }
    }
    return std::nullopt;
}

QString programOnPath() {
    for (const QString& name : kProgramsOnPath) {
        const QString found = platformServices().findProgram(name);
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

} // namespace

bool GetKeyValue(RegistryKey root, const std::string& keyName, const std::string& valueName,
                 std::string& keyValue) {
    SystemRegistry& registry = platformServices().registry();
    RegistryKey key = 0;
    if (registry.open(root, keyName, kKeyAccess, key) != 0) {
        keyValue.clear();
        return false;
    }
    std::array<unsigned char, kValueBufferSize> buffer{};
    unsigned long type = 0;
    unsigned long size = kValueBufferSize;
    if (registry.query(key, valueName, type, buffer.data(), size) != 0) {
        keyValue.clear();
        registry.close(key);
        return false;
    }
    const std::size_t length = std::min<std::size_t>(size, buffer.size());
    if (type == kStringValue) {
        std::string text(reinterpret_cast<const char*>(buffer.data()), length);
        if (!text.empty() && text.back() == '\0') {
            text.pop_back();
        }
        keyValue = text;
    } else if (type == kNumberValue) {
        // Little-endian, read before any trailing zero byte could be mistaken for a NUL.
        std::uint32_t number = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(length, 4); ++i) {
            number |= static_cast<std::uint32_t>(buffer[i]) << (8 * i);
        }
        keyValue = std::to_string(number);
    }
    registry.close(key);
    return true;
}

void StartSysInfo() {
    // Where there is a registry, only what it names is started.
    QString program;
    if (platformServices().registry().exists()) {
        program = registeredProgram().value_or(QString());
    } else {
        program = programOnPath();
    }
    if (!platformServices().startProgram(program)) {
        ui::showMessage(QStringLiteral("System Information Is Unavailable At This Time"));
    }
}

} // namespace sysinfo
