#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What every window shares: the names of the register bits and the instrument's error
// messages. (Each supply's instrument object belongs to its session.)
namespace GlobalValues {

// The names of register bits 0 to 12, each ending with one blank (bit 2 has only the blank).
inline constexpr int kStatusBitCount = 13;
extern const std::array<std::string_view, kStatusBitCount> StatusBitNames;

// The names of the set bits 0 to 12 of a register word, lowest bit first.
std::string StatusBitText(int16_t word);

// The message for an instrument error code; "Unknow Error." for a code the instrument lacks.
std::string_view ErrorMessage(int16_t code);
// The same for an error register that gave no usable reply: never "no error".
std::string_view ErrorMessage(std::optional<int16_t> code);

} // namespace GlobalValues
