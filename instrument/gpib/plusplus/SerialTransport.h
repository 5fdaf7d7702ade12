/*
 * Declares a Transport over a serial port, keyed by a SerialAddress, that owns its port object
 * uniquely so the port is released with the transport.
 */
#pragma once

#include "instrument/gpib/plusplus/AdapterAddress.h"
#include "instrument/gpib/plusplus/Transport.h"

#include <memory>

// The forward declaration keeps Qt's serial-port header out of includers; because unique_ptr needs
// the complete type to delete it, the destructor is declared here and defined elsewhere.
class QSerialPort;

namespace gpib::plusplus {

// A USB controller seen as a serial port, 8 data bits, no parity, one stop bit.
class SerialTransport final : public Transport {
public:
    explicit SerialTransport(SerialAddress address);
    ~SerialTransport() override;

    bool open(std::string& problem) override;
    void close() override;
    bool isOpen() const override;
    bool write(std::string_view bytes, Deadline deadline) override;
    bool queue(std::string_view bytes) override;
    Read read(std::string& into, Deadline deadline) override;
    bool discardInput() override;
    std::string_view kind() const override { return "serial"; }
    std::string where() const override;
    bool mayRestartOnOpen() const override { return true; }

private:
    bool lostPort() const;
    SerialAddress address_;
    std::unique_ptr<QSerialPort> port_;
};

} // namespace gpib::plusplus
