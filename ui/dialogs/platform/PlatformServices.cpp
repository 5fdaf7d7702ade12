/*
 * Holds one process-wide PlatformServices. It is created lazily as the desktop implementation
 * unless another was installed first, and every sysinfo call reaches the system through it.
 */
#include "ui/dialogs/platform/PlatformServices.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace sysinfo {
namespace {

class DesktopServices final : public PlatformServices {
public:
    SystemRegistry& registry() override { return *registry_; }
    bool fileExists(const QString& path) override { return QFileInfo(path).isFile(); }
    bool startProgram(const QString& program) override {
        // An empty name fails without starting anything, which is how StartSysInfo's not-found
        // case turns into its message.
        return !program.isEmpty() && QProcess::startDetached(program, {});
    }
    QString findProgram(const QString& name) override {
        return QStandardPaths::findExecutable(name);
    }

private:
    // Comes from whichever makeSystemRegistry the build links: the Windows registry or the one
    // with no registry.
    std::unique_ptr<SystemRegistry> registry_ = makeSystemRegistry();
};

std::shared_ptr<PlatformServices>& installed() {
    // A function-local static, constructed on first use, so no static initialisation order
    // matters.
    static std::shared_ptr<PlatformServices> services;
    return services;
}

} // namespace

void installPlatformServices(std::shared_ptr<PlatformServices> services) {
    installed() = std::move(services);
}

PlatformServices& platformServices() {
    // Installing an empty pointer makes the next call fall back to the desktop services.
    if (!installed()) {
        installed() = std::make_shared<DesktopServices>();
    }
    return *installed();
}

} // namespace sysinfo
