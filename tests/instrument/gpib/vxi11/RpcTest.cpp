#include "instrument/gpib/vxi11/Rpc.h"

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
