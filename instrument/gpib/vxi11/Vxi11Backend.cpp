/*
 * Carries the ib-style GPIB calls over a VXI-11 gateway: the first call that needs it asks the
 * gateway's portmapper for the core channel's port and connects there, each device gets a link
 * made on that channel, and device operations go through onLink, which reopens the channel and
 * links again as needed. Each public call ends in done, which keeps the status, error and count
 * for the caller and returns the status. Closing core_ is how a failure forces a fresh connection:
 * the next coreReady reopens it, and openCore forgets every link, since links belong to the
 * channel they were made on.
 */
#include "instrument/gpib/vxi11/Vxi11Backend.h"

#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/GpibCodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gpib::vxi11 {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Beyond the time-out the gateway is given: the backend's own deadline.
constexpr milliseconds kDeadlineMargin{2000};
constexpr milliseconds kPortmapperWithin{3000};
// Sent as the gateway's I/O time-out when a device's timeout is 0, meaning no limit; the largest
// 32-bit value.
constexpr std::uint32_t kNoTimeoutMs = 0xFFFFFFFFU;
// The gateway's wait for a status byte during the search: a device that listens answers a
// serial poll within microseconds, and an empty address costs this much. Each of the search's
// calls waits for it and the margin, no longer: a gateway that is silent that long is not
// answering, and waiting longer at every address would make a search of minutes.
constexpr long kSearchTimeoutMs = 100;

// The default notice when Options gives none: one line on stderr.
void printNotice(const std::string& line) { std::fprintf(stderr, "orvandel: %s\n", line.c_str()); }

std::string procedureName(std::uint32_t procedure) {
    switch (procedure) {
    case kCreateLink: return "create_link";
    case kDeviceWrite: return "device_write";
    case kDeviceRead: return "device_read";
    case kDeviceReadStb: return "device_readstb";
    case kDeviceClear: return "device_clear";
    case kDestroyLink: return "destroy_link";
    // Unknown procedures show their number, so a trace line never comes out empty.
    default: return "procedure " + std::to_string(procedure);
    }
}

std::string errorText(std::int32_t error) {
    const std::string_view name = errorName(error);
    return "error " + std::to_string(error) + (name.empty() ? "" : " (" + std::string(name) + ")");
}

} // namespace

Vxi11Backend::Vxi11Backend(transport::Vxi11Address address, Options options)
    : address_(std::move(address)), options_(std::move(options)) {
    if (!options_.notice) {
        options_.notice = printNotice;
    }
}

// Stores the outcome for the caller's status, error and count and returns the status, so a call
// can end with return done(...).
int Vxi11Backend::done(int status, int error, long count) {
    status_ = status;
    error_ = error;
    count_ = count;
    return status;
}

std::string Vxi11Backend::deviceName(int pad) const {
    // The device name sent to create_link: with an interfaceName of gpib0 and pad 5 it is
    // "gpib0,5".
    return address_.interfaceName + "," + std::to_string(pad);
}

std::uint32_t Vxi11Backend::ioTimeout(const Device& device) const {
    return device.timeoutMs == 0 ? kNoTimeoutMs : static_cast<std::uint32_t>(device.timeoutMs);
}

// Reconnects only when the channel is closed; every failure path that closes core_ relies on this
// to recover on the next call.
bool Vxi11Backend::coreReady() { return core_.isOpen() || openCore(); }

