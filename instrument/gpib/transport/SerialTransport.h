#pragma once

#include "instrument/gpib/transport/AdapterAddress.h"
#include "instrument/gpib/transport/StreamTransport.h"

#include <memory>

class QSerialPort;

namespace gpib::transport {

// A USB controller seen as a serial port, 8 data bits, no parity, one stop bit.
class SerialTransport final : public StreamTransport {
public:
    explicit SerialTransport(SerialAddress address);
    ~SerialTransport() override;

    bool open(std::string& problem) override;
    void close() override;
    bool isOpen() const override;
    std::string_view kind() const override { return "serial"; }
    std::string where() const override;
    bool mayRestartOnOpen() const override { return true; }

protected:
    QIODevice* stream() const override;
    bool connectionLost() const override;

private:
    SerialAddress address_;
    std::unique_ptr<QSerialPort> port_;
};

} // namespace gpib::transport
