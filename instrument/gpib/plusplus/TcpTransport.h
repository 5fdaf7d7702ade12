/*
 * Declares a Transport over one TCP socket to a networked controller, addressed by a TcpAddress
 * and owning its socket uniquely.
 */
#pragma once

#include "instrument/gpib/plusplus/AdapterAddress.h"
#include "instrument/gpib/plusplus/Transport.h"

#include <memory>

// The forward declaration keeps Qt's network header out of includers; the separately defined
// destructor lets std::unique_ptr delete the complete socket type.
class QTcpSocket;

namespace gpib::plusplus {

// A controller on the network: one TCP stream, small writes sent at once.
class TcpTransport final : public Transport {
public:
    explicit TcpTransport(TcpAddress address);
    ~TcpTransport() override;

    bool open(std::string& problem) override;
    void close() override;
    bool isOpen() const override;
    bool write(std::string_view bytes, Deadline deadline) override;
    bool queue(std::string_view bytes) override;
    Read read(std::string& into, Deadline deadline) override;
    bool discardInput() override;
    std::string_view kind() const override { return "tcp"; }
    std::string where() const override;

private:
    TcpAddress address_;
    std::unique_ptr<QTcpSocket> socket_;
};

} // namespace gpib::plusplus
