#pragma once

#include "instrument/gpib/transport/AdapterAddress.h"
#include "instrument/gpib/transport/StreamTransport.h"

#include <memory>

class QTcpSocket;

namespace gpib::transport {

// What the messages about a far end out of reach call it.
struct TcpFarEnd {
    std::string name = "the GPIB controller";
    std::string usualPort = "1234 for most controllers";
};

// A controller (or a gateway) on the network: one TCP stream, small writes sent at once.
class TcpTransport final : public StreamTransport {
public:
    explicit TcpTransport(TcpAddress address, TcpFarEnd farEnd = {});
    ~TcpTransport() override;

    bool open(std::string& problem) override;
    void close() override;
    bool isOpen() const override;
    std::string_view kind() const override { return "tcp"; }
    std::string where() const override;

protected:
    QIODevice* stream() const override;
    bool connectionLost() const override;
    void pushOut() override;
    bool systemHoldsInput() const override;

private:
    TcpAddress address_;
    TcpFarEnd farEnd_;
    std::unique_ptr<QTcpSocket> socket_;
};

} // namespace gpib::transport
