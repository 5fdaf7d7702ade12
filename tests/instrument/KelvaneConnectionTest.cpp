/*
 * Tests the connection life of a GpibKelvane on the simulated bus. Connect opens with ibdev,
 * clears with ibclr and reads the voltage and current limits, and the destructor clears the device
 * and takes it off-line. Each failing driver call shows a report prompt with the driver's status,
 * Cancel ends the program, and a failed clear takes the device off-line before Connect returns -1.
 * Queries write the command without a terminator and read at most 30 bytes, keeping the text after
 * the header up to the first carriage return. The supply is held in an optional so that a test can
 * destroy it at a chosen point and watch the clean-up calls.
 */
#include "instrument/GpibKelvane.h"
#include "instrument/gpib/GpibCodes.h"
#include "tests/support/BusFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

using simulator::DriverCall;
using testing_support::ProgramEnded;

namespace {

// Keeps only the kind of each call, so call orders compare as plain vectors.
std::vector<DriverCall> callsOf(const std::vector<simulator::TranscriptEntry>& transcript) {
    std::vector<DriverCall> calls;
    for (const auto& entry : transcript) {
        calls.push_back(entry.call);
    }
    return calls;
}

constexpr DriverCall kDev = DriverCall::Ibdev, kClr = DriverCall::Ibclr, kOnl = DriverCall::Ibonl,
                     kWrt = DriverCall::Ibwrt, kRd = DriverCall::Ibrd;

} // namespace

class KelvaneConnection : public testing_support::BusFixture {
protected:
    // The supply is destroyed first, so its clean-up driver calls come before the base tear-down
    // and not after it.
    void TearDown() override {
        supply.reset();
        BusFixture::TearDown();
    }
    // Constructed in place for each test; reset() runs the destructor and its clean-up calls.
    std::optional<GpibKelvane> supply{std::in_place};
};

TEST_F(KelvaneConnection, StartsWithoutDriverCallsAndZeroLimits) {
    // Construction alone makes no driver call, and the limits read 0 until Connect reads them.
    EXPECT_EQ(supply->MaxVoltage(), 0.0);
    EXPECT_EQ(supply->MaxCurrent(), 0.0);
    EXPECT_TRUE(bus->transcript().empty());
}

