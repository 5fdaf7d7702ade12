#pragma once

#include "instrument/DriverFailure.h"

#include <optional>
#include <string>
#include <string_view>

// The loopback endpoint's line rules: what a client may send, which lines are queries, and the
// error lines it gets back.
namespace remote {

inline constexpr std::size_t kLongestLine = 1024;
// What the endpoint writes after a client's setting to learn whether it took: the instrument's
// own error query, as the panel writes it.
inline constexpr std::string_view kErrorQuery = "ERR? ";

// What is wrong with a received line (without its LF; a CR before the LF is allowed), or
// nothing when it may go to the instrument.
std::optional<std::string> lineProblem(std::string_view line);
// The line without a CR that ended it.
std::string_view withoutLineEnd(std::string_view line);
// Whether the line is part of an HTTP request: a request line ("POST / HTTP/1.1") or a header
// line ("Host: 127.0.0.1:5025"). The instrument's language has neither form (it has no colon
// at all), so such a line can only come from a web client, a browser sent there by any page.
bool looksLikeHttp(std::string_view line);
// Whether the instrument answers the message: blanks around it aside, a mnemonic of letters
// and then "?", with or without blanks between ("VOUT?", "ERR? ", "VOUT ?").
bool isQuery(std::string_view message);
// Whether the message is the instrument's error query, in any of its query forms.
bool isErrorQuery(std::string_view message);
// The code in the instrument's reply to the error query ("ERR 5\r\n": 5), read as the
// instrument object reads it (the reply up to its first CR, less the echoed mnemonic); nothing
// when the reply holds no number.
std::optional<int> errorCode(std::string_view reply);
// The reply for the client: without its trailing CR LF, then one LF. Nothing when a line end
// remains inside it: the client would take it for two replies.
std::optional<std::string> replyLine(std::string_view reply);
// "ERROR: ibrd failed: ibsta &HC100 < ERR TIMO CMPL>, iberr EABO"
std::string failureLine(const instrument::DriverFailure& failure);

} // namespace remote