bool Vxi11Backend::openCore() {
    const std::string where = transport::describe(transport::AdapterAddress{address_});
    // The portmapper names the core channel's port.
    RpcChannel portmapper;
    std::string problem;
    // The portmapper channel is local, so it is destroyed when this method returns.
    if (!portmapper.open({address_.host, address_.port},
                         {"the VXI-11 gateway's portmapper", "111, and no firewall blocking it"},
                         problem)) {
        options_.notice(problem + " (" + where + ")");
        return false;
    }
    XdrWriter query;
    // GETPORT asks for the core program, its version and TCP; the port field of the query is 0.
    query.u32(kCoreProgram).u32(kCoreVersion).u32(kTcpProtocol).u32(0);
    Reply reply;
    const auto outcome = portmapper.call(kPortmapperProgram, kPortmapperVersion, kGetPort,
                                         query.bytes(), Clock::now() + kPortmapperWithin, reply);
    trace::backendLine("vxi11 portmapper",
                       "GETPORT core -> " + (outcome == RpcChannel::Outcome::Replied
                                                 ? std::string(statusName(reply.status))
                                                 : std::string("no reply")));
    XdrReader results(reply.results);
    const std::uint32_t port = reply.status == Reply::Status::Success ? results.u32() : 0;
    // A port of 0 in a successful reply means the program is not registered; above 65535 it cannot
    // be a TCP port.
    if (outcome != RpcChannel::Outcome::Replied || reply.status != Reply::Status::Success ||
        !results.ok() || port == 0 || port > 65535) {
        options_.notice("the host " + address_.host + " port " + std::to_string(address_.port) +
                        " does not offer a VXI-11 core channel (" +
                        (outcome == RpcChannel::Outcome::Replied
                             ? (port == 0 && reply.status == Reply::Status::Success
                                    ? std::string("not registered with its portmapper")
                                    : std::string(statusName(reply.status)))
                             : std::string("no portmapper reply")) +
                        "); check that it is a VXI-11 LAN/GPIB gateway and the address (" + where +
                        ")");
        return false;
    }
    if (!core_.open({address_.host, static_cast<int>(port)},
                    {"the VXI-11 gateway's core channel",
                     "the one its portmapper names; check the firewall"},
                    problem)) {
        options_.notice(problem + " (" + where + ")");
        return false;
    }
    trace::backendLine("vxi11 core", "connected to port " + std::to_string(port));
    for (auto& [ud, device] : devices_) {
        // Links made on an earlier connection mean nothing on this one, so each device links again
        // on its next operation.
        device.link.reset(); // links live with their channel
    }
    // everOpened_ decides whether a later failure to connect reports a lost gateway or one never
    // reached.
    everOpened_ = true;
    return true;
}

