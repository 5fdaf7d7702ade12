// The Windows registry through its 8-bit-character calls. Built on Windows only.
#include "ui/dialogs/platform/SystemRegistry.h"

#include <windows.h>

namespace sysinfo {
namespace {

// RegistryKey is an integer wide enough for a pointer, so a handle, including a predefined root
// value, passes through it and back.
HKEY handleOf(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

class WindowsRegistry final : public SystemRegistry {
public:
    long open(RegistryKey root, const std::string& path, unsigned long access,
              RegistryKey& key) override {
        HKEY opened = nullptr;
        const LONG result =
            RegOpenKeyExA(handleOf(root), path.c_str(), 0, static_cast<REGSAM>(access), &opened);
        // Whatever the call left in opened is passed back even on failure. Callers check the
        // returned code before using the key.
        key = reinterpret_cast<RegistryKey>(opened);
        return result;
    }

    long query(RegistryKey key, const std::string& valueName, unsigned long& type,
               unsigned char* data, unsigned long& size) override {
        DWORD valueType = 0;
        // size carries in the buffer's capacity and carries out the byte count the call reports,
        // which GetKeyValue then clamps to its buffer.
        DWORD length = static_cast<DWORD>(size);
        const LONG result =
            RegQueryValueExA(handleOf(key), valueName.c_str(), nullptr, &valueType, data, &length);
        type = valueType;
        size = length;
        // Returns the system's error code unchanged, 0 on success, as SystemRegistry expects.
        return result;
    }

    // Closes the key by its handle and returns the system's code.
    long close(RegistryKey key) override { return RegCloseKey(handleOf(key)); }
};

} // namespace

std::unique_ptr<SystemRegistry> makeSystemRegistry() { return std::make_unique<WindowsRegistry>(); }

} // namespace sysinfo
