#include "instrument/gpib/plusplus/ControllerConnection.h"

#include "instrument/gpib/plusplus/SerialTransport.h"
#include "instrument/gpib/plusplus/TcpTransport.h"

namespace gpib::plusplus {

std::shared_ptr<ControllerBackend> controllerBackend(const AdapterAddress& address,
                                                     ControllerBackend::Options options) {
    std::unique_ptr<Transport> transport;
    if (const auto* network = std::get_if<TcpAddress>(&address)) {
        transport = std::make_unique<TcpTransport>(*network);
    } else {
        transport = std::make_unique<SerialTransport>(std::get<SerialAddress>(address));
    }
    return std::make_shared<ControllerBackend>(std::move(transport), std::move(options));
}

} // namespace gpib::plusplus
