/*
 * Answers ONC RPC calls as a VXI-11 gateway in front of a SimulatedBus. handle parses a call
 * record, checks its program and version, and routes it either to the portmapper/rpcbind side,
 * which points callers at corePort_, or to the core side. The core side maps link ids to bus
 * descriptors and turns device_write, device_read, device_clear and destroy_link into ibwrt, ibrd,
 * ibclr and ibonl. links_ records each link's device string, descriptor and owning client, so
 * release can take a dropped client's devices off-line. served_ gets one line per call while
 * recording_ is set, and replaced_ swaps in stored results for the next successful call to a core
 * procedure.
 */
#include "simulator/Vxi11Gateway.h"

#include "instrument/gpib/GpibCodes.h"
#include "instrument/gpib/vxi11/Rpc.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

namespace simulator {
namespace {

using namespace gpib::vxi11;

// Accept states of an RPC reply, numbered as ONC RPC numbers them.
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kProgramUnavailable = 1;
constexpr std::uint32_t kProgramMismatch = 2;
constexpr std::uint32_t kProcedureUnavailable = 3;
constexpr std::uint32_t kGarbageArguments = 4;
constexpr std::uint32_t kLowestPortmapperVersion = kPortmapperVersion; // GETPORT
constexpr std::uint32_t kHighestPortmapperVersion = 4;                 // rpcbind's GETADDR

// The universal address of a TCP port (RFC 5665): the host's address, then the port's two
// bytes, "127.0.0.1.4.87".
std::string universalAddress(const std::string& host, std::uint16_t port) {
    return host + "." + std::to_string(port >> 8) + "." + std::to_string(port & 0xFF);
}

// "gpib0,N" (N 0 to 30) to N; "inst0" to the supply's own address; else nothing.
std::optional<int> addressOf(std::string_view device, int supplyAddress) {
    // inst0 always means the bus's first supply.
    if (device == "inst0") {
        return supplyAddress;
    }
    constexpr std::string_view kPrefix = "gpib0,";
    if (device.substr(0, kPrefix.size()) != kPrefix) {
        return std::nullopt;
    }
    const std::string_view number = device.substr(kPrefix.size());
    int address = -1;
    // from_chars takes no plus sign, so "+3" fails; "07" gives 7, "-3" fails the range check and
    // "3x" fails the end check.
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), address);
    if (error != std::errc() || end != number.data() + number.size() || address < 0 ||
        address > 30) {
        return std::nullopt;
    }
    return address;
}

} // namespace

// served_ grows only while recording_ is set.
void Vxi11Gateway::note(const std::string& line) {
    if (recording_) {
        served_.push_back(line);
    }
}

// A record that does not parse gets an empty string instead of a reply message; every other call
// gets a reply that carries its accept status.
std::string Vxi11Gateway::handle(std::string_view record, const Client& client) {
    const std::optional<Call> call = parseCall(record);
    if (!call) {
        return {};
    }
    std::uint32_t status = kSuccess;
    std::string results;
    if (call->program == kPortmapperProgram) {
        // A version outside the supported range gets PROG_MISMATCH, with the lowest and highest
        // versions as the results.
        if (call->version < kLowestPortmapperVersion || call->version > kHighestPortmapperVersion) {
            status = kProgramMismatch;
            results =
                XdrWriter().u32(kLowestPortmapperVersion).u32(kHighestPortmapperVersion).bytes();
        } else {
            results = portmapper(call->version, call->procedure, call->arguments, client, status);
        }
    } else if (call->program == kCoreProgram) {
        if (call->version != kCoreVersion) {
            status = kProgramMismatch;
            results = XdrWriter().u32(kCoreVersion).u32(kCoreVersion).bytes();
        } else {
            results = core(call->procedure, call->arguments, client, status);
        }
    } else {
        status = kProgramUnavailable;
    }
    if (status == kGarbageArguments) {
        note("garbage arguments");
    }
    // A replacement applies only to a successful core call and is used once; a failed call leaves
    // it waiting.
    if (status == kSuccess && call->program == kCoreProgram) {
        if (const auto found = replaced_.find(call->procedure); found != replaced_.end()) {
            results = std::move(found->second);
            replaced_.erase(found);
        }
    }
    return replyMessage(call->xid, status, results);
}

