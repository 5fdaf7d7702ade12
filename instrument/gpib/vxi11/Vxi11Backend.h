#pragma once

#include "instrument/gpib/Backend.h"
#include "instrument/gpib/transport/AdapterAddress.h"
#include "instrument/gpib/vxi11/RpcChannel.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

// The bus through a VXI-11 LAN/GPIB gateway: the core channel found with the portmapper, one
// link per descriptor to the device "INTERFACE,ADDRESS", and each driver call one RPC.
namespace gpib::vxi11 {

class Vxi11Backend final : public Backend {
public:
    struct Options {
        // Where the one-line reports of an unreachable gateway go (standard error).
        std::function<void(const std::string&)> notice;
    };

    Vxi11Backend(transport::Vxi11Address address, Options options);

    int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) override;
    int ibclr(int ud) override;
    int ibonl(int ud, int v) override;
    int ibwrt(int ud, const char* bytes, long count) override;
    int ibrd(int ud, char* buffer, long count) override;
    // A link of its own to the address, a status-byte read on it, the link destroyed.
    bool offersListenerSearch() const override { return true; }
    int ibln(int ud, int pad, int sad, short* listen) override;

    int threadStatus() override { return status_; }
    int threadError() override { return error_; }
    long threadCount() override { return count_; }

private:
    // How long the gateway has to make or end a link, beyond the margin every call has.
    static constexpr long kLinkWithinMs = 10'000;

    struct Device {
        int pad;
        long timeoutMs;                   // 0: none
        std::optional<std::int32_t> link; // none: to be made (again)
        bool written = false;             // a first write to an empty address fails
    };
    // A core call's outcome: its Device_ErrorCode and the rest of its results, or why not.
    struct Answer {
        enum class Kind { Done, TimedOut, Lost, Refused } kind = Kind::Lost;
        std::int32_t error = 0;
        std::string results;

        bool succeeded() const { return kind == Kind::Done && error == kNoError; }
    };

    int done(int status, int error, long count);
    bool coreReady();
    bool openCore();
    // create_link for the device, its link kept on success; a success without the link's
    // number is no answer (Lost).
    Answer link(Device& device, long answerWithinMs = kLinkWithinMs);
    // One core procedure on the device's link; with a lost link (the gateway restarted) the
    // link is made again once and the call repeated.
    Answer onLink(Device& device, std::uint32_t procedure,
                  const std::function<std::string(std::int32_t link)>& arguments);
    Answer call(std::uint32_t procedure, std::string_view arguments, long timeoutMs);
    int failedWith(const Answer& answer, bool noListener);
    // A search's call that went unanswered, or whose reply cannot be read: the search ends with
    // the failure. The channel is in doubt and is closed, which takes the probe's link with it;
    // the next call opens it again.
    int searchFailed(const Answer& answer);
    std::string deviceName(int pad) const;
    std::uint32_t ioTimeout(const Device& device) const;

    transport::Vxi11Address address_;
    Options options_;
    RpcChannel core_;
    bool everOpened_ = false;
    std::map<int, Device> devices_;
    int nextDescriptor_ = 1;
    int status_ = 0;
    int error_ = 0;
    long count_ = 0;
};

} // namespace gpib::vxi11
