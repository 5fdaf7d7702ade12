/*
 * Checks two GlobalValues text helpers against fixed tables. StatusBitText names the set bits of a
 * 16-bit status word, lowest bit first, and ErrorMessage maps an instrument error code to its
 * text.
 */
#include "globals/GlobalValues.h"

#include <gtest/gtest.h>

TEST(StatusBitText, NamesTheSetBitsLowestFirst) {
    struct Case {
        int16_t word;
        std::string expected;
    };
    // Bits 13 to 15 name nothing, so 0xE000 and -32768 (bit 15 alone) give empty text. -1 sets
    // every bit and names bits 0 to 12. Bit 2 gives a single space.
    const Case cases[] = {
        {0, ""},
        {4, " "},
        {3, "CV CC "},
        {9, "CV OV "},
        {static_cast<int16_t>(0xE000), ""}, // only bits 13 to 15
        {-32768, ""},
        {-1, "CV CC  OV OTP SD FOLD ERR PON REM ACF OPF SNSP "},
        {0x1C00, "ACF OPF SNSP "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GlobalValues::StatusBitText(c.word), c.expected) << c.word;
    }
}

TEST(ErrorMessage, GivesTheInstrumentsTextOrUnknowError) {
    // Codes outside the table, including gaps like 1 and 11, 13 and above, and negatives, all give
    // the same fallback text.
    const std::pair<int16_t, const char*> cases[] = {
        {0, "0: No Errors."},
        {4, "4: Syntax Error."},
        {5, "5: Number Out of Range."},
        {6, "6: Attemp to Exceed Soft Limits."},
        {7, "7: Improper Soft Limit."},
        {8, "8: Data Reqested without a Query Being Sent."},
        {9, "9: OVP Set Below Output."},
        {10, "10: Slave Processor Not Responding."},
        {12, "12: Illegal Calibration."},
        {1, "Unknow Error."},
        {11, "Unknow Error."},
        {13, "Unknow Error."},
        {-1, "Unknow Error."},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(GlobalValues::ErrorMessage(code), text) << code;
    }
}
