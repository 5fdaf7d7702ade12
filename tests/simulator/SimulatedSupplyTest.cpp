#include "simulator/SimulatedSupply.h"

#include <gtest/gtest.h>

#include <vector>

using simulator::SimulatedSupply;

namespace {

// Sends each command, then the query, and returns the whole reply.
std::string after(SimulatedSupply& supply, const std::vector<std::string>& commands,
                  const std::string& query) {
    for (const std::string& command : commands) {
        supply.receive(command);
    }
    supply.receive(query);
    return supply.takeReply(100);
}

} // namespace

TEST(SimulatedSupply, AnswersEveryQueryWithTheEchoedMnemonic) {
    struct Case {
        std::vector<std::string> commands;
        std::string query;
        std::string reply;
    };
    const Case cases[] = {
        {{}, "ID?", "ID SIMULATED 60V 10A\r\n"},
        {{}, "VMAX?", "VMAX 60.000\r\n"},
        {{}, "IMAX?", "IMAX 10.000\r\n"},
        {{}, "OVSET?", "OVSET 66.000\r\n"},
        {{"VSET  12.5"}, "VSET?", "VSET 12.500\r\n"},
        {{"ISET  2"}, "ISET?", "ISET 2.000\r\n"},
        // 10 ohm load: 12 V with 2 A allowed is constant voltage at 1.2 A ...
        {{"VSET  12", "ISET  2"}, "VOUT? ", "VOUT 12.000\r\n"},
        {{"VSET  12", "ISET  2"}, "IOUT? ", "IOUT 1.200\r\n"},
        {{"VSET  12", "ISET  2"}, "STS?", "STS 513\r\n"}, // CV and REM
        // ... and 30 V with 1 A allowed is constant current at 10 V.
        {{"VSET  30", "ISET  1"}, "VOUT? ", "VOUT 10.000\r\n"},
        {{"VSET  30", "ISET  1"}, "IOUT? ", "IOUT 1.000\r\n"},
        {{"VSET  30", "ISET  1"}, "STS?", "STS 514\r\n"}, // CC and REM
        {{"OUT  0", "VSET  5", "ISET  1"}, "VOUT? ", "VOUT 0.000\r\n"},
        {{"AUXA  1", "HOLD  1", "SRQ  1"}, "AUXA?", "AUXA 1\r\n"},
        {{"FOLD  2"}, "FOLD?", "FOLD 2\r\n"},
        {{"DLY  2.5"}, "DLY?", "DLY 2.500\r\n"},
        {{}, "UNMASK?", "UNMASK 7419\r\n"},
        {{"MASK  8"}, "UNMASK?", "UNMASK 7411\r\n"},
        {{"MASK  0", "MASK  1032", "UNMASK  8"}, "UNMASK?", "UNMASK 6395\r\n"},
        {{"LOC  1"}, "LOC?", "LOC 1\r\n"},
        // errors, each read once and then cleared
        {{}, "ERR? ", "ERR 0\r\n"},
        {{"VSET  70"}, "ERR? ", "ERR 5\r\n"},
        {{"VSET -1"}, "ERR? ", "ERR 5\r\n"},
        {{"VMAX  20", "VSET  25"}, "ERR? ", "ERR 6\r\n"},
        {{"VSET  25", "VMAX  20"}, "ERR? ", "ERR 7\r\n"},
        {{"VSET  25", "ISET  5", "OVSET  20"}, "ERR? ", "ERR 9\r\n"},
        {{"BOGUS  1"}, "ERR? ", "ERR 4\r\n"},
        {{"VSET  abc"}, "ERR? ", "ERR 4\r\n"},
        {{"FOLD  3"}, "ERR? ", "ERR 5\r\n"},
        {{"OUT  0.5"}, "ERR? ", "ERR 5\r\n"},
        {{"VSET  70", "ERR? "}, "ERR? ", "ERR 0\r\n"},
        // a setting above the OVP level trips it: output off, OV in status and fault
        {{"OVSET  10", "ISET  5", "VSET  12"}, "STS?", "STS 520\r\n"},
        {{"OVSET  10", "ISET  5", "VSET  12"}, "FAULT?", "FAULT 8\r\n"},
        {{"OVSET  10", "ISET  5", "VSET  12", "MASK  8"}, "FAULT?", "FAULT 0\r\n"},
        {{"OVSET  10", "ISET  5", "VSET  12", "VSET  5"}, "VOUT? ", "VOUT 0.000\r\n"},
        {{"OVSET  10", "ISET  5", "VSET  12", "VSET  5", "RST"}, "VOUT? ", "VOUT 5.000\r\n"},
        // foldback in CC turns the output off when it enters CC
        {{"FOLD  2", "VSET  30", "ISET  1"}, "STS?", "STS 576\r\n"},
        // HOLD keeps new settings until a trigger
        {{"HOLD  1", "VSET  5"}, "VSET?", "VSET 0.000\r\n"},
        {{"HOLD  1", "VSET  5", "TRG"}, "VSET?", "VSET 5.000\r\n"},
        // a held value obeys the soft limits in force when the trigger applies it
        {{"HOLD  1", "VSET  5", "VMAX  1", "TRG"}, "VSET?", "VSET 0.000\r\n"},
        {{"HOLD  1", "VSET  5", "VMAX  1", "TRG"}, "ERR? ", "ERR 6\r\n"},
        {{"HOLD  1", "ISET  5", "IMAX  1", "TRG"}, "ISET?", "ISET 0.000\r\n"},
        {{"HOLD  1", "ISET  5", "IMAX  1", "TRG"}, "ERR? ", "ERR 6\r\n"},
        {{"HOLD  1", "VSET  5", "ISET  5", "IMAX  1", "TRG"}, "VSET?", "VSET 5.000\r\n"},
        // non-finite numbers are a syntax error and change nothing
        {{"OVSET nan"}, "ERR? ", "ERR 4\r\n"},
        {{"OVSET nan"}, "OVSET?", "OVSET 66.000\r\n"},
        {{"VMAX nan"}, "VMAX?", "VMAX 60.000\r\n"},
        {{"VMAX inf"}, "ERR? ", "ERR 4\r\n"},
        {{"VSET -nan"}, "ERR? ", "ERR 4\r\n"},
        {{"ISET  infinity"}, "ISET?", "ISET 0.000\r\n"},
        // CLR brings back the power-on state
        {{"VSET  5", "AUXA  1", "CLR"}, "AUXA?", "AUXA 0\r\n"},
        {{"ISET  2", "VSET  12"}, "ASTS?", "ASTS 769\r\n"}, // PON seen since power-on
        {{"VSET  12", "ISET  2"}, "ASTS?", "ASTS 771\r\n"}, // CC on the way to CV
    };
    for (const Case& c : cases) {
        SimulatedSupply supply;
        EXPECT_EQ(after(supply, c.commands, c.query), c.reply) << c.query;
    }
}