TEST_F(KelvaneConnection, ConnectOpensClearsAndReadsTheLimits) {
    // The simulated supply is given distinct limits, so the values read back can only come from
    // Connect's two queries.
    bus->supply().receive("VMAX 42.5");
    bus->supply().receive("IMAX 3.25");

    EXPECT_EQ(supply->Connect(2), 1);

    EXPECT_EQ(callsOf(bus->transcript()),
              (std::vector<DriverCall>{kDev, kClr, kWrt, kRd, kWrt, kRd}));
    // The ibdev arguments: board 0, the pad given to Connect, sad 0, tmo 13, eot 1 and eos 0.
    EXPECT_EQ(bus->transcript()[0].arguments, (std::vector<int>{0, 2, 0, 13, 1, 0}));
    EXPECT_EQ(bus->writes(), (std::vector<std::string>{"VMAX?", "IMAX?"}));
    EXPECT_EQ(supply->MaxVoltage(), 42.5);
    EXPECT_EQ(supply->MaxCurrent(), 3.25);
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(KelvaneConnection, FailedOpenReportsOnceAndStopsThere) {
    // Pad 31 makes ibdev fail with EARG, so nothing after ibdev is called and Connect returns -1.
    EXPECT_EQ(supply->Connect(31), -1);

    EXPECT_EQ(callsOf(bus->transcript()), (std::vector<DriverCall>{kDev}));
    EXPECT_EQ(prompt->texts(),
              (std::vector<std::string>{"Error opening device.\r\nibsta = &H8000 < ERR>"
                                        "\r\niberr = EARG <Invalid argument>\r\nibcnt = 0x0"}));
    // The report offers Retry and Cancel, with Retry as the default and no icon.
    EXPECT_EQ(prompt->asked[0].buttons, orvandel::PromptButtons::RetryCancel);
    EXPECT_EQ(prompt->asked[0].defaultAnswer, orvandel::PromptAnswer::Retry);
    EXPECT_EQ(prompt->asked[0].icon, orvandel::PromptIcon::None);

    // The handle went back to 0: the clean-up clears and takes off-line descriptor 0.
    bus->clearTranscript();
    prompt->asked.clear();
    supply.reset();
    // With the descriptor at 0 the clean-up still makes both calls, with ibonl given 0 to take the
    // device off-line; each call fails and brings its own prompt.
    ASSERT_EQ(callsOf(bus->transcript()), (std::vector<DriverCall>{kClr, kOnl}));
    EXPECT_EQ(bus->transcript()[0].ud, 0);
    EXPECT_EQ(bus->transcript()[1].ud, 0);
    EXPECT_EQ(bus->transcript()[1].arguments, std::vector<int>{0});
    ASSERT_EQ(prompt->asked.size(), 2u);
    // rfind(text, 0) checks only that each report begins with its title.
    EXPECT_EQ(prompt->asked[0].text.rfind("Error clearing device.\r\n", 0), 0u);
    EXPECT_EQ(prompt->asked[1].text.rfind("Error putting device off-line.\r\n", 0), 0u);
}

TEST_F(KelvaneConnection, FailedClearTakesTheDeviceOffLineAndKeepsItsHandle) {
    // ibdev succeeds but ibclr finds no listener; Connect then calls ibonl on the same descriptor
    // and returns -1 without reading the limits.
    EXPECT_EQ(supply->Connect(5), -1); // nobody listens at 5

    EXPECT_EQ(callsOf(bus->transcript()), (std::vector<DriverCall>{kDev, kClr, kOnl}));
    const int descriptor = bus->transcript()[0].ud;
    EXPECT_EQ(bus->transcript()[2].ud, descriptor);
    // The off-line call succeeded, so only the failed clear is reported.
    EXPECT_EQ(prompt->texts(),
              (std::vector<std::string>{"Error clearing device.\r\nibsta = &H8100 < ERR CMPL>"
                                        "\r\niberr = ENOL <No Listener>\r\nibcnt = 0x0"}));
    EXPECT_EQ(supply->MaxVoltage(), 0.0);

    // The clean-up repeats both calls on the same descriptor, now invalid.
    bus->clearTranscript();
    supply.reset();
    EXPECT_EQ(callsOf(bus->transcript()), (std::vector<DriverCall>{kClr, kOnl}));
    EXPECT_EQ(bus->transcript()[0].ud, descriptor);
    EXPECT_EQ(bus->transcript()[1].ud, descriptor);
}

TEST_F(KelvaneConnection, FailedClearAndFailedOffLineShowTwoReports) {
    // Both the clear and the off-line call that follows it are made to fail, each with its own
    // error code.
    bus->failNext(DriverCall::Ibclr, gpib::kERR, gpib::kEBUS);
    bus->failNext(DriverCall::Ibonl, gpib::kERR, gpib::kEDVR);
    EXPECT_EQ(supply->Connect(2), -1);
    ASSERT_EQ(prompt->asked.size(), 2u);
    // The reports come in call order, the clear first.
    EXPECT_EQ(prompt->asked[0].text, "Error clearing device.\r\nibsta = &H8000 < ERR>"
                                     "\r\niberr = EBUS <Command error>\r\nibcnt = 0x0");
    EXPECT_EQ(prompt->asked[1].text, "Error putting device off-line.\r\nibsta = &H8000 < ERR>"
                                     "\r\niberr = EDVR <DOS Error>\r\nibcnt = 0x0");
}

TEST_F(KelvaneConnection, CleanUpClearsThenTakesTheOpenDeviceOffLine) {
    // After a good Connect the clean-up makes the same two calls on the descriptor ibdev returned,
    // and neither is reported.
    ASSERT_EQ(supply->Connect(2), 1);
    const int descriptor = bus->transcript()[0].ud;
    bus->clearTranscript();
    supply.reset();
    EXPECT_EQ(callsOf(bus->transcript()), (std::vector<DriverCall>{kClr, kOnl}));
    EXPECT_EQ(bus->transcript()[1].ud, descriptor);
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(KelvaneConnection, ASecondConnectOpensANewDescriptorAndLeavesTheOldOneOpen) {
    ASSERT_EQ(supply->Connect(2), 1);
    // The second Connect runs the same six calls again; calls[6] is its ibdev, which returns a new
    // descriptor, and no ibonl is made for the first one.
    ASSERT_EQ(supply->Connect(2), 1);
    const auto calls = bus->transcript();
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [](const auto& e) { return e.call == kOnl; }), 0);
    EXPECT_NE(calls[0].ud, calls[6].ud);
}