Vxi11Backend::Answer Vxi11Backend::call(std::uint32_t procedure, std::string_view arguments,
                                        long timeoutMs) {
    Answer answer;
    Reply reply;
    // The deadline allows the gateway its own time-out plus a margin, so the gateway's I/O-timeout
    // error can arrive before the channel gives up: timeoutMs 3000 gives now + 5000 ms; 0, no
    // limit, gives about eleven and a half days.
    const auto deadline = Clock::now() +
                          (timeoutMs == 0 ? milliseconds(1'000'000'000) : milliseconds(timeoutMs)) +
                          kDeadlineMargin;
    const auto outcome =
        core_.call(kCoreProgram, kCoreVersion, procedure, arguments, deadline, reply);
    // A time-out keeps the channel and the devices' links open.
    if (outcome == RpcChannel::Outcome::TimedOut) {
        answer.kind = Answer::Kind::TimedOut;
        trace::backendLine("vxi11 " + procedureName(procedure), "no reply in time");
        return answer;
    }
    // A rejection at the RPC level is treated like a lost connection, so the channel is closed and
    // rebuilt on next use.
    if (outcome == RpcChannel::Outcome::Lost || reply.status != Reply::Status::Success) {
        core_.close();
        answer.kind = Answer::Kind::Lost;
        trace::backendLine("vxi11 " + procedureName(procedure), outcome == RpcChannel::Outcome::Lost
                                                                    ? "connection lost"
                                                                    : statusName(reply.status));
        return answer;
    }
    XdrReader in(reply.results);
    answer.error = in.i32();
    answer.results = std::string(in.rest());
    // Every core reply begins with the VXI-11 error code; a reply too short to hold it counts as
    // lost.
    answer.kind = in.ok() ? Answer::Kind::Done : Answer::Kind::Lost;
    return answer;
}

Vxi11Backend::Answer Vxi11Backend::link(Device& device, long answerWithinMs) {
    XdrWriter args;
    // create_link arguments: the client id (here the primary address), no lock, a lock time-out of
    // 0, and the device name.
    args.i32(device.pad).boolean(false).u32(0).opaque(deviceName(device.pad));
    Answer answer = call(kCreateLink, args.bytes(), answerWithinMs);
    if (answer.kind != Answer::Kind::Done) {
        return answer;
    }
    XdrReader results(answer.results);
    const std::int32_t id = results.i32();
    results.u32(); // abort port
    // The abort port and the largest write are read only to check that the reply is whole.
    results.u32(); // largest write the gateway takes at once
    const bool whole = results.ok();
    trace::backendLine("vxi11 create_link",
                       deviceName(device.pad) + " -> " + errorText(answer.error) +
                           (whole ? ", link " + std::to_string(id) : ", reply cut short"));
    // A gateway error comes back as Done with its code and leaves device.link unset.
    if (answer.error == kNoError) {
        if (whole) {
            device.link = id;
        } else {
            answer.kind = Answer::Kind::Lost; // a success without its link is no answer
        }
    }
    return answer;
}

Vxi11Backend::Answer
Vxi11Backend::onLink(Device& device, std::uint32_t procedure,
                     const std::function<std::string(std::int32_t)>& arguments) {
    Answer answer;
    // At most two passes: the second runs only after the gateway said the link is invalid or the
    // channel is not established.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!coreReady()) {
            // Before any connection has ever succeeded the gateway is reported as refused, after
            // that as lost.
            answer.kind = everOpened_ ? Answer::Kind::Lost : Answer::Kind::Refused;
            return answer;
        }
        if (!device.link && !link(device).succeeded()) {
            // If linking failed with the channel still open, the gateway answered but would not
            // link, so it reads as device not accessible; a closed channel makes it lost.
            answer.kind = core_.isOpen() ? Answer::Kind::Done : Answer::Kind::Lost;
            answer.error = core_.isOpen() ? kDeviceNotAccessible : 0;
            return answer;
        }
        // arguments is built from the current link id, so a retry after linking again sends the
        // new id.
        answer = call(procedure, arguments(*device.link), device.timeoutMs);
        if (answer.kind == Answer::Kind::Done && trace::active()) {
            trace::backendLine("vxi11 " + procedureName(procedure), errorText(answer.error));
        }
        const bool linkLost =
            answer.kind == Answer::Kind::Done &&
            (answer.error == kInvalidLink || answer.error == kChannelNotEstablished);
        if (!linkLost) {
            return answer;
        }
        device.link.reset(); // the gateway restarted: link again, once
    }
    return answer;
}

// Maps an unsuccessful answer to status and error; noListener lets a VXI-11 I/O error read as
// kENOL, otherwise it reads as kEDVR.
int Vxi11Backend::failedWith(const Answer& answer, bool noListener) {
    switch (answer.kind) {
    case Answer::Kind::TimedOut: return done(kERR | kTIMO | kCMPL, kEABO, 0);
    case Answer::Kind::Refused: return done(kERR, kENEB, 0);
    // Closing here as well as in call covers answers made Lost after a reply that was cut short.
    case Answer::Kind::Lost: core_.close(); return done(kERR, kEDVR, 0);
    case Answer::Kind::Done: break;
    }
    if (answer.error == kIoTimeout) {
        return done(kERR | kTIMO | kCMPL, kEABO, 0);
    }
    if (noListener && answer.error == kIoError) {
        return done(kERR, kENOL, 0);
    }
    return done(kERR, kEDVR, 0);
}

// Returns the new descriptor, or -1 after done has recorded why; a device is stored only once its
// link exists.
int Vxi11Backend::ibdev(int, int pad, int, int tmo, int, int) {
    if (pad < 0 || pad > kHighestPrimaryAddress) {
        done(kERR, kEARG, 0);
        return -1;
    }
    if (!coreReady()) {
        done(kERR, everOpened_ ? kEDVR : kENEB, 0);
        return -1;
    }
    Device device{pad, timeoutMilliseconds(tmo), std::nullopt, false};
    if (!link(device).succeeded()) {
        done(kERR, kEDVR, 0);
        return -1;
    }
    // Descriptors are handed out in rising order and not reused within this backend.
    const int ud = nextDescriptor_++;
    devices_[ud] = device;
    done(kCMPL, 0, 0);
    return ud;
}

