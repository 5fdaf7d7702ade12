#include "globals/GlobalValues.h"
#include "tests/support/BusFixture.h"

#include <gtest/gtest.h>

// The whole instrument path on the simulated bus, as an operator's session would use it.
using EndToEnd = testing_support::BusFixture;

TEST_F(EndToEnd, ConnectSetAndReadBackInBothModes) {
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    EXPECT_EQ(supply.MaxVoltage(), 60.0);
    EXPECT_EQ(supply.MaxCurrent(), 10.0);

    EXPECT_EQ(supply.VSET("12"), 1.0);
    EXPECT_EQ(supply.ERR(), int16_t{0});
    EXPECT_EQ(supply.ISET("2"), 1.0);
    EXPECT_EQ(supply.ERR(), int16_t{0});
    EXPECT_EQ(supply.VOUT(), 12.0);
    EXPECT_EQ(supply.IOUT(), 1.2);
    EXPECT_EQ(GlobalValues::StatusBitText(supply.STS().value()), "CV REM ");

    supply.ISET("0.5");
    EXPECT_EQ(supply.VOUT(), 5.0);
    EXPECT_EQ(supply.IOUT(), 0.5);
    EXPECT_EQ(GlobalValues::StatusBitText(supply.STS().value()), "CC REM ");

    supply.VMAX(20);
    supply.VSET("25");
    EXPECT_EQ(GlobalValues::ErrorMessage(supply.ERR().value()), "6: Attemp to Exceed Soft Limits.");
    EXPECT_EQ(supply.VSET(), 12.0);
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(EndToEnd, ConnectAtAnEmptyAddressFailsAtTheClear) {
    EXPECT_EQ(supply().Connect(9), -1);
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text.rfind("Error clearing device.\r\n", 0), 0u);
}

TEST_F(EndToEnd, LocOfAModelWithoutItReadsMinusOne) {
    bus = std::make_shared<simulator::SimulatedBus>(
        2, simulator::SimulatedSupply::Model{60, 10, 10, false});
    gpib::installBackend(bus);
    ASSERT_EQ(supply().Connect(2), 1);
    EXPECT_EQ(supply().LOC(), int16_t{-1});
    EXPECT_EQ(prompt->asked.size(), 1u); // the read that timed out was reported
}
