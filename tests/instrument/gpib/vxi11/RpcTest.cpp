#include "instrument/gpib/vxi11/Rpc.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace gpib::vxi11;

TEST(Xdr, OpaqueDataAndStringsArePaddedToFourBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"", std::string("\0\0\0\0", 4)},
        {"a", std::string("\0\0\0\1a\0\0\0", 8)},
        {"abcd", std::string("\0\0\0\4abcd", 8)},
        {"gpib0,2", std::string("\0\0\0\7gpib0,2\0", 12)},
    };
    for (const auto& [text, encoded] : cases) {
        XdrWriter out;
        out.opaque(text);
        EXPECT_EQ(out.bytes(), encoded);
        XdrReader in(encoded);
        EXPECT_EQ(in.opaque(), text);
        EXPECT_TRUE(in.ok());
        EXPECT_TRUE(in.atEnd());
    }
    XdrWriter numbers;
    numbers.u32(0x0607AF).i32(-2).boolean(true);
    EXPECT_EQ(numbers.bytes(), std::string("\0\x06\x07\xAF\xFF\xFF\xFF\xFE\0\0\0\1", 12));
}

TEST(Xdr, ReadsPastTheEndOrBeyondALimitAreNotOk) {
    const std::string shortWordBytes("\0\0\1", 3);
    XdrReader shortWord(shortWordBytes);
    shortWord.u32();
    EXPECT_FALSE(shortWord.ok());
    const std::string unpadded("\0\0\0\1a", 5); // no room for its padding
    XdrReader missingPadding(unpadded);
    missingPadding.opaque();
    EXPECT_FALSE(missingPadding.ok());
    const std::string longBytes = std::string("\0\0\0\x10", 4) + std::string(16, 'x');
    XdrReader tooLong(longBytes);
    EXPECT_EQ(tooLong.opaque(8), "");
    EXPECT_FALSE(tooLong.ok());
}

TEST(RecordMarking, RecordsComeWholeHoweverTheStreamIsCut) {
    const std::string first = recordMarked("hello");
    // A record in two fragments, the second the last.
    const std::string fragmented = std::string("\0\0\0\3abc", 7) + std::string("\x80\0\0\2"
                                                                               "de",
                                                                               6);
    const std::string stream = first + fragmented + recordMarked("");
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        RecordReader reader;
        std::vector<std::string> records;
        reader.feed(std::string_view(stream).substr(0, cut));
        while (auto record = reader.next()) {
            records.push_back(*record);
        }
        reader.feed(std::string_view(stream).substr(cut));
        while (auto record = reader.next()) {
            records.push_back(*record);
        }
        EXPECT_EQ(records, (std::vector<std::string>{"hello", "abcde", ""})) << "cut at " << cut;
    }
    RecordReader hostile;
    hostile.feed(std::string("\x7F\xFF\xFF\xFF", 4)); // a fragment of 2 GiB announced
    EXPECT_FALSE(hostile.next().has_value());
    EXPECT_TRUE(hostile.broken());
}

TEST(RpcMessages, ACallAndItsReplyRoundTrip) {
    XdrWriter args;
    args.i32(2).boolean(false).u32(0).opaque("gpib0,2");
    const std::string call = callMessage(77, kCoreProgram, kCoreVersion, kCreateLink, args.bytes());
    const std::optional<Call> parsed = parseCall(call);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->xid, 77u);
    EXPECT_EQ(parsed->program, kCoreProgram);
    EXPECT_EQ(parsed->procedure, kCreateLink);
    EXPECT_EQ(parsed->arguments, args.bytes());

    const Reply reply = parseReply(replyMessage(77, 0, "results"));
    EXPECT_EQ(reply.xid, 77u);
    EXPECT_EQ(reply.status, Reply::Status::Success);
    EXPECT_EQ(reply.results, "results");
    EXPECT_EQ(parseReply(replyMessage(5, 1)).status, Reply::Status::ProgramUnavailable);
    EXPECT_EQ(parseReply("SSH-2.0-OpenSSH_9.2\r\n").status, Reply::Status::Malformed);
    EXPECT_FALSE(parseCall("GET / HTTP/1.1\r\n\r\n").has_value());
}

// Messages written down byte for byte from ONC RPC version 2 (RFC 5531), XDR (RFC 4506), the
// portmapper's GETPORT and the VXI-11 core channel's argument and result layouts: the encoder
// must give exactly these bytes and the parser must read these bytes, whatever the other does.
namespace {

std::string bytes(const char* hex) { return QByteArray::fromHex(hex).toStdString(); }
QByteArray shown(const std::string& message) {
    return QByteArray::fromStdString(message).toHex(' ');
}

// Portmapper version 2 GETPORT (procedure 3) for the core channel (0x0607AF) version 1 over TCP
// (protocol 6), transaction 0x12345678, as one last fragment of 56 bytes.
const char* const kGetPortCall = "80000038"
                                 "12345678 00000000 00000002" // xid, CALL, RPC version 2
                                 "000186a0 00000002 00000003" // program 100000, version, proc
                                 "00000000 00000000"          // credentials AUTH_NONE, empty
                                 "00000000 00000000"          // verifier AUTH_NONE, empty
                                 "000607af 00000001 00000006 00000000"; // mapping, port 0
// create_link (procedure 10) of the core channel: client id 2, no lock, lock time-out 0,
// device "gpib0,2" (7 bytes and one of padding).
const char* const kCreateLinkCall = "00000007 00000000 00000002 000607af 00000001 0000000a"
                                    "00000000 00000000 00000000 00000000"
                                    "00000002 00000000 00000000 00000007 67706962 302c3200";
// An accepted, successful reply to transaction 9 carrying device_read's results: no error,
// reason END (4), the 12 bytes "VOUT 2.000\r\n".
const char* const kDeviceReadReply = "00000009 00000001 00000000" // xid, REPLY, MSG_ACCEPTED
                                     "00000000 00000000"          // verifier AUTH_NONE, empty
                                     "00000000"                   // SUCCESS
                                     "00000000 00000004 0000000c 564f5554 20322e30 30300d0a";

} // namespace