int Vxi11Backend::ibclr(int ud) {
    const auto found = devices_.find(ud);
    if (found == devices_.end()) {
        return done(kERR, kEDVR, 0);
    }
    Device& device = found->second;
    const Answer answer = onLink(device, kDeviceClear, [&](std::int32_t lid) {
        XdrWriter args;
        // device_clear arguments: link id, flags 0, lock time-out 0, and the device's I/O
        // time-out.
        args.i32(lid).u32(0).u32(0).u32(ioTimeout(device));
        return args.bytes();
    });
    if (answer.kind != Answer::Kind::Done || answer.error != kNoError) {
        return failedWith(answer, true); // nobody listens there
    }
    return done(kCMPL, 0, 0);
}

int Vxi11Backend::ibonl(int ud, int v) {
    const auto found = devices_.find(ud);
    if (found == devices_.end()) {
        return done(kERR, kEDVR, 0);
    }
    if (v == 0) {
        // destroy_link is sent only when there is a link on an open channel; its outcome goes only
        // to the trace, and the device is forgotten either way.
        if (found->second.link && core_.isOpen()) {
            XdrWriter args;
            args.i32(*found->second.link);
            const Answer answer = call(kDestroyLink, args.bytes(), kLinkWithinMs);
            if (answer.kind == Answer::Kind::Done) {
                trace::backendLine("vxi11 destroy_link", errorText(answer.error));
            }
        }
        devices_.erase(found);
    }
    // Any v other than 0 changes nothing and reports completion.
    return done(kCMPL, 0, 0);
}

int Vxi11Backend::ibln(int, int pad, int, short* listen) {
    *listen = 0;
    if (pad < 0 || pad > kHighestPrimaryAddress) {
        return done(kERR, kEARG, 0);
    }
    if (!coreReady()) {
        return done(kERR, everOpened_ ? kEDVR : kENEB, 0);
    }
    // The search probes with a throwaway device whose time-out is kSearchTimeoutMs, so neither the
    // link nor the poll waits long.
    Device probe{pad, kSearchTimeoutMs, std::nullopt, false};
    const Answer linked = link(probe, kSearchTimeoutMs);
    if (linked.kind == Answer::Kind::Done && linked.error != kNoError) {
        return done(kCMPL, 0, 0); // a gateway that refuses the link has nobody to reach there
    }
    // A link that failed for any reason other than a gateway error ends the search at this address
    // and closes the channel.
    if (!linked.succeeded()) {
        return searchFailed(linked);
    }
    XdrWriter args;
    args.i32(*probe.link).u32(0).u32(0).u32(static_cast<std::uint32_t>(kSearchTimeoutMs));
    Answer polled = call(kDeviceReadStb, args.bytes(), kSearchTimeoutMs);
    if (polled.kind == Answer::Kind::Done) {
        XdrReader results(polled.results);
        results.u32(); // the status byte, which a success carries
        // A gateway error need not carry a status byte, so only a successful poll must have one.
        const bool whole = polled.error != kNoError || results.ok();
        trace::backendLine("vxi11 device_readstb",
                           errorText(polled.error) + (whole ? "" : ", reply cut short"));
        if (!whole) {
            polled.kind = Answer::Kind::Lost;
        }
    }
    if (polled.kind != Answer::Kind::Done) {
        return searchFailed(polled); // the link goes with the channel
    }
    XdrWriter destroy;
    destroy.i32(*probe.link);
    // The probe's link is destroyed before the result is reported, so a search over all addresses
    // does not leave links behind.
    const Answer destroyed = call(kDestroyLink, destroy.bytes(), kSearchTimeoutMs);
    if (destroyed.kind != Answer::Kind::Done) {
        return searchFailed(destroyed);
    }
    trace::backendLine("vxi11 destroy_link", errorText(destroyed.error));
    switch (polled.error) {
    case kNoError: *listen = 1; return done(kCMPL, 0, 0);
    case kIoTimeout:
    case kIoError: return done(kCMPL, 0, 0); // nobody answered the poll
    case kOperationNotSupported: return done(kERR, kECAP, 0);
    default: return done(kERR, kEDVR, 0);
    }
}

