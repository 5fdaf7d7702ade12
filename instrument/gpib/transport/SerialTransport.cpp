/*
 * Opens a serial port for a USB controller, and on failure explains why in a sentence for the
 * user. open creates the port, sets 8N1 at the chosen baud and clears stale bytes. Any failure
 * destroys the port again, so isOpen and stream() see no port. Reading and writing come from
 * StreamTransport through stream() and connectionLost().
 */
#include "instrument/gpib/transport/SerialTransport.h"

#include <QSerialPort>

namespace gpib::transport {
namespace {

// Qt's error code is mapped to advice for three cases: a missing device, a permission problem, and
// anything else, which is shown with Qt's own error text.
std::string reasonFor(const QSerialPort& port, const std::string& device) {
    const std::string system = port.errorString().toStdString();
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return "the serial device " + device +
               " does not exist; check the cable and the device name (on Linux: ls "
               "/dev/ttyUSB* /dev/ttyACM*)";
    case QSerialPort::PermissionError:
        return "the serial device " + device + " cannot be opened (" + system +
               "): another program may be using it, or your user may not; on Linux add your "
               "user to the dialout group (sudo usermod -aG dialout $USER) and log in again";
    default:
        return "the serial device " + device + " cannot be opened: " + system +
               "; check that it is a GPIB controller and not in use";
    }
}

} // namespace

SerialTransport::SerialTransport(SerialAddress address) : address_(std::move(address)) {}

SerialTransport::~SerialTransport() = default;

std::string SerialTransport::where() const { return describe(AdapterAddress{address_}); }

bool SerialTransport::open(std::string& problem) {
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(QString::fromStdString(address_.device));
    if (!port_->open(QIODevice::ReadWrite)) {
        problem = reasonFor(*port_, address_.device);
        // Dropping the port keeps the transport closed, since isOpen tests the pointer first.
        port_.reset();
        return false;
    }
    // The line settings can only be applied once the port is open; any refused setting, such as an
    // unsupported baud rate, closes it again.
    if (!port_->setBaudRate(address_.baud) || !port_->setDataBits(QSerialPort::Data8) ||
        !port_->setParity(QSerialPort::NoParity) || !port_->setStopBits(QSerialPort::OneStop) ||
        !port_->setFlowControl(QSerialPort::NoFlowControl)) {
        problem = "the serial device " + address_.device + " does not take " +
                  std::to_string(address_.baud) +
                  " baud, 8N1: " + port_->errorString().toStdString();
        port_.reset();
        return false;
    }
    // This discards whatever the port's buffers held from before, so the first reply read is a new
    // one.
    port_->clear();
    return true;
}

void SerialTransport::close() { port_.reset(); }

// A port reporting a resource error counts as closed even though the object still exists.
bool SerialTransport::isOpen() const { return port_ && port_->isOpen() && !connectionLost(); }

QIODevice* SerialTransport::stream() const { return port_.get(); }

// This requires a port object, because port_ is dereferenced directly; read calls it only after
// finding the device present.
bool SerialTransport::connectionLost() const {
    return port_->error() == QSerialPort::ResourceError; // unplugged
}

} // namespace gpib::transport
