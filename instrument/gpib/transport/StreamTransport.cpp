/*
 * Gives a transport built on a Qt I/O device its queueing, blocking write, blocking read and input
 * discard. Subclasses supply the device through stream() and the loss test through
 * connectionLost(). write builds on queue, and queue, write and discardInput first check isOpen.
 */
#include "instrument/gpib/transport/StreamTransport.h"

#include "instrument/gpib/transport/Deadline.h"

#include <QIODevice>

namespace gpib::transport {

bool StreamTransport::queue(std::string_view bytes) {
    // A queue counts as done only when the device takes every byte into its buffer; nothing here
    // waits for the bytes to leave.
    return isOpen() && stream()->write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                           static_cast<qint64>(bytes.size());
}

bool StreamTransport::write(std::string_view bytes, Deadline deadline) {
    if (!queue(bytes)) {
        return false;
    }
    pushOut();
    // Each wait is bounded by the time left, which is 0 ms once the deadline has passed; any wait
    // that returns false fails the whole call.
    while (stream()->bytesToWrite() > 0) {
        if (!stream()->waitForBytesWritten(millisecondsUntil(deadline))) {
            return false;
        }
    }
    // This returns false if the link was lost while the bytes went out.
    return isOpen();
}

Transport::Read StreamTransport::read(std::string& into, Deadline deadline) {
    QIODevice* device = stream();
    if (!device) {
        return Read::Lost;
    }
    // A wait that wakes without data loops again. A failed wait counts as a lost link, or as a
    // time-out if the deadline has passed, and otherwise the loop simply waits again.
    while (device->bytesAvailable() == 0) {
        if (device->waitForReadyRead(millisecondsUntil(deadline))) {
            continue;
        }
        if (connectionLost()) {
            return Read::Lost;
        }
        if (passed(deadline)) {
            return Read::TimedOut;
        }
    }
    // Everything available is taken, appended after what `into` already holds.
    into += device->readAll().toStdString();
    return Read::Data;
}

bool StreamTransport::discardInput(std::string& dropped) {
    if (!isOpen()) {
        return false;
    }
    if (stream()->bytesAvailable() == 0 && !systemHoldsInput()) {
        return true; // the usual case, found without a wait through the event dispatcher
    }
    stream()->waitForReadyRead(0); // takes in what the system holds already
    // `dropped` is replaced rather than appended to, and it is left untouched when the early
    // return finds nothing to drop.
    dropped = stream()->readAll().toStdString();
    return isOpen();
}

} // namespace gpib::transport
