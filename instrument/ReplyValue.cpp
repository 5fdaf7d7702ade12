#include "instrument/ReplyValue.h"

#include "instrument/DecimalText.h"

#include <cmath>
#include <limits>

namespace instrument {

Reading readingFromReply(std::string_view reply) { return readDecimal(reply); }

Word wordFromReply(std::string_view reply) {
    const std::optional<double> number = readDecimal(reply);
    if (!number) {
        return std::nullopt;
    }
    const double whole = std::nearbyint(*number);
    if (whole < std::numeric_limits<int16_t>::min() ||
        whole > std::numeric_limits<int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int16_t>(whole);
}

} // namespace instrument
