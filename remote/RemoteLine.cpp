#include "remote/RemoteLine.h"

#include "instrument/GpibReportText.h"

#include <cctype>
#include <cstdio>

namespace remote {

std::string_view withoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

std::optional<std::string> lineProblem(std::string_view line) {
    line = withoutLineEnd(line);
    if (line.size() > kLongestLine) {
        return "line longer than " + std::to_string(kLongestLine) + " bytes";
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if ((byte < 0x20 || byte > 0x7E) && byte != '\t') {
            char text[96];
            std::snprintf(text, sizeof text, "byte 0x%02X at position %zu is not printable ASCII",
                          byte, i + 1);
            return std::string(text);
        }
    }
    return std::nullopt;
}

bool isQuery(std::string_view message) {
    std::size_t i = 0;
    while (i < message.size() && (message[i] == ' ' || message[i] == '\t')) {
        ++i;
    }
    const std::size_t start = i;
    while (i < message.size() && std::isalpha(static_cast<unsigned char>(message[i])) != 0) {
        ++i;
    }
    return i > start && i < message.size() && message[i] == '?';
}

std::string replyLine(std::string_view reply) {
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) {
        reply.remove_suffix(1);
    }
    return std::string(reply) + "\n";
}

std::string failureLine(const instrument::DriverFailure& failure) {
    std::string line =
        "ERROR: " + failure.call + " failed: ibsta " + instrument::gpibStatusWord(failure.status);
    const std::string_view name = instrument::gpibErrorMnemonic(failure.error);
    line += ", iberr " + (name.empty() ? std::to_string(failure.error) : std::string(name));
    return line;
}

} // namespace remote
