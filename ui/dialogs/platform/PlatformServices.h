#pragma once

#include "ui/dialogs/platform/SystemRegistry.h"

#include <QString>

#include <memory>

// What the About dialog needs of the operating system, behind one interface so that it runs
// in tests against a fake registry and a recording process starter.
namespace sysinfo {

class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    virtual SystemRegistry& registry() = 0;
    virtual bool fileExists(const QString& path) = 0;
    // Starts the program as a new process, directly (never through a shell), without waiting.
    virtual bool startProgram(const QString& program) = 0;
    // The full path of a program found on the search path, or empty text.
    virtual QString findProgram(const QString& name) = 0;
};

void installPlatformServices(std::shared_ptr<PlatformServices> services); // empty: the system's
PlatformServices& platformServices();

} // namespace sysinfo