// erase returns the next iterator, so links can be removed during the walk; each link owned by the
// client goes off-line on the bus first.
void Vxi11Gateway::release(std::uintptr_t client) {
    for (auto link = links_.begin(); link != links_.end();) {
        if (link->second.client == client) {
            bus_.ibonl(link->second.descriptor, 0);
            link = links_.erase(link);
        } else {
            ++link;
        }
    }
}

std::string Vxi11Gateway::portmapper(std::uint32_t version, std::uint32_t procedure,
                                     std::string_view args, const Client& client,
                                     std::uint32_t& status) {
    XdrReader in(args);
    XdrWriter out;
    if (procedure == 0) {
        return {}; // NULL: is anyone there
    }
    // GETPORT answers with a port, and 0 means not registered; only the core program over TCP is
    // known.
    if (version == kPortmapperVersion && procedure == kGetPort) {
        const std::uint32_t program = in.u32();
        const std::uint32_t programVersion = in.u32();
        const std::uint32_t protocol = in.u32();
        in.u32(); // port, unused
        // All arguments are read before ok() is checked, so a truncated record is caught in one
        // place and gets GARBAGE_ARGS.
        if (!in.ok()) {
            status = kGarbageArguments;
            return {};
        }
        const bool known =
            program == kCoreProgram && programVersion == kCoreVersion && protocol == kTcpProtocol;
        note("getport " + std::to_string(program));
        return out.u32(known ? corePort_ : 0).bytes();
    }
    // GETADDR answers with a universal address built from the local address the client reached, or
    // an empty string for an unknown program; an empty netid is accepted alongside tcp and tcp6.
    if ((version == 3 || version == 4) && procedure == kRpcbindGetAddr) {
        const std::uint32_t program = in.u32();
        const std::uint32_t programVersion = in.u32();
        const std::string netid = in.opaque(64);
        in.opaque(256); // the caller's address
        in.opaque(256); // owner
        if (!in.ok()) {
            status = kGarbageArguments;
            return {};
        }
        const bool known = program == kCoreProgram && programVersion == kCoreVersion &&
                           (netid == "tcp" || netid == "tcp6" || netid.empty());
        note("getaddr " + std::to_string(program));
        return out.opaque(known ? universalAddress(client.localAddress, corePort_) : std::string())
            .bytes();
    }
    status = kProcedureUnavailable;
    return {};
}

