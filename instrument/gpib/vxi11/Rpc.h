#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ONC RPC over TCP as VXI-11 needs it (RFC 5531, RFC 4506): XDR encoding of the few types the
// core channel and the portmapper use, record marking, and call and reply messages with
// AUTH_NULL. Written small, on purpose: no platform's RPC library is needed.
namespace gpib::vxi11 {

inline constexpr std::uint32_t kPortmapperProgram = 100000;
inline constexpr std::uint32_t kPortmapperVersion = 2;
inline constexpr std::uint32_t kRpcbindGetAddr = 3; // rpcbind versions 3 and 4
inline constexpr std::uint32_t kGetPort = 3;
inline constexpr std::uint32_t kTcpProtocol = 6;
inline constexpr std::uint32_t kCoreProgram = 0x0607AF;
inline constexpr std::uint32_t kCoreVersion = 1;
enum CoreProcedure : std::uint32_t {
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceReadStb = 13,
    kDeviceClear = 15,
    kDestroyLink = 23,
};
// Device_Flags and the read's reasons.
inline constexpr std::uint32_t kFlagEnd = 0x08;
inline constexpr std::uint32_t kFlagTermCharSet = 0x80;
inline constexpr std::uint32_t kReasonRequestCount = 1;
inline constexpr std::uint32_t kReasonTermChar = 2;
inline constexpr std::uint32_t kReasonEnd = 4;
// Device_ErrorCode values the program acts on.
inline constexpr std::int32_t kNoError = 0;
inline constexpr std::int32_t kDeviceNotAccessible = 3;
inline constexpr std::int32_t kInvalidLink = 4;
inline constexpr std::int32_t kChannelNotEstablished = 6;
inline constexpr std::int32_t kOperationNotSupported = 8;
inline constexpr std::int32_t kIoTimeout = 15;
inline constexpr std::int32_t kIoError = 17;

// The VXI-11 error's name ("I/O timeout"), or "" for a code it does not define.
std::string_view errorName(std::int32_t code);

class XdrWriter {
public:
    XdrWriter& u32(std::uint32_t value);
    XdrWriter& i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
    XdrWriter& boolean(bool value) { return u32(value ? 1 : 0); }
    // Variable-length opaque data and strings: the length, the bytes, zeros to 4 bytes.
    XdrWriter& opaque(std::string_view bytes);
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Reads in order; a read past the end (or a length beyond `most`) leaves it not ok() and
// gives zeros from then on.
class XdrReader {
public:
    explicit XdrReader(std::string_view bytes) : bytes_(bytes) {}
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    bool boolean() { return u32() != 0; }
    std::string opaque(std::size_t most = 1 << 24);
    bool ok() const { return ok_; }
    bool atEnd() const { return position_ == bytes_.size(); }
    // What has not been read yet.
    std::string_view rest() const { return ok_ ? bytes_.substr(position_) : std::string_view(); }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

// A message as one record of one fragment with the last-fragment bit.
std::string recordMarked(std::string_view message);

// Takes a stream's bytes as they come and gives whole records, however the fragments and
// their headers were split across reads.
class RecordReader {
public:
    static constexpr std::size_t kLongestRecord = 1 << 24;

    void feed(std::string_view bytes) { pending_.append(bytes); }
    std::optional<std::string> next();
    // A fragment longer than kLongestRecord: the stream cannot be trusted any more.
    bool broken() const { return broken_; }

private:
    std::string pending_;
    std::string record_;
    bool broken_ = false;
};

// RFC 5531 messages with AUTH_NULL credentials and verifiers.
std::string callMessage(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                        std::uint32_t procedure, std::string_view arguments);

struct Reply {
    enum class Status {
        Success,
        ProgramUnavailable,
        ProgramMismatch,
        ProcedureUnavailable,
        GarbageArguments,
        SystemError,
        Denied,
        Malformed
    };
    std::uint32_t xid = 0;
    Status status = Status::Malformed;
    std::string results;
};
Reply parseReply(std::string_view message);
std::string_view statusName(Reply::Status status);

struct Call {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
    std::string arguments;
};
// Nothing when the message is no RPC version 2 call.
std::optional<Call> parseCall(std::string_view message);
// An accepted reply: `status` 0 SUCCESS with `results`, 1 PROG_UNAVAIL, 2 PROG_MISMATCH, 3
// PROC_UNAVAIL, 4 GARBAGE_ARGS.
std::string replyMessage(std::uint32_t xid, std::uint32_t status, std::string_view results = {});

} // namespace gpib::vxi11
