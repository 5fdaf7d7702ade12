#pragma once

#include <cstdint>
#include <optional>

class QGroupBox;
class QLabel;

// How a window's result area shows the instrument's error register.
namespace ui {

// Reports "Power Supply Error" with the code's message; no usable reply reads "Unknow Error.".
void reportInstrumentError(QGroupBox* frame, QLabel* label, std::optional<int16_t> code);

// After a setting: reports the error and answers true when the code is above 0 or could not
// be read; a code of 0 or below is no error and leaves the result area alone.
bool reportedInstrumentError(QGroupBox* frame, QLabel* label, std::optional<int16_t> code);

} // namespace ui
