#pragma once

// Windows only: the program carries paths as UTF-8; the system's wide-character calls take
// every letter of every folder name, where the ANSI calls lose those outside the code page.
#include <string>

namespace gpib {

std::wstring widePath(const std::string& utf8Path);
std::string utf8(const std::wstring& wide);

} // namespace gpib
