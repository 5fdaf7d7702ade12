/*
 * Checks how stateOf turns a connection situation, an optional reason the supply cannot be
 * reached, and one polled reading of the supply's registers and output into a state and a status
 * line. It also checks how a driver failure becomes the text the panel reports. Each table case
 * runs through one call with limits of 60 V and 10 A. The order of the cases shows the precedence:
 * connecting, then unreachable, then tripped protections, then other reported faults, then the
 * output and the limits.
 */
#include "tango/SupplyState.h"

#include <gtest/gtest.h>

using tango_server::stateOf;
using tango_server::SupplyLook;
using tango_server::SupplyState;
using tango_server::Unreachable;

TEST(SupplyState, FollowsTheConnectionThenTripsThenReportedFaultsThenTheOutput) {
    struct Case {
        bool connecting;
        std::optional<Unreachable> unreachable;
        SupplyLook look;
        SupplyState state;
        std::string status;
    };
    const Unreachable failure{"driver failure", "Driver failure in ibwrt: ..."};
    // Bit masks within the status register. For example, kRemote | kOV is 512 + 8 = 520, and
    // kRemote | kCV is 513.
    constexpr int16_t kRemote = 1 << 9, kCV = 1 << 0, kOV = 1 << 3, kFOLD = 1 << 6;
    constexpr int16_t kOTP = 1 << 4, kERR = 1 << 7;
    // A driver failure gives Unknown even while the reading shows the output on, but a
    // configuration problem gives Fault. An OV bit in the status register trips whether or not the
    // fault register also has it, and a trip outranks an output that is off. ERR in the fault
    // register gives only Alarm, bit 0x4000 is ignored, and an output reply of 2 counts as
    // unusable, the same as no reply.
    const Case cases[] = {
        {true, std::nullopt, {}, SupplyState::Init, "Connecting to the supply."},
        {false, failure, {1, 0, kRemote}, SupplyState::Unknown, failure.text},
        {false,
         Unreachable{"configuration", "Address takes a whole number from 0 to 30"},
         {},
         SupplyState::Fault,
         "Address takes a whole number from 0 to 30"},
        {false, std::nullopt, {1, 0, kRemote | kCV}, SupplyState::On, "The output is on."},
        // beyond a soft limit: ALARM, the limit being the alarm level
        {false,
         std::nullopt,
         {1, 0, kCV, 60.5, 1},
         SupplyState::Alarm,
         "The output is on; the output voltage 60.5 V is beyond the limit 60 V."},
        {false,
         std::nullopt,
         {1, 0, kCV, 60, 10.25},
         SupplyState::Alarm,
         "The output is on; the output current 10.25 A is beyond the limit 10 A."},
        {false, std::nullopt, {1, 0, kCV, 60, 10}, SupplyState::On, "The output is on."},
        {false, std::nullopt, {0, 0, kRemote}, SupplyState::Off, "The output is off."},
        // a protection that tripped stops the output, reported or masked
        {false,
         std::nullopt,
         {1, 8, kRemote | kOV},
         SupplyState::Fault,
         "Tripped: OV; the output is stopped (Clear or Reset)."},
        {false,
         std::nullopt,
         {1, 0, kRemote | kOV},
         SupplyState::Fault,
         "Tripped: OV; the output is stopped (Clear or Reset)."},
        {false,
         std::nullopt,
         {0, 0, kOTP | kFOLD},
         SupplyState::Fault,
         "Tripped: OTP FOLD; the output is stopped (Clear or Reset)."},
        // a reported condition that stops nothing
        {false,
         std::nullopt,
         {1, kERR, kRemote | kCV | kERR},
         SupplyState::Alarm,
         "Fault register: ERR"},
        // bits above the 13 named ones are no fault
        {false,
         std::nullopt,
         {1, static_cast<int16_t>(0x4000), kCV},
         SupplyState::On,
         "The output is on."},
        {false,
         std::nullopt,
         {std::nullopt, 0, kCV},
         SupplyState::Fault,
         "The supply gave no usable reply to \"OUT?\"."},
        {false,
         std::nullopt,
         {1, std::nullopt, kCV},
         SupplyState::Fault,
         "The supply gave no usable reply to \"FAULT?\"."},
        {false,
         std::nullopt,
         {1, 0, std::nullopt},
         SupplyState::Fault,
         "The supply gave no usable reply to \"STS?\"."},
        {false,
         std::nullopt,
         {2, 0, kCV},
         SupplyState::Fault,
         "The supply gave no usable reply to \"OUT?\"."},
    };
    for (const Case& c : cases) {
        // With limits of 60 V and 10 A, 60.5 V or 10.25 A reads as Alarm, while exactly 60 V and
        // 10 A stay On, so only a value above the limit counts.
        const auto got = stateOf(c.connecting, c.unreachable, c.look, {60.0, 10.0});
        // The expected status is streamed in so a failed state check names its case.
        EXPECT_EQ(got.state, c.state) << c.status;
        EXPECT_EQ(got.status, c.status);
    }
}

TEST(SupplyState, ADriverFailureReadsAsThePanelsReport) {
    // The expected text shows each field rendered: 0x8000 | 0x100 = 0x8100 prints as &H8100 with
    // its bits named, 2 prints as ENOL <No Listener>, and the final 0 prints as ibcnt = 0x0.
    const instrument::DriverFailure failure{"ibwrt", "Error Sending Command to Power Supply.",
                                            static_cast<int16_t>(0x8000 | 0x100), 2, 0};
    const Unreachable text = tango_server::driverFailureText(failure);
    EXPECT_EQ(text.reason, "driver failure");
    EXPECT_EQ(text.text, "Driver failure in ibwrt: Error Sending Command to Power Supply.\n"
                         "ibsta = &H8100 < ERR CMPL>\n"
                         "iberr = ENOL <No Listener>\n"
                         "ibcnt = 0x0");
}
