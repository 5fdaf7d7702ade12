#pragma once

#include "instrument/gpib/plusplus/ControllerBackend.h"
#include "instrument/gpib/transport/AdapterAddress.h"

#include <memory>

namespace gpib::plusplus {

// The backend for a controller at `address`, over TCP or a serial port. Nothing is opened
// until the first driver call.
std::shared_ptr<ControllerBackend> controllerBackend(const transport::AdapterAddress& address,
                                                     ControllerBackend::Options options = {});

} // namespace gpib::plusplus
