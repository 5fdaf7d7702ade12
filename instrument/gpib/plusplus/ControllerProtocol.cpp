/*
 * Implements the protocol's two helpers: escaping outgoing data for the controller, and checking
 * whether a line read back after ++ver is plausibly the controller's version answer.
 */
#include "instrument/gpib/plusplus/ControllerProtocol.h"

#include <algorithm>

namespace gpib::plusplus {

std::string escapedMessage(std::string_view data) {
    std::string message;
    // This reserves room for the final LF plus a few escapes; more escapes simply grow the string.
    // For example, "A+B" becomes 'A', ESC, '+', 'B', LF.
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
    // Trailing CR and spaces are trimmed first, so "1.2 \r" is judged as "1.2"; an empty line
    // fails because it has no digit.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    const bool printable = std::all_of(line.begin(), line.end(),
                                       [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; });
    const bool hasDigit =
        std::any_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
    return printable && hasDigit && line.substr(0, 2) != "++";
}

} // namespace gpib::plusplus