class KelvaneExchange : public KelvaneConnection {
protected:
    // Each exchange test starts connected, with Connect's six calls removed from the transcript.
    void SetUp() override {
        KelvaneConnection::SetUp();
        ASSERT_EQ(supply->Connect(2), 1);
        bus->clearTranscript();
    }
};

TEST_F(KelvaneExchange, WritesExactlyTheCommandWithoutTerminator) {
    EXPECT_EQ(supply->CLR(), 1);
    // One ibwrt with count 3: the command bytes only, with no CR or LF added.
    ASSERT_EQ(bus->transcript().size(), 1u);
    EXPECT_EQ(bus->transcript()[0].bytes, "CLR");
    EXPECT_EQ(bus->transcript()[0].count, 3);
}

TEST_F(KelvaneExchange, QueryKeepsWhatFollowsTheHeaderUpToTheFirstCarriageReturn) {
    struct Case {
        std::string reply;
        std::string expected;
    };
    const std::string longReply = "ID " + std::string(27, 'x') + "\r\n"; // CR is byte 31
    const std::string fullReply = "ID " + std::string(26, 'x') + "\r\n"; // CR is byte 30
    // The header dropped is one character shorter than the query written, so "ID?" drops 2 bytes.
    // With 27 x's, the 30 bytes read end before the CR and the text is empty; with 26 x's the CR
    // is the 30th byte and is kept.
    const Case cases[] = {
        {"ID ABC\r\n", " ABC\r"},
        {"ID\r\n", "\r"},   // exactly the header and a carriage return
        {"ID ABC\n", ""},   // no carriage return
        {"I\rABC\r\n", ""}, // the first carriage return lies within the header
        {"\r\n", ""},
        {"ID A\rB\r\n", " A\r"}, // cut after the first one
        {longReply, ""},         // only 30 bytes are read
        {fullReply, " " + std::string(26, 'x') + "\r"},
    };
    for (const Case& c : cases) {
        bus->answerNextQuery(c.reply);
        EXPECT_EQ(supply->ID(), c.expected) << c.reply;
    }
    EXPECT_TRUE(prompt->asked.empty());
    // One read of 30 bytes per query.
    for (const auto& entry : bus->transcript()) {
        // The bytes of each entry, reads included, stay within the 30 that a read asks for.
        EXPECT_LE(entry.bytes.size(), 30u);
    }
}

TEST_F(KelvaneExchange, SixCharacterQueryDropsAFiveCharacterHeader) {
    bus->answerNextQuery("VOUT 12.500\r\n"); // carriage return at position 12
    // The 5-character "VOUT " header is dropped from the reply to the 6-character query, which
    // leaves 12.500 to convert.
    EXPECT_EQ(supply->VOUT(), 12.5);
    EXPECT_EQ(bus->writes(), std::vector<std::string>{"VOUT? "});
}

