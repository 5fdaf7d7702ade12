#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A query's trimmed reply turned into its value. Blanks and line ends around the number are
// ignored; an empty reply, text that is not a number, or (for a 16-bit word) a value outside
// -32768..32767 gives no value.
namespace instrument {

using Reading = std::optional<double>;
using Word = std::optional<int16_t>;

Reading readingFromReply(std::string_view reply);
Word wordFromReply(std::string_view reply); // a fraction is rounded to the nearest whole

} // namespace instrument
