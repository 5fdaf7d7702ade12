#pragma once

#include "instrument/gpib/transport/TcpTransport.h"
#include "instrument/gpib/vxi11/Rpc.h"

#include <memory>
#include <string>

namespace gpib::vxi11 {

using transport::Deadline;

// One TCP connection that carries RPC calls, one at a time: each call is sent as one record
// and waits, up to its deadline, for the reply record with its own transaction number.
class RpcChannel {
public:
    enum class Outcome { Replied, TimedOut, Lost };

    RpcChannel();

    // False with one line that says what failed and what to check; `what` names the far end
    // in it ("the VXI-11 gateway's portmapper").
    bool open(const transport::TcpAddress& address, const transport::TcpFarEnd& what,
              std::string& problem);
    void close();
    bool isOpen() const;

    Outcome call(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                 std::string_view arguments, Deadline deadline, Reply& reply);

private:
    std::unique_ptr<transport::TcpTransport> stream_;
    RecordReader records_;
    std::uint32_t nextXid_;
};

} // namespace gpib::vxi11
