#include "globals/GlobalValues.h"

namespace GlobalValues {

const std::array<std::string_view, kStatusBitCount> StatusBitNames{
    "CV ",  "CC ",  " ",    "OV ",  "OTP ", "SD ",   "FOLD ",
    "ERR ", "PON ", "REM ", "ACF ", "OPF ", "SNSP ",
};

std::string StatusBitText(int16_t word) {
    std::string text;
    for (int bit = 0; bit < kStatusBitCount; ++bit) {
        if ((word & (1 << bit)) != 0) {
            text += StatusBitNames[static_cast<std::size_t>(bit)];
        }
    }
    return text;
}

std::string_view ErrorMessage(int16_t code) {
    switch (code) {
    case 0: return "0: No Errors.";
    case 4: return "4: Syntax Error.";
    case 5: return "5: Number Out of Range.";
    case 6: return "6: Attemp to Exceed Soft Limits.";
    case 7: return "7: Improper Soft Limit.";
    case 8: return "8: Data Reqested without a Query Being Sent.";
    case 9: return "9: OVP Set Below Output.";
    case 10: return "10: Slave Processor Not Responding.";
    case 12: return "12: Illegal Calibration.";
    default: return "Unknow Error.";
    }
}

std::string_view ErrorMessage(std::optional<int16_t> code) {
    return code ? ErrorMessage(*code) : ErrorMessage(int16_t{-1});
}

} // namespace GlobalValues
