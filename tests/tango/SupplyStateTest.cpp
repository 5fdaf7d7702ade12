#include "tango/SupplyState.h"

#include <gtest/gtest.h>

using tango_server::stateOf;
using tango_server::SupplyLook;
using tango_server::SupplyState;
using tango_server::Unreachable;

TEST(SupplyState, FollowsTheConnectionThenTheFaultsThenTheOutput) {
    struct Case {
        bool connecting;
        std::optional<Unreachable> unreachable;
        SupplyLook look;
        SupplyState state;
        std::string status;
    };
    const Unreachable failure{"driver failure", "Driver failure in ibwrt: ..."};
    const Case cases[] = {
        {true, std::nullopt, {}, SupplyState::Init, "Connecting to the supply."},
        {false, failure, {1, 0}, SupplyState::Fault, failure.text},
        {false, std::nullopt, {1, 0}, SupplyState::On, "The output is on."},
        {false, std::nullopt, {0, 0}, SupplyState::Off, "The output is off."},
        {false, std::nullopt, {1, 8}, SupplyState::Alarm, "Fault register: OV"},
        {false, std::nullopt, {0, 8 | 64}, SupplyState::Alarm, "Fault register: OV FOLD"},
        // bits above the 13 named ones are no fault
        {false,
         std::nullopt,
         {1, static_cast<int16_t>(0x4000)},
         SupplyState::On,
         "The output is on."},
        {false,
         std::nullopt,
         {std::nullopt, 0},
         SupplyState::Fault,
         "The supply gave no usable reply to \"OUT?\"."},
        {false,
         std::nullopt,
         {1, std::nullopt},
         SupplyState::Fault,
         "The supply gave no usable reply to \"FAULT?\"."},
        {false,
         std::nullopt,
         {2, 0},
         SupplyState::Fault,
         "The supply gave no usable reply to \"OUT?\"."},
    };
    for (const Case& c : cases) {
        const auto got = stateOf(c.connecting, c.unreachable, c.look);
        EXPECT_EQ(got.state, c.state) << c.status;
        EXPECT_EQ(got.status, c.status);
    }
}

TEST(SupplyState, ADriverFailureReadsAsThePanelsReport) {
    const instrument::DriverFailure failure{"ibwrt", "Error Sending Command to Power Supply.",
                                            static_cast<int16_t>(0x8000 | 0x100), 2, 0};
    const Unreachable text = tango_server::driverFailureText(failure);
    EXPECT_EQ(text.reason, "driver failure");
    EXPECT_EQ(text.text, "Driver failure in ibwrt: Error Sending Command to Power Supply.\n"
                         "ibsta = &H8100 < ERR CMPL>\n"
                         "iberr = ENOL <No Listener>\n"
                         "ibcnt = 0x0");
}
