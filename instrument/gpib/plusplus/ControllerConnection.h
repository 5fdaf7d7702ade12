#pragma once

#include "instrument/gpib/plusplus/AdapterAddress.h"
#include "instrument/gpib/plusplus/ControllerBackend.h"

#include <memory>

namespace gpib::plusplus {

// The backend for a controller at `address`, over TCP or a serial port. Nothing is opened
// until the first driver call.
std::shared_ptr<ControllerBackend> controllerBackend(const AdapterAddress& address,
                                                     ControllerBackend::Options options = {});

} // namespace gpib::plusplus
