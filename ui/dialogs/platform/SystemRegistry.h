#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The system registry's 8-bit-character calls, as the About dialog uses them. Results are
// the system's error codes: 0 is success.
namespace sysinfo {

using RegistryKey = std::uintptr_t;
inline constexpr RegistryKey kLocalMachine = 0x80000002;
inline constexpr unsigned long kStringValue = 1;
inline constexpr unsigned long kNumberValue = 4;
inline constexpr long kNotFound = 2;

class SystemRegistry {
public:
    virtual ~SystemRegistry() = default;
    // False on a system that has no registry at all.
    virtual bool exists() const { return true; }
    virtual long open(RegistryKey root, const std::string& path, unsigned long access,
                      RegistryKey& key) = 0;
    virtual long query(RegistryKey key, const std::string& valueName, unsigned long& type,
                       unsigned char* data, unsigned long& size) = 0;
    virtual long close(RegistryKey key) = 0;
};

// The registry of this system; on a system without one every key is missing.
std::unique_ptr<SystemRegistry> makeSystemRegistry();

} // namespace sysinfo
