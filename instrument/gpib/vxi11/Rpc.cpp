/*
 * Builds and parses ONC RPC messages byte by byte: XdrWriter appends big-endian words and padded
 * opaque data, XdrReader reads them back with a failure flag that sticks, and recordMarked and
 * RecordReader wrap and unwrap TCP records. callMessage and parseReply serve the client side,
 * parseCall and replyMessage the server side; each checks the reader's ok() once after a run of
 * reads rather than after every read.
 */
#include "instrument/gpib/vxi11/Rpc.h"

namespace gpib::vxi11 {
namespace {

constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kAuthNull = 0;
constexpr std::uint32_t kMessageAccepted = 0;
constexpr std::uint32_t kLastFragment = 0x80000000U;

// Rounds up to a multiple of 4: 5 gives 8, 4 stays 4, 0 stays 0.
std::size_t padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

} // namespace

// Codes not listed give an empty name, which errorText uses to leave off the bracketed name.
std::string_view errorName(std::int32_t code) {
    switch (code) {
    case 0: return "no error";
    case 1: return "syntax error";
    case 3: return "device not accessible";
    case 4: return "invalid link identifier";
    case 5: return "parameter error";
    case 6: return "channel not established";
    case 8: return "operation not supported";
    case 9: return "out of resources";
    case 11: return "device locked by another link";
    case 12: return "no lock held by this link";
    case 15: return "I/O timeout";
    case 17: return "I/O error";
    case 21: return "invalid address";
    case 23: return "abort";
    case 29: return "channel already established";
    default: return "";
    }
}

XdrWriter& XdrWriter::u32(std::uint32_t value) {
    // Most significant byte first: 0x0607AF becomes 00 06 07 AF.
    for (const int shift : {24, 16, 8, 0}) {
        bytes_ += static_cast<char>((value >> shift) & 0xFF);
    }
    return *this;
}

XdrWriter& XdrWriter::opaque(std::string_view bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    bytes_.append(bytes);
    // Pads with zeros to the next word: "abc" becomes 00 00 00 03 61 62 63 00.
    bytes_.append(padded(bytes.size()) - bytes.size(), '\0');
    return *this;
}

std::uint32_t XdrReader::u32() {
    // position_ never passes the size, so the subtraction cannot wrap; once failed, every later
    // read fails too and gives 0.
    if (!ok_ || bytes_.size() - position_ < 4) {
        ok_ = false;
        return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes_[position_++]);
    }
    return value;
}

std::string XdrReader::opaque(std::size_t most) {
    const std::size_t length = u32();
    // Needs the padding present as well as the bytes, and a declared length above `most` fails
    // without reading further.
    if (!ok_ || length > most || bytes_.size() - position_ < padded(length)) {
        ok_ = false;
        return {};
    }
    std::string bytes(bytes_.substr(position_, length));
    position_ += padded(length);
    return bytes;
}

std::string recordMarked(std::string_view message) {
    XdrWriter header;
    // The top bit marks the last fragment and the lower 31 bits carry the length, so a 10-byte
    // message gets the header 80 00 00 0A.
    header.u32(kLastFragment | static_cast<std::uint32_t>(message.size()));
    return header.bytes() + std::string(message);
}

std::optional<std::string> RecordReader::next() {
    for (;;) {
        // broken_ is never cleared, so after an oversized fragment this reader gives nothing more.
        if (broken_ || pending_.size() < 4) {
            return std::nullopt;
        }
        XdrReader header(std::string_view(pending_).substr(0, 4));
        const std::uint32_t word = header.u32();
        const std::size_t length = word & ~kLastFragment;
        // Checks the running total as well as this fragment, so many small fragments cannot build
        // a record past the limit either.
        if (length > kLongestRecord || record_.size() + length > kLongestRecord) {
            broken_ = true;
            return std::nullopt;
        }
        if (pending_.size() < 4 + length) {
            return std::nullopt; // the rest of the fragment is still coming
        }
        // The header stays in pending_ until its whole fragment has arrived, so a header split
        // across reads is simply read again next time; a 10-byte fragment needs 14 bytes pending.
        record_.append(pending_, 4, length);
        pending_.erase(0, 4 + length);
        if ((word & kLastFragment) != 0) {
            std::string whole;
            whole.swap(record_);
            return whole;
        }
    }
}

std::string callMessage(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                        std::uint32_t procedure, std::string_view arguments) {
    XdrWriter message;
    message.u32(xid).u32(kCall).u32(kRpcVersion).u32(program).u32(version).u32(procedure);
    // Each AUTH_NULL part is a zero flavour followed by an empty body, that is two zero words.
    message.u32(kAuthNull).opaque({}).u32(kAuthNull).opaque({}); // credentials, verifier
    return message.bytes() + std::string(arguments);
}

Reply parseReply(std::string_view message) {
    XdrReader in(message);
    Reply reply;
    reply.xid = in.u32();
    // Status starts as Malformed, so each early return reports the message as not an RPC reply.
    if (in.u32() != kReply || !in.ok()) {
        return reply;
    }
    if (in.u32() != kMessageAccepted) {
        // A reject reason read whole makes Denied; a message ending before it is Malformed.
        reply.status = in.ok() ? Reply::Status::Denied : Reply::Status::Malformed;
        return reply;
    }
    in.u32();    // the verifier's flavour
    in.opaque(); // and body
    const std::uint32_t accepted = in.u32();
    if (!in.ok()) {
        return reply;
    }
    switch (accepted) {
    case 0:
        reply.status = Reply::Status::Success;
        // results holds everything after the accept status, left for the caller to decode.
        reply.results = std::string(in.rest());
        break;
    case 1: reply.status = Reply::Status::ProgramUnavailable; break;
    case 2: reply.status = Reply::Status::ProgramMismatch; break;
    case 3: reply.status = Reply::Status::ProcedureUnavailable; break;
    case 4: reply.status = Reply::Status::GarbageArguments; break;
    default: reply.status = Reply::Status::SystemError; break;
    }
    return reply;
}

std::string_view statusName(Reply::Status status) {
    switch (status) {
    case Reply::Status::Success: return "success";
    case Reply::Status::ProgramUnavailable: return "program unavailable";
    case Reply::Status::ProgramMismatch: return "program version mismatch";
    case Reply::Status::ProcedureUnavailable: return "procedure unavailable";
    case Reply::Status::GarbageArguments: return "garbage arguments";
    case Reply::Status::SystemError: return "system error";
    case Reply::Status::Denied: return "call denied";
    case Reply::Status::Malformed: return "not an RPC reply";
    }
    return "";
}

std::optional<Call> parseCall(std::string_view message) {
    XdrReader in(message);
    Call call;
    call.xid = in.u32();
    if (in.u32() != kCall || in.u32() != kRpcVersion) {
        return std::nullopt;
    }
    call.program = in.u32();
    call.version = in.u32();
    call.procedure = in.u32();
    in.u32();
    // 400 bytes is the largest authentication body the RPC standard allows.
    in.opaque(400); // credentials
    in.u32();
    in.opaque(400); // verifier
    if (!in.ok()) {
        return std::nullopt;
    }
    call.arguments = std::string(in.rest());
    return call;
}

std::string replyMessage(std::uint32_t xid, std::uint32_t status, std::string_view results) {
    XdrWriter message;
    message.u32(xid).u32(kReply).u32(kMessageAccepted).u32(kAuthNull).opaque({}).u32(status);
    return message.bytes() + std::string(results);
}

} // namespace gpib::vxi11
