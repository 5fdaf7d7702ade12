/*
 * Builds the "++" controller backend for a parsed adapter address, picking a TCP or serial byte
 * stream from the kind of address; the backend owns that stream from then on.
 */
#include "instrument/gpib/plusplus/ControllerConnection.h"

#include "instrument/gpib/transport/SerialTransport.h"
#include "instrument/gpib/transport/TcpTransport.h"

namespace gpib::plusplus {

std::shared_ptr<ControllerBackend> controllerBackend(const transport::AdapterAddress& address,
                                                     ControllerBackend::Options options) {
    std::unique_ptr<Transport> stream;
    // Anything other than a TCP address is taken as serial; for a Vxi11Address, std::get throws
    // std::bad_variant_access, so callers pass only TCP or serial addresses.
    if (const auto* network = std::get_if<transport::TcpAddress>(&address)) {
        stream = std::make_unique<transport::TcpTransport>(*network);
    } else {
        stream = std::make_unique<transport::SerialTransport>(
            std::get<transport::SerialAddress>(address));
    }
    return std::make_shared<ControllerBackend>(std::move(stream), std::move(options));
}

} // namespace gpib::plusplus
