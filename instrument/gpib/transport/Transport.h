#pragma once

#include "instrument/gpib/transport/Deadline.h"

#include <string>
#include <string_view>

namespace gpib::transport {

// A byte stream to a GPIB controller or gateway, used with blocking calls that end by a
// deadline.
class Transport {
public:
    enum class Read { Data, TimedOut, Lost };

    virtual ~Transport() = default;

    // Opens the stream; false with one line that says what failed and how to fix it.
    virtual bool open(std::string& problem) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Sends `bytes`, after whatever was queued; false when the connection is lost.
    virtual bool write(std::string_view bytes, Deadline deadline) = 0;
    // Adds `bytes` to the output without waiting: they leave with the next write, or when
    // the calling thread's event loop runs, whichever comes first. False when the connection
    // is known to be lost.
    virtual bool queue(std::string_view bytes) = 0;
    // Appends what arrives before the deadline.
    virtual Read read(std::string& into, Deadline deadline) = 0;
    // Takes whatever has arrived and not been read out of the way, into `dropped`; false when
    // the connection is lost.
    virtual bool discardInput(std::string& dropped) = 0;

    // "tcp" or "serial", for the bus trace; and the address as the user gave it.
    virtual std::string_view kind() const = 0;
    virtual std::string where() const = 0;
    // A serial controller may restart when its port is opened (an Arduino's reset).
    virtual bool mayRestartOnOpen() const { return false; }
};

} // namespace gpib::transport
