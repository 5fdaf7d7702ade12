// Built on Windows only.
#include "instrument/gpib/WidePath.h"

#include <windows.h>

namespace gpib {

// Converts in two passes: the first measures the wide length and the second fills a string of that
// size. Empty input returns early, without a call that would yield zero.
std::wstring widePath(const std::string& utf8Path) {
    if (utf8Path.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8Path.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), size, wide.data(), length);
    return wide;
}

// The same two passes in the other direction, producing UTF-8 bytes.
std::string utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

} // namespace gpib
