#pragma once

#include "instrument/gpib/vxi11/Rpc.h"

#include <chrono>
#include <memory>
#include <string>

class QTcpSocket;

namespace gpib::vxi11 {

using Deadline = std::chrono::steady_clock::time_point;

// One TCP connection that carries RPC calls, one at a time: each call is sent as one record
// and waits, up to its deadline, for the reply record with its own transaction number.
class RpcChannel {
public:
    enum class Outcome { Replied, TimedOut, Lost };

    RpcChannel();
    ~RpcChannel();
    RpcChannel(const RpcChannel&) = delete;
    RpcChannel& operator=(const RpcChannel&) = delete;

    // False with the system's reason; `refused` tells a refused connection from the rest.
    bool open(const std::string& host, int port, std::chrono::milliseconds within,
              std::string& problem, bool& refused);
    void close();
    bool isOpen() const;

    Outcome call(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                 std::string_view arguments, Deadline deadline, Reply& reply);

private:
    std::unique_ptr<QTcpSocket> socket_;
    RecordReader records_;
    std::uint32_t nextXid_;
};

} // namespace gpib::vxi11