TEST_F(KelvaneExchange, FailedWriteInAQueryReportsOnceAndReadsNothing) {
    // The write fails with ERR and ENOL; the query returns empty text, reports once and makes no
    // ibrd.
    bus->failNext(DriverCall::Ibwrt, gpib::kERR | gpib::kCMPL, gpib::kENOL);
    EXPECT_EQ(supply->ID(), "");
    EXPECT_EQ(callsOf(bus->transcript()), (std::vector<DriverCall>{kWrt}));
    EXPECT_EQ(prompt->texts(), (std::vector<std::string>{
                                   "Error Sending Command to Power Supply.\r\nibsta = &H8100 "
                                   "< ERR CMPL>\r\niberr = ENOL <No Listener>\r\nibcnt = 0x0"}));
}

TEST_F(KelvaneExchange, ReadFailuresAreReportedAndGiveEmptyText) {
    // With no answer the read times out: ibsta &HC100 has ERR and TIMO set, and iberr is EABO.
    bus->leaveNextQueryUnanswered();
    EXPECT_EQ(supply->ID(), "");
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text,
              "Error reading from the power supply.\r\nibsta = &HC100 "
              "< ERR TIMO CMPL>\r\niberr = EABO <Op. aborted>\r\nibcnt = 0x0");

    // A read status of 0 is a failure too, though ERR is clear.
    bus->failNext(DriverCall::Ibrd, 0, 0);
    // With ERR clear, the report writes the code 0 as " 0" instead of naming it.
    EXPECT_EQ(supply->ID(), "");
    ASSERT_EQ(prompt->asked.size(), 2u);
    EXPECT_EQ(
        prompt->asked[1].text,
        "Error reading from the power supply.\r\nibsta = &H0 <>\r\niberr =  0\r\nibcnt = 0x0");
}

TEST_F(KelvaneExchange, SetReturnsMinusOneWhenTheWriteFails) {
    // The two failed writes give two prompts, and the third call, left to succeed, returns 1
    // without a prompt.
    bus->failNext(DriverCall::Ibwrt, gpib::kERR, gpib::kENOL);
    EXPECT_EQ(supply->VSET("12.50"), -1.0);
    bus->failNext(DriverCall::Ibwrt, gpib::kERR, gpib::kENOL);
    EXPECT_EQ(supply->OUT(1), -1);
    EXPECT_EQ(supply->VSET("12.50"), 1.0);
    EXPECT_EQ(prompt->asked.size(), 2u);
}

TEST_F(KelvaneExchange, CancelEndsTheProgramWithNoFurtherDriverCall) {
    bus->failNext(DriverCall::Ibwrt, gpib::kERR, gpib::kENOL);
    // The scripted Cancel answers the report of the failed write.
    prompt->answers = {orvandel::PromptAnswer::Cancel};
    try {
        supply->ID();
        ADD_FAILURE() << "Cancel did not end the program";
    } catch (const ProgramEnded& ended) {
        EXPECT_NE(ended.exitStatus, 0); // a launcher or script can tell
    }
    // Only the failed write reached the driver; no read followed it.
    EXPECT_EQ(callsOf(bus->transcript()), (std::vector<DriverCall>{kWrt}));
}

using KelvaneCleanUpDeathTest = KelvaneConnection;

TEST_F(KelvaneCleanUpDeathTest, CancelDuringCleanUpEndsAtOnceWithoutTheOffLineRequest) {
    // The threadsafe style runs the death test in a newly started process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            orvandel::setProgramEndHandler([this](int status) {
                std::fprintf(stderr, "calls=%zu\n", bus->transcript().size());
                std::fflush(stderr);
                std::_Exit(status + 2);
            });
            prompt->answers = {orvandel::PromptAnswer::Cancel};
            supply.reset(); // clear of descriptor 0 fails and the operator cancels
        },
        ::testing::ExitedWithCode(3), "calls=1"); // status 1
}
