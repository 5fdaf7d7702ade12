#pragma once

#include "instrument/gpib/transport/Transport.h"

class QIODevice;

namespace gpib::transport {

// What a TCP socket and a serial port share as a stream to a controller or gateway: Qt's blocking
// waits, each ending by the deadline. The two differ only in how they show a lost connection.
class StreamTransport : public Transport {
public:
    bool write(std::string_view bytes, Deadline deadline) override;
    bool queue(std::string_view bytes) override;
    Read read(std::string& into, Deadline deadline) override;
    bool discardInput(std::string& dropped) override;

protected:
    virtual QIODevice* stream() const = 0; // nothing while closed
    virtual bool connectionLost() const = 0;
    // Hands what is queued to the system at once where the stream can (a socket).
    virtual void pushOut() {}
    // Whether the system may hold bytes not yet taken in; true where it cannot be asked.
    virtual bool systemHoldsInput() const { return true; }
};

} // namespace gpib::transport
