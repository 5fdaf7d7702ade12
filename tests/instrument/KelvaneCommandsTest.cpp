/*
 * Tests the text each Kelvane member writes to the simulated supply and how the replies become
 * values. Set forms write the command, a blank and the value text, whose own leading blank for the
 * sign gives two blanks before a positive value; bare queries end in "?". Arguments that fail to
 * convert send nothing. Query replies are cut to their text and converted, with whole-number
 * replies rounded half to even and checked against the 16-bit range. The fixture connects the
 * supply before each test, so tests clear the transcript where only later calls matter.
 */
#include "instrument/GpibKelvane.h"
#include "instrument/gpib/GpibCodes.h"
#include "tests/support/BusFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using simulator::DriverCall;

class KelvaneCommands : public testing_support::BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        connectSupply();
    }
};

TEST_F(KelvaneCommands, EachMemberWritesItsOwnText) {
    struct Case {
        std::function<void(Kelvane&)> call;
        std::string written;
    };
    // A negative value leaves one blank because its minus sign takes the reserved position; VOUT?,
    // IOUT? and ERR? end with a trailing blank while the other queries do not, and Mask writes
    // MASK.
    const Case cases[] = {
        {[](Kelvane& k) { k.VSET("12.50"); }, "VSET  12.5"},
        {[](Kelvane& k) { k.VSET("-1"); }, "VSET -1"},
        {[](Kelvane& k) { k.VSET(); }, "VSET?"},
        {[](Kelvane& k) { k.ISET(0.5); }, "ISET  0.5"},
        {[](Kelvane& k) { k.ISET(); }, "ISET?"},
        {[](Kelvane& k) { k.VOUT(); }, "VOUT? "},
        {[](Kelvane& k) { k.IOUT(); }, "IOUT? "},
        {[](Kelvane& k) { k.VMAX("  20  "); }, "VMAX  20"},
        {[](Kelvane& k) { k.VMAX(); }, "VMAX?"},
        {[](Kelvane& k) { k.IMAX("7"); }, "IMAX  7"},
        {[](Kelvane& k) { k.IMAX(); }, "IMAX?"},
        {[](Kelvane& k) { k.OVSET("63.25"); }, "OVSET  63.25"},
        {[](Kelvane& k) { k.OVSET(); }, "OVSET?"},
        {[](Kelvane& k) { k.CLR(); }, "CLR"},
        {[](Kelvane& k) { k.RST(); }, "RST"},
        {[](Kelvane& k) { k.LOC(1); }, "LOC  1"},
        {[](Kelvane& k) { k.LOC(); }, "LOC?"},
        {[](Kelvane& k) { k.OUT(1); }, "OUT  1"},
        {[](Kelvane& k) { k.OUT(); }, "OUT?"},
        {[](Kelvane& k) { k.STS(); }, "STS?"},
        {[](Kelvane& k) { k.ASTS(); }, "ASTS?"},
        {[](Kelvane& k) { k.FAULT(); }, "FAULT?"},
        {[](Kelvane& k) { k.AUXA(1); }, "AUXA  1"},
        {[](Kelvane& k) { k.AUXA(); }, "AUXA?"},
        {[](Kelvane& k) { k.AUXB(0); }, "AUXB  0"},
        {[](Kelvane& k) { k.AUXB(); }, "AUXB?"},
        {[](Kelvane& k) { k.FOLD(0); }, "FOLD  0"},
        {[](Kelvane& k) { k.FOLD(); }, "FOLD?"},
        {[](Kelvane& k) { k.HOLD(1); }, "HOLD  1"},
        {[](Kelvane& k) { k.HOLD(); }, "HOLD?"},
        {[](Kelvane& k) { k.UNMASK(8); }, "UNMASK  8"},
        {[](Kelvane& k) { k.UNMASK(); }, "UNMASK?"},
        {[](Kelvane& k) { k.Mask(137); }, "MASK  137"},
        {[](Kelvane& k) { k.Mask(0); }, "MASK  0"},
        {[](Kelvane& k) { k.SRQ(0); }, "SRQ  0"},
        {[](Kelvane& k) { k.SRQ(); }, "SRQ?"},
        {[](Kelvane& k) { k.TRG(); }, "TRG"},
        {[](Kelvane& k) { k.DLY(2.5F); }, "DLY  2.5"},
        {[](Kelvane& k) { k.DLY(1.23456789F); }, "DLY  1.234568"},
        {[](Kelvane& k) { k.DLY(); }, "DLY?"},
        {[](Kelvane& k) { k.ERR(); }, "ERR? "},
        {[](Kelvane& k) { k.ID(); }, "ID?"},
    };
    for (const Case& c : cases) {
        // Cleared each time so that front() is the write made by this case's member and not by an
        // earlier one.
        bus->clearTranscript();
        c.call(supply());
        ASSERT_FALSE(bus->writes().empty()) << c.written;
        EXPECT_EQ(bus->writes().front(), c.written);
    }
}

