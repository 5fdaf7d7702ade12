#pragma once

#include "instrument/DriverFailure.h"

#include <optional>
#include <string>
#include <string_view>

// The loopback endpoint's line rules: what a client may send, which lines are queries, and the
// error lines it gets back.
namespace remote {

inline constexpr std::size_t kLongestLine = 1024;

// What is wrong with a received line (without its LF; a CR before the LF is allowed), or
// nothing when it may go to the instrument.
std::optional<std::string> lineProblem(std::string_view line);
// The line without a CR that ended it.
std::string_view withoutLineEnd(std::string_view line);
// Whether the message asks for a reply: its mnemonic is followed by "?" ("VOUT?", "ERR? ").
bool isQuery(std::string_view message);
// The reply for the client: without its trailing CR LF, then one LF.
std::string replyLine(std::string_view reply);
// "ERROR: ibrd failed: ibsta &HC100 < ERR TIMO CMPL>, iberr EABO"
std::string failureLine(const instrument::DriverFailure& failure);

} // namespace remote
