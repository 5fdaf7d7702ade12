#pragma once

#include "instrument/Kelvane.h"

#include <functional>
#include <memory>

// The kind of instrument object a session makes for its supply: on a bus (the usual), a
// GpibKelvane; with a control system chosen as the bus, the one its plugin makes. Set where the
// bus is installed, used on the bus thread.
namespace instrument {

using SupplyMaker = std::function<std::unique_ptr<Kelvane>(Kelvane::CleanUp)>;

// `maker` from now on; an empty one: the bus's own again.
void setSupplyMaker(SupplyMaker maker);
std::unique_ptr<Kelvane> makeSupply(Kelvane::CleanUp cleanUp);

} // namespace instrument
