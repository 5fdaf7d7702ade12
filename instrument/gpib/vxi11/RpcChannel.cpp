/*
 * Runs RPC calls over one TcpTransport at a time: open replaces the transport and the record
 * reader together, and call sends one record, then reads until a record with its transaction
 * number arrives, skipping any other.
 */
#include "instrument/gpib/vxi11/RpcChannel.h"

#include <random>

namespace gpib::vxi11 {

// Starting from a random transaction number makes one channel's numbers unlikely to line up with
// another's; the counter wraps at 2^32.
RpcChannel::RpcChannel() : nextXid_(static_cast<std::uint32_t>(std::random_device{}())) {}

bool RpcChannel::open(const transport::TcpAddress& address, const transport::TcpFarEnd& what,
                      std::string& problem) {
    stream_ = std::make_unique<transport::TcpTransport>(address, what);
    records_ = RecordReader();
    if (!stream_->open(problem)) {
        stream_.reset();
        return false;
    }
    return true;
}

void RpcChannel::close() {
    if (stream_) {
        stream_->close();
        stream_.reset();
    }
}

bool RpcChannel::isOpen() const { return stream_ && stream_->isOpen(); }

RpcChannel::Outcome RpcChannel::call(std::uint32_t program, std::uint32_t version,
                                     std::uint32_t procedure, std::string_view arguments,
                                     Deadline deadline, Reply& reply) {
    const std::uint32_t xid = nextXid_++;
    if (!isOpen() ||
        !stream_->write(recordMarked(callMessage(xid, program, version, procedure, arguments)),
                        deadline)) {
        close();
        return Outcome::Lost;
    }
    for (;;) {
        // Records already buffered are drained before reading more, since one read can bring
        // several replies, including late ones to calls that timed out.
        while (const std::optional<std::string> record = records_.next()) {
            reply = parseReply(*record);
            if (reply.xid == xid) {
                return Outcome::Replied; // an answer to an older call is passed over
            }
        }
        std::string bytes;
        const transport::Transport::Read outcome =
            records_.broken() ? transport::Transport::Read::Lost : stream_->read(bytes, deadline);
        // A time-out leaves the channel open; the late reply is skipped by its number on a later
        // call.
        if (outcome == transport::Transport::Read::TimedOut) {
            return Outcome::TimedOut;
        }
        if (outcome == transport::Transport::Read::Lost) {
            close();
            return Outcome::Lost;
        }
        records_.feed(bytes);
    }
}

} // namespace gpib::vxi11
