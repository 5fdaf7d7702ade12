#include "instrument/gpib/plusplus/ControllerProtocol.h"

#include <algorithm>
#include <array>

namespace gpib::plusplus {

std::string escapedMessage(std::string_view data) {
    std::string message;
    message.reserve(data.size() + 4);
    for (const char c : data) {
        if (c == '\r' || c == '\n' || c == kEscape || c == '+') {
            message += kEscape;
        }
        message += c;
    }
    message += '\n';
    return message;
}

bool looksLikeVersionAnswer(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    const bool printable = std::all_of(line.begin(), line.end(),
                                       [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; });
    const bool hasDigit =
        std::any_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
    return printable && hasDigit && line.substr(0, 2) != "++";
}

long timeoutMilliseconds(int code) {
    // The driver's codes in microseconds: 10 us, 30 us, 100 us, ... 1000 s.
    static constexpr std::array<long long, 18> kMicroseconds = {
        0,         10,         30,         100,         300,         1'000,
        3'000,     10'000,     30'000,     100'000,     300'000,     1'000'000,
        3'000'000, 10'000'000, 30'000'000, 100'000'000, 300'000'000, 1'000'000'000};
    if (code <= 0 || code >= static_cast<int>(kMicroseconds.size())) {
        return 0;
    }
    const long long micro = kMicroseconds[static_cast<std::size_t>(code)];
    return static_cast<long>(micro < 1000 ? 1 : micro / 1000);
}

} // namespace gpib::plusplus
