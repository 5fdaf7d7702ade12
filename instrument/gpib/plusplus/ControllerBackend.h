#pragma once

#include "instrument/gpib/Backend.h"
#include "instrument/gpib/GpibCodes.h"
#include "instrument/gpib/transport/Transport.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The bus through a USB or Ethernet GPIB controller that speaks the "++" command protocol:
// each driver call becomes the controller's commands and the instrument's escaped data.
namespace gpib::plusplus {

using transport::Deadline;
using transport::Transport;

class ControllerBackend final : public Backend {
public:
    struct Options {
        // How long a controller has to answer ++ver after the stream opens.
        std::chrono::milliseconds answerWithin{3000};
        // Where the one-line reports of an unreachable controller go (standard error).
        std::function<void(const std::string&)> notice;
    };

    ControllerBackend(std::unique_ptr<Transport> transport, Options options);
    ~ControllerBackend() override;

    int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) override;
    int ibclr(int ud) override;
    int ibonl(int ud, int v) override;
    int ibwrt(int ud, const char* bytes, long count) override;
    int ibrd(int ud, char* buffer, long count) override;
    // A serial poll of `pad` with a short time-out, followed by ++ver, whose answer marks the
    // end of the poll's: the search waits for no time-out of its own.
    bool offersListenerSearch() const override { return true; }
    int ibln(int ud, int pad, int sad, short* listen) override;

    int threadStatus() override { return status_; }
    int threadError() override { return error_; }
    long threadCount() override { return count_; }

private:
    struct Device {
        int pad;
        long timeoutMs; // 0: none
    };

    int done(int status, int error, long count);
    int failed(int error) { return done(kERR, error, 0); }
    int lost(); // the connection dropped during a call

    // Opens and sets up the controller when the stream is closed; false when it cannot.
    bool ready();
    bool openAndSetUp();
    bool answersVersion();
    // Drops what came without being asked for, shown in the bus trace; false when lost.
    bool discardUnasked();
    const Device* device(int ud) const;
    // The device behind `ud` on an open controller; nothing, with the failure recorded.
    const Device* usableDevice(int ud);
    // Sends "command value" unless the controller has that value already.
    bool setOnce(std::optional<long>& current, long value, const char* command);
    bool send(std::string_view bytes);                             // at once, after anything queued
    bool sendSoon(std::string_view bytes);                         // queued
    Transport::Read receive(std::string& into, Deadline deadline); // appended and traced
    bool selectAddress(int pad);
    // Whether an instrument answers a serial poll at `pad`; nothing when the stream is lost.
    std::optional<bool> answersSerialPoll(int pad);
    bool selectReadTimeout(long timeoutMs);
    int deliver(int pad, char* buffer, long count);

    std::unique_ptr<Transport> transport_;
    Options options_;
    bool everOpened_ = false;
    std::map<int, Device> devices_;
    int nextDescriptor_ = 1;
    std::string versionAnswer_; // the controller's answer to ++ver, without its line end
    std::optional<long> controllerAddress_;
    std::optional<long> controllerReadTimeoutMs_;
    std::map<int, std::string> unread_; // the rest of a reply, by primary address
    int status_ = 0;
    int error_ = 0;
    long count_ = 0;
};

} // namespace gpib::plusplus
