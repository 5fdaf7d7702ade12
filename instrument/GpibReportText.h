#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The lines of the driver-failure report, built from the driver's last status, error and
// count. Each line begins with a carriage return and a line feed.
namespace instrument {

std::string gpibStatusText(int16_t status);
// The status word as that line shows it after "ibsta = ": "&H8100 < ERR CMPL>".
std::string gpibStatusWord(int16_t status);
// The error code's short name ("ENOL"); empty for a code the driver does not name.
std::string_view gpibErrorMnemonic(int error);
std::string gpibErrorText(int16_t status, int16_t error); // empty for an unknown error code
std::string gpibCountText(int16_t count);
std::string gpibReportText(std::string_view message, int16_t status, int16_t error, int16_t count);

// Upper-case hexadecimal without leading zeros; a negative word as its 16-bit two's complement.
std::string hexWord(int16_t value);

} // namespace instrument
