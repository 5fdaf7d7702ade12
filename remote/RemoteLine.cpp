/*
 * Checks and shapes the text lines the loopback endpoint trades with a client. lineProblem and
 * looksLikeHttp vet each received line. mnemonicOfQuery decides whether a message expects a reply
 * and whether it is the error query. errorCode reads the code out of the instrument's error reply,
 * and replyLine and failureLine build what goes back. The functions share no state and work on
 * string_views of the caller's text; withoutLineEnd drops a CR before the line is judged.
 */
#include "remote/RemoteLine.h"

#include "instrument/GpibReportText.h"
#include "instrument/ReplyValue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace remote {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Trims only spaces and tabs from both ends. A CR stays, so a message still ending in CR does not
// end in '?' and is no query.
std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A character of an HTTP method or header name.
bool isTokenCharacter(char c) {
    // Accepts letters, digits and the punctuation an HTTP token allows. A colon or a blank ends
    // the token.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Gives the length of the leading run of token characters: 4 for "POST / HTTP/1.1", and 0 when the
// line starts with a blank.
std::size_t tokenLength(std::string_view text) {
    return static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), isTokenCharacter) -
                                    text.begin());
}

// "HTTP/1.1", "HTTP/1.0", "HTTP/2.0", "HTTP/2"
bool isHttpVersion(std::string_view text) {
    constexpr std::string_view prefix = "HTTP/";
    // At least one character must follow the prefix, so "HTTP/" alone is no version.
    if (text.size() <= prefix.size()) {
        return false;
    }
    // The prefix is compared in upper case, so "http/1.1" counts as well.
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    text.remove_prefix(prefix.size());
    // The version must start with a digit and hold only digits and dots: "HTTP/1.1" and "HTTP/2"
    // pass, while "HTTP/.1" and "HTTP/1.x" do not.
    return std::isdigit(static_cast<unsigned char>(text.front())) != 0 &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return c == '.' || std::isdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// Returns the letters before the final '?', or an empty view when the message is no query. For
// example, "VOUT ?" gives "VOUT".
std::string_view mnemonicOfQuery(std::string_view message) {
    message = withoutBlanks(message);
    if (message.empty() || message.back() != '?') {
        return {};
    }
    // Blanks between the mnemonic and '?' are dropped too. A bare "?" leaves nothing; all_of holds
    // on an empty range, so the empty view comes back and callers read it as no query.
    message = withoutBlanks(message.substr(0, message.size() - 1));
    const bool letters = std::all_of(message.begin(), message.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    });
    return letters ? message : std::string_view();
}

} // namespace

// Removes a single trailing CR, so "VOUT?" followed by CR becomes "VOUT?". A CR anywhere else
// stays and fails lineProblem's byte check.
std::string_view withoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

std::optional<std::string> lineProblem(std::string_view line) {
    line = withoutLineEnd(line);
    // The length is counted after the CR is dropped, so kLongestLine bytes followed by a CR still
    // pass.
    if (line.size() > kLongestLine) {
        return "line longer than " + std::to_string(kLongestLine) + " bytes";
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        // Tab is the only control byte allowed; bytes from 0x7F up fail as well.
        if ((byte < 0x20 || byte > 0x7E) && byte != '\t') {
            char text[96];
            // Positions are counted from 1: an 'A' followed by byte 0x01 reports byte 0x01 at
            // position 2.
            std::snprintf(text, sizeof text, "byte 0x%02X at position %zu is not printable ASCII",
                          byte, i + 1);
            return std::string(text);
        }
    }
    return std::nullopt;
}

bool looksLikeHttp(std::string_view line) {
    line = withoutLineEnd(line);
    // A line that starts with a blank or any other non-token byte is never taken for HTTP.
    const std::size_t name = tokenLength(line);
    if (name == 0) {
        return false;
    }
    if (name < line.size() && line[name] == ':') {
        return true; // a header line
    }
    // A request line: method, blank, target, blank, version.
    const std::size_t targetEnd = line.rfind(' ');
    // For "POST / HTTP/1.1" the token length is 4 and a blank follows it. The last blank is at 6,
    // which is more than 5, so a target lies between, and "HTTP/1.1" is a version. The blank after
    // the token guarantees rfind finds one, so targetEnd is never npos here.
    return name < line.size() && line[name] == ' ' && targetEnd > name + 1 &&
           isHttpVersion(line.substr(targetEnd + 1));
}

bool isQuery(std::string_view message) { return !mnemonicOfQuery(message).empty(); }

// The check ignores case, so "err ?" counts. "ERRS?" does not, because its mnemonic has four
// letters.
bool isErrorQuery(std::string_view message) {
    const std::string_view mnemonic = mnemonicOfQuery(message);
    return mnemonic.size() == 3 && std::toupper(static_cast<unsigned char>(mnemonic[0])) == 'E' &&
           std::toupper(static_cast<unsigned char>(mnemonic[1])) == 'R' &&
           std::toupper(static_cast<unsigned char>(mnemonic[2])) == 'R';
}

std::optional<int> errorCode(std::string_view reply) {
    // For "ERR 5" followed by CR LF, this keeps "ERR 5" and its CR; anything after the first CR is
    // ignored.
    const std::size_t carriageReturn = reply.find('\r');
    if (carriageReturn != std::string_view::npos) {
        reply = reply.substr(0, carriageReturn + 1);
    }
    // kErrorQuery holds 5 bytes including its trailing blank, so the first 4 bytes are skipped and
    // "5" with its CR goes to wordFromReply.
    const std::size_t header = kErrorQuery.size() - 1; // "ERR " echoed before the code
    // A reply of 4 bytes or fewer holds no code.
    if (reply.size() <= header) {
        return std::nullopt;
    }
    const instrument::Word code = instrument::wordFromReply(reply.substr(header));
    return code ? std::optional<int>(*code) : std::nullopt;
}

std::optional<std::string> replyLine(std::string_view reply) {
    // Strips every trailing CR and LF in any mix, so "1.000" followed by CR LF becomes "1.000".
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) {
        reply.remove_suffix(1);
    }
    // "A", CR LF, "B", CR LF keeps a line end inside after trimming and is refused.
    if (reply.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(reply) + "\n";
}

std::string failureLine(const instrument::DriverFailure& failure) {
    std::string line =
        "ERROR: " + failure.call + " failed: ibsta " + instrument::gpibStatusWord(failure.status);
    const std::string_view name = instrument::gpibErrorMnemonic(failure.error);
    // Uses the error's mnemonic when gpibErrorMnemonic knows one, otherwise its number.
    line += ", iberr " + (name.empty() ? std::to_string(failure.error) : std::string(name));
    return line;
}

} // namespace remote