TEST(RpcMessages, CallsAreEncodedByteForByteAsTheStandardsLayThemOut) {
    XdrWriter mapping;
    mapping.u32(kCoreProgram).u32(kCoreVersion).u32(kTcpProtocol).u32(0);
    EXPECT_EQ(shown(recordMarked(callMessage(0x12345678, kPortmapperProgram, kPortmapperVersion,
                                             kGetPort, mapping.bytes()))),
              shown(bytes(kGetPortCall)));

    XdrWriter link;
    link.i32(2).boolean(false).u32(0).opaque("gpib0,2");
    EXPECT_EQ(shown(callMessage(7, kCoreProgram, kCoreVersion, kCreateLink, link.bytes())),
              shown(bytes(kCreateLinkCall)));

    XdrWriter read;
    read.i32(kNoError).u32(kReasonEnd).opaque("VOUT 2.000\r\n");
    EXPECT_EQ(shown(replyMessage(9, 0, read.bytes())), shown(bytes(kDeviceReadReply)));
}

TEST(RpcMessages, MessagesAsTheStandardsLayThemOutAreParsed) {
    RecordReader stream;
    stream.feed(bytes(kGetPortCall));
    const std::optional<std::string> record = stream.next();
    ASSERT_TRUE(record.has_value());
    const std::optional<Call> getPort = parseCall(*record);
    ASSERT_TRUE(getPort.has_value());
    EXPECT_EQ(getPort->xid, 0x12345678u);
    EXPECT_EQ(getPort->program, 100000u);
    EXPECT_EQ(getPort->version, 2u);
    EXPECT_EQ(getPort->procedure, 3u);
    EXPECT_EQ(shown(getPort->arguments), shown(bytes("000607af 00000001 00000006 00000000")));

    const std::optional<Call> createLink = parseCall(bytes(kCreateLinkCall));
    ASSERT_TRUE(createLink.has_value());
    EXPECT_EQ(createLink->xid, 7u);
    EXPECT_EQ(createLink->program, 0x0607AFu);
    EXPECT_EQ(createLink->version, 1u);
    EXPECT_EQ(createLink->procedure, 10u);
    XdrReader linkArguments(createLink->arguments);
    EXPECT_EQ(linkArguments.i32(), 2);
    EXPECT_FALSE(linkArguments.boolean());
    EXPECT_EQ(linkArguments.u32(), 0u);
    EXPECT_EQ(linkArguments.opaque(), "gpib0,2");
    EXPECT_TRUE(linkArguments.ok() && linkArguments.atEnd());

    const Reply read = parseReply(bytes(kDeviceReadReply));
    EXPECT_EQ(read.xid, 9u);
    EXPECT_EQ(read.status, Reply::Status::Success);
    XdrReader results(read.results);
    EXPECT_EQ(results.i32(), 0);
    EXPECT_EQ(results.u32(), 4u);
    EXPECT_EQ(results.opaque(), "VOUT 2.000\r\n");
    EXPECT_TRUE(results.ok() && results.atEnd());
}

TEST(RpcMessages, RepliesThatAreNoSuccessAreToldApart) {
    const std::pair<const char*, Reply::Status> cases[] = {
        // MSG_ACCEPTED with PROG_UNAVAIL, PROG_MISMATCH (lowest and highest version
        // following), PROC_UNAVAIL, GARBAGE_ARGS, SYSTEM_ERR.
        {"00000005 00000001 00000000 00000000 00000000 00000001",
         Reply::Status::ProgramUnavailable},
        {"00000005 00000001 00000000 00000000 00000000 00000002 00000001 00000001",
         Reply::Status::ProgramMismatch},
        {"00000005 00000001 00000000 00000000 00000000 00000003",
         Reply::Status::ProcedureUnavailable},
        {"00000005 00000001 00000000 00000000 00000000 00000004", Reply::Status::GarbageArguments},
        {"00000005 00000001 00000000 00000000 00000000 00000005", Reply::Status::SystemError},
        // MSG_DENIED: RPC_MISMATCH with versions 2 to 2; AUTH_ERROR with AUTH_TOOWEAK.
        {"00000005 00000001 00000001 00000000 00000002 00000002", Reply::Status::Denied},
        {"00000005 00000001 00000001 00000001 00000005", Reply::Status::Denied},
        // A call where a reply belongs, and a reply cut short before its status.
        {"00000005 00000000 00000002", Reply::Status::Malformed},
        {"00000005 00000001 00000000 00000000 00000000", Reply::Status::Malformed},
    };
    for (const auto& [hex, status] : cases) {
        const Reply reply = parseReply(bytes(hex));
        EXPECT_EQ(reply.status, status) << hex;
        EXPECT_EQ(reply.xid, 5u) << hex;
    }
    // The emulated gateway's answer to a procedure it does not serve.
    EXPECT_EQ(shown(replyMessage(5, 3)),
              shown(bytes("00000005 00000001 00000000 00000000 00000000 00000003")));
}