// Closing the channel also discards the probe's link, so no destroy_link is needed on this path.
int Vxi11Backend::searchFailed(const Answer& answer) {
    core_.close();
    return failedWith(answer, false);
}

int Vxi11Backend::ibwrt(int ud, const char* bytes, long count) {
    const auto found = devices_.find(ud);
    if (found == devices_.end()) {
        return done(kERR, kEDVR, 0);
    }
    Device& device = found->second;
    // A negative count is treated as 0.
    const std::string_view data(bytes, static_cast<std::size_t>(std::max(0L, count)));
    // A gateway may take part of the data; the rest follows until all of it is taken. A
    // size it did not send, or more than it was given, leaves nothing to trust.
    std::size_t sent = 0;
    // do-while, so even an empty write sends one device_write, whose taken of 0 is accepted
    // because rest is empty; 100 bytes taken as 60 and then 40 end after two passes with sent at
    // 100.
    do {
        const std::string_view rest = data.substr(sent);
        const Answer answer = onLink(device, kDeviceWrite, [&](std::int32_t lid) {
            XdrWriter args;
            args.i32(lid).u32(ioTimeout(device)).u32(0).u32(kFlagEnd).opaque(rest);
            return args.bytes();
        });
        if (answer.kind != Answer::Kind::Done || answer.error != kNoError) {
            // Until something has been written to this device, an I/O error is reported as no
            // listener.
            const int status = failedWith(answer, !device.written);
            // failedWith records a count of 0, so the bytes already taken are put back afterwards.
            count_ = static_cast<long>(sent);
            return status;
        }
        XdrReader results(answer.results);
        const std::uint32_t taken = results.u32();
        if (!results.ok() || taken > rest.size() || (taken == 0 && !rest.empty())) {
            trace::backendLine("vxi11 device_write",
                               results.ok() ? "the gateway took " + std::to_string(taken) + " of " +
                                                  std::to_string(rest.size()) + " bytes"
                                            : std::string("reply cut short"));
            core_.close();
            return done(kERR, kEDVR, static_cast<long>(sent));
        }
        device.written = true;
        sent += taken;
    } while (sent < data.size());
    return done(kCMPL, 0, static_cast<long>(sent));
}

int Vxi11Backend::ibrd(int ud, char* buffer, long count) {
    const auto found = devices_.find(ud);
    if (found == devices_.end()) {
        return done(kERR, kEDVR, 0);
    }
    Device& device = found->second;
    // A negative count asks for 0 bytes.
    const auto requested = static_cast<std::uint32_t>(std::max(0L, count));
    const Answer answer = onLink(device, kDeviceRead, [&](std::int32_t lid) {
        XdrWriter args;
        // device_read arguments: link id, bytes wanted, I/O time-out, lock time-out 0, flags 0 and
        // no termination character.
        args.i32(lid).u32(requested).u32(ioTimeout(device)).u32(0).u32(0).u32(0);
        return args.bytes();
    });
    if (answer.kind != Answer::Kind::Done || answer.error != kNoError) {
        return failedWith(answer, false);
    }
    XdrReader results(answer.results);
    const std::uint32_t reason = results.u32();
    const std::string data = results.opaque(requested); // never more than asked
    if (!results.ok()) {
        core_.close();
        return done(kERR, kEDVR, 0);
    }
    // data holds at most requested bytes, so the copy stays within the count the caller gave.
    std::memcpy(buffer, data.data(), data.size());
    // kEND is set only when the gateway reports END among the reasons; a read stopped by the count
    // alone is only complete.
    return done((reason & kReasonEnd) != 0 ? (kEND | kCMPL) : kCMPL, 0,
                static_cast<long>(data.size()));
}

} // namespace gpib::vxi11