std::string Vxi11Gateway::core(std::uint32_t procedure, std::string_view args, const Client& client,
                               std::uint32_t& status) {
    XdrReader in(args);
    XdrWriter out;
    if (procedure == kCreateLink) {
        in.i32();     // client id
        in.boolean(); // lock device
        in.u32();     // lock time-out
        const std::string device = in.opaque(256);
        if (!in.ok()) {
            status = kGarbageArguments;
            return {};
        }
        note("create_link " + device);
        const std::optional<int> address = addressOf(device, bus_.supplyAddress());
        // A device string other than inst0 or gpib0,N gets DEVICE_NOT_ACCESSIBLE without touching
        // the bus.
        if (!address) {
            return out.i32(kDeviceNotAccessible).i32(0).u32(0).u32(0).bytes();
        }
        // The descriptor is stored as returned; if ibdev gives -1, later calls on this link find a
        // negative descriptor and answer as for an unknown link.
        const int descriptor = bus_.ibdev(0, *address, 0, gpib::kTimeout10s, 1, 0);
        const std::int32_t link = nextLink_++;
        links_[link] = {device, descriptor, client.id};
        // After the link id come the abort port, left at 0, and the largest write accepted, 1 <<
        // 20 bytes.
        return out.i32(kNoError).i32(link).u32(0).u32(1 << 20).bytes();
    }
    const std::int32_t link = in.i32();
    // The rest of each procedure's arguments, read before anything is done: a call cut
    // short does nothing and gets GARBAGE_ARGS.
    std::uint32_t requested = 0;
    std::uint32_t ioTimeoutMs = 0;
    std::string data;
    switch (procedure) {
    case kDeviceWrite:
        in.u32();
        in.u32();
        in.u32(); // time-outs, flags
        data = in.opaque();
        break;
    case kDeviceRead:
        requested = in.u32();
        in.u32();
        in.u32();
        in.u32();
        in.u32(); // time-outs, flags, termination character
        break;
    case kDeviceReadStb:
        in.u32(); // flags
        in.u32(); // lock time-out
        ioTimeoutMs = in.u32();
        break;
    case kDeviceClear:
        in.u32();
        in.u32();
        in.u32(); // flags, time-outs
        break;
    case kDestroyLink: break;
    // An unknown procedure gets PROC_UNAVAIL before any link lookup.
    default: status = kProcedureUnavailable; return {};
    }
    if (!in.ok()) {
        status = kGarbageArguments;
        return {};
    }
    const auto found = links_.find(link);
    // An unknown link id becomes descriptor -1, which each procedure answers with kInvalidLink.
    const int descriptor = found == links_.end() ? -1 : found->second.descriptor;
    switch (procedure) {
    case kDeviceWrite: {
        // Logged before the link check, so writes on an invalid link are recorded too.
        note("device_write " + data);
        if (descriptor < 0) {
            return out.i32(kInvalidLink).u32(0).bytes();
        }
        const int result = bus_.ibwrt(descriptor, data.data(), static_cast<long>(data.size()));
        // Any bus error, including one scripted on the bus, is reported as an I/O error with 0
        // bytes written.
        if ((result & gpib::kERR) != 0) {
            return out.i32(kIoError).u32(0).bytes();
        }
        return out.i32(kNoError).u32(static_cast<std::uint32_t>(data.size())).bytes();
    }
    case kDeviceRead: {
        note("device_read " + std::to_string(requested));
        if (descriptor < 0) {
            return out.i32(kInvalidLink).i32(0).opaque({}).bytes();
        }
        // The buffer is capped at 1 << 20 bytes, whatever the client asks for.
        std::string bytes(std::min<std::uint32_t>(requested, 1 << 20), '\0');
        const int result = bus_.ibrd(descriptor, bytes.data(), static_cast<long>(bytes.size()));
        if ((result & gpib::kERR) != 0) {
            return out.i32(kIoTimeout).i32(0).opaque({}).bytes();
        }
        // threadCount is how many bytes ibrd delivered, so the buffer is cut to that length.
        bytes.resize(static_cast<std::size_t>(bus_.threadCount()));
        // END from the bus marks the end of the message; without it the read stopped because the
        // requested count was filled.
        const std::uint32_t reason = (result & gpib::kEND) != 0 ? kReasonEnd : kReasonRequestCount;
        return out.i32(kNoError).i32(static_cast<std::int32_t>(reason)).opaque(bytes).bytes();
    }
    case kDeviceReadStb: {
        note("device_readstb");
        if (descriptor < 0) {
            return out.i32(kInvalidLink).u32(0).bytes();
        }
        // A serial poll: only a device that is there answers, with its status byte; where
        // nobody is, the gateway gives up after the I/O time-out.
        const std::optional<int> address = addressOf(found->second.device, bus_.supplyAddress());
        if (!address || !bus_.listensAt(*address)) {
            // The wait is capped at 3000 ms, so a client's 10 s I/O time-out costs only 3 s; a
            // present device always answers status byte 0.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min<std::uint32_t>(ioTimeoutMs, 3000)));
            return out.i32(kIoTimeout).u32(0).bytes();
        }
        return out.i32(kNoError).u32(0).bytes();
    }
    case kDeviceClear: {
        note("device_clear");
        if (descriptor < 0) {
            return out.i32(kInvalidLink).bytes();
        }
        // The ERR bit of ibclr's result becomes IO_ERROR.
        return out.i32((bus_.ibclr(descriptor) & gpib::kERR) != 0 ? kIoError : kNoError).bytes();
    }
    default: { // destroy_link
        note("destroy_link");
        if (descriptor < 0) {
            return out.i32(kInvalidLink).bytes();
        }
        // The descriptor goes off-line before the link is forgotten, the same order release uses.
        bus_.ibonl(descriptor, 0);
        links_.erase(found);
        return out.i32(kNoError).bytes();
    }
    }
}

} // namespace simulator
