#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

// A TCP far end on the loopback address that is not necessarily a "++" controller: it sends
// `greeting` as soon as a client connects, then answers each chunk it receives with what
// `answer` returns for it (nothing: stays silent).
class ScriptedFarEnd {
public:
    using Answer = std::function<std::string(const std::string& received)>;

    ScriptedFarEnd(std::string greeting, Answer answer)
        : greeting_(std::move(greeting)), answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedFarEnd() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listener_ >= 0) {
            close(listener_);
        }
    }
    ScriptedFarEnd(const ScriptedFarEnd&) = delete;
    ScriptedFarEnd& operator=(const ScriptedFarEnd&) = delete;

    int port() const { return port_; } // 0: could not listen

private:
    bool waitFor(int fd) {
        pollfd wait{fd, POLLIN, 0};
        return poll(&wait, 1, 20) > 0 && (wait.revents & (POLLIN | POLLHUP)) != 0;
    }
    void serve() {
        int client = -1;
        while (!stop_ && client < 0) {
            if (waitFor(listener_)) {
                client = accept(listener_, nullptr, nullptr);
            }
        }
        if (client < 0) {
            return;
        }
        send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
        std::array<char, 512> chunk{};
        while (!stop_) {
            if (!waitFor(client)) {
                continue;
            }
            const ssize_t got = recv(client, chunk.data(), chunk.size(), 0);
            if (got <= 0) {
                break;
            }
            const std::string reply =
                answer_(std::string(chunk.data(), static_cast<std::size_t>(got)));
            send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        close(client);
    }

    std::string greeting_;
    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace testing_support
