#pragma once

#include "ui/dialogs/platform/SystemRegistry.h"

#include <string>

// Finding and starting the operating system's system-information tool.
namespace sysinfo {

// Reads one registry value as text. A string value gives its text, a 32-bit number value its
// decimal digits; a value of any other type leaves the text as it was and still counts as
// found. A missing key or value empties the text and gives false. The key is always closed.
bool GetKeyValue(RegistryKey root, const std::string& keyName, const std::string& valueName,
                 std::string& keyValue);

// Starts the tool named in the registry, or one found on the search path; when none can be
// started, tells the operator "System Information Is Unavailable At This Time".
void StartSysInfo();

} // namespace sysinfo
