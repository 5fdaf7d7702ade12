#pragma once

#include "bus/BusChoice.h"

#include <optional>
#include <string>

class QSettings;

// The bus choice kept per user between runs (QSettings, the platform's usual place: on Linux
// ~/.config/orvandel/orvandel.conf, group [bus]).
namespace bus {

// The kept choice; nothing when none is kept, or (with `malformed` set to why) when what is
// kept cannot be read.
std::optional<BusChoice> readKeptChoice(QSettings& settings, std::string& malformed);
void keepChoice(QSettings& settings, const BusChoice& choice);

} // namespace bus
