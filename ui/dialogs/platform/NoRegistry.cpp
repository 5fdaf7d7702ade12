/*
 * A registry for systems that have none. exists() reports false and every open or query fails with
 * kNotFound, so GetKeyValue always returns false and StartSysInfo searches the program path
 * instead.
 */
#include "ui/dialogs/platform/SystemRegistry.h"

namespace sysinfo {
namespace {

class NoRegistry final : public SystemRegistry {
public:
    bool exists() const override { return false; }
    long open(RegistryKey, const std::string&, unsigned long, RegistryKey&) override {
        return kNotFound;
    }
    long query(RegistryKey, const std::string&, unsigned long&, unsigned char*,
               unsigned long&) override {
        return kNotFound;
    }
    // Nothing is ever opened, so closing always reports success.
    long close(RegistryKey) override { return 0; }
};

} // namespace

std::unique_ptr<SystemRegistry> makeSystemRegistry() { return std::make_unique<NoRegistry>(); }

} // namespace sysinfo
