/*
 * Shows the instrument's error in a result area, with the message text coming from
 * GlobalValues::ErrorMessage converted from UTF-8. reportedInstrumentError reports only when the
 * code is above zero or could not be read (nullopt).
 */
#include "ui/InstrumentError.h"

#include "globals/GlobalValues.h"
#include "ui/Controls.h"

#include <QString>

namespace ui {

void reportInstrumentError(QGroupBox* frame, QLabel* label, std::optional<int16_t> code) {
    const std::string_view message = GlobalValues::ErrorMessage(code);
    report(frame, label, QStringLiteral("Power Supply Error"),
           QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
}

bool reportedInstrumentError(QGroupBox* frame, QLabel* label, std::optional<int16_t> code) {
    if (code && *code <= 0) {
        return false;
    }
    reportInstrumentError(frame, label, code);
    return true;
}

} // namespace ui