TEST(SimulatedSupply, ReadingAccumulatedStatusClearsWhatHasGone) {
    SimulatedSupply supply;
    EXPECT_EQ(after(supply, {"ISET  2", "VSET  12"}, "ASTS?"), "ASTS 769\r\n");
    EXPECT_EQ(after(supply, {}, "ASTS?"), "ASTS 513\r\n");
}

TEST(SimulatedSupply, ModelWithoutLocalLockoutLeavesLocUnanswered) {
    SimulatedSupply supply(SimulatedSupply::Model{60, 10, 10, false});
    supply.receive("LOC?");
    EXPECT_FALSE(supply.hasReply());
    supply.replyNothing(); // the read that follows
    EXPECT_EQ(after(supply, {}, "ERR? "), "ERR 8\r\n");
}

TEST(SimulatedSupply, LoadDecidesTheCrossover) {
    SimulatedSupply supply;
    supply.receive("VSET  20");
    supply.receive("ISET  1");
    supply.setLoad(100);
    EXPECT_EQ(supply.outputVoltage(), 20.0);
    EXPECT_EQ(supply.outputCurrent(), 0.2);
    supply.setLoad(5);
    EXPECT_EQ(supply.outputVoltage(), 5.0);
    EXPECT_EQ(supply.outputCurrent(), 1.0);
}