TEST_F(KelvaneCommands, ArgumentsThatAreNoNumberOrOutOfRangeSendNothing) {
    // A number that cannot be written makes the set form return -1 before any driver call, and no
    // operator prompt follows.
    EXPECT_EQ(supply().VSET("abc"), -1.0);
    EXPECT_EQ(supply().VSET(""), -1.0);
    EXPECT_EQ(supply().VSET("1e999"), -1.0);
    EXPECT_EQ(supply().VSET(std::nan("")), -1.0);
    // 40000 and 70000 lie outside the 16-bit range these members accept.
    EXPECT_EQ(supply().OUT("40000"), -1);
    EXPECT_EQ(supply().AUXA(70000), -1);
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(KelvaneCommands, SetFormsReturnOneWhenWrittenAndBareCommandsToo) {
    EXPECT_EQ(supply().VSET("5"), 1.0);
    EXPECT_EQ(supply().FOLD(2), 1);
    EXPECT_EQ(supply().Mask(8), 1);
    EXPECT_EQ(supply().CLR(), 1);
    // Each bare command returns 1 after a good write; failNext makes the next write fail with ERR
    // and ENOL, and the same call then returns -1.
    for (const auto& fail : {&Kelvane::RST, &Kelvane::TRG, &Kelvane::CLR}) {
        EXPECT_EQ((supply().*fail)(), 1);
        bus->failNext(DriverCall::Ibwrt, gpib::kERR, gpib::kENOL);
        EXPECT_EQ((supply().*fail)(), -1);
    }
}

TEST_F(KelvaneCommands, QueriesConvertTheReply) {
    // The reply's header is dropped and the rest up to the carriage return is converted; ID
    // returns that text as it is, carriage return included.
    bus->answerNextQuery("VOUT  12.000 \r\n");
    EXPECT_EQ(supply().VOUT(), 12.0);
    bus->answerNextQuery("STS 9\r\n");
    EXPECT_EQ(supply().STS(), int16_t{9});
    bus->answerNextQuery("ERR -1\r\n");
    EXPECT_EQ(supply().ERR(), int16_t{-1});
    bus->answerNextQuery("ID SIM 1\r\n");
    EXPECT_EQ(supply().ID(), " SIM 1\r");
}

TEST_F(KelvaneCommands, WholeNumberRepliesRoundToTheNearestWithHalvesToEven) {
    // 2.5 goes to 2 and 3.5 to 4; 32767.5 rounds to 32768, outside the range, so there is no
    // value, while -32768.5 rounds to the even -32768 and is kept, and -32768.6 rounds to -32769
    // and is refused.
    const std::pair<const char*, std::optional<int16_t>> cases[] = {
        {"STS 2.4\r\n", 2},           {"STS 2.6\r\n", 3},         {"STS 2.5\r\n", 2},
        {"STS 3.5\r\n", 4},           {"STS -2.5\r\n", -2},       {"STS -2.6\r\n", -3},
        {"STS 32767\r\n", 32767},     {"STS 32767.4\r\n", 32767}, {"STS 32767.5\r\n", {}},
        {"STS -32768.5\r\n", -32768}, {"STS -32768.6\r\n", {}},
    };
    for (const auto& [reply, expected] : cases) {
        bus->answerNextQuery(reply);
        EXPECT_EQ(supply().STS(), expected) << reply;
    }
}

TEST_F(KelvaneCommands, QueriesWithoutAUsableReplyGiveNoValue) {
    // There is no value when the text after the header is empty (VOUT with no blank before the
    // CR), is not a decimal number, or has no carriage return at all, as in "VOUT 12\n".
    const std::string unusable[] = {"VOUT\r\n",     "VOUT abc\r\n",  "VOUT 1,5\r\n",
                                    "VOUT inf\r\n", "VOUT 0x10\r\n", "VOUT 12\n"};
    for (const std::string& reply : unusable) {
        bus->answerNextQuery(reply);
        EXPECT_FALSE(supply().VOUT().has_value()) << reply;
    }
    for (const char* reply : {"STS 32768\r\n", "STS -32769\r\n", "STS x\r\n"}) {
        bus->answerNextQuery(reply);
        EXPECT_FALSE(supply().STS().has_value()) << reply;
    }
    bus->answerNextQuery("STS -32768\r\n");
    EXPECT_EQ(supply().STS(), int16_t{-32768});
    // An unanswered query times out, and ERR then gives no value.
    bus->leaveNextQueryUnanswered();
    EXPECT_FALSE(supply().ERR().has_value());
}

TEST_F(KelvaneCommands, LocAsksForTheErrorOnlyWhenItsReplyIsEmpty) {
    struct Case {
        std::string locReply;
        std::string errorReply; // empty: no ERR exchange expected
        std::optional<int16_t> expected;
    };
    // An empty LOC reply makes LOC ask ERR? next: in these cases codes 12 and 8 give -1, while 4,
    // 0 and an unreadable code give 0. A reply that is not empty is converted directly, with no
    // ERR exchange.
    const Case cases[] = {
        {"\r\n", "ERR 12\r\n", -1},      {"\r\n", "ERR 8\r\n", -1}, {"\r\n", "ERR 4\r\n", 0},
        {"\r\n", "ERR 0\r\n", 0},        {"\r\n", "ERR ?\r\n", 0},  {"LOC 1\r\n", "", 1},
        {"LOC x\r\n", "", std::nullopt},
    };
    for (const Case& c : cases) {
        bus->clearTranscript();
        bus->answerNextQuery(c.locReply);
        if (!c.errorReply.empty()) {
            bus->answerNextQuery(c.errorReply);
        }
        EXPECT_EQ(supply().LOC(), c.expected) << c.errorReply;
        const std::vector<std::string> expectedWrites =
            c.errorReply.empty() ? std::vector<std::string>{"LOC?"}
                                 : std::vector<std::string>{"LOC?", "ERR? "};
        EXPECT_EQ(bus->writes(), expectedWrites);
    }
}
