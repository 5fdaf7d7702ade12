#pragma once

#include <string>
#include <string_view>

// The "++" controller protocol's framing: data bytes are escaped so that CR, LF, ESC and "+"
// reach the instrument instead of ending or starting a controller command.
namespace gpib::plusplus {

inline constexpr char kEscape = 0x1B;
// Appended by the controller after a reply that ended with EOI (++eot_enable 1), so the end
// of a reply is seen at once instead of after a pause. The instrument speaks ASCII text.
inline constexpr char kEndOfReply = 0x04;
inline constexpr int kLongestControllerReadTimeoutMs = 3000;

// The message for the controller: each special byte preceded by ESC, ending with a plain LF.
std::string escapedMessage(std::string_view data);

// Whether a line (without its LF) can be a controller's answer to ++ver: printable text that
// carries a version number, and not a "++" command coming back from a far end that echoes.
bool looksLikeVersionAnswer(std::string_view line);

} // namespace gpib::plusplus
