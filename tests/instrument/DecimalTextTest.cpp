/*
 * Tests the decimal text written into commands and the parsing of decimal replies. valueText keeps
 * a leading blank where a minus sign would go, writes plain digits without an exponent, and gives
 * no value for text that is no number or lies outside the target range. readDecimal reads a number
 * surrounded by blanks and line ends.
 */
#include "instrument/DecimalText.h"
#include "instrument/Argument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ValueText, ReservesTheSignPositionAndWritesPlainDecimal) {
    struct Case {
        Argument argument;
        std::string expected;
    };
    // Text arguments and doubles keep 15 significant digits and floats 7: 1/3 gives fifteen 3s and
    // 1.23456789F rounds to 1.234568. Minus zero is written as " 0", and zeros after the last
    // significant digit are dropped.
    const Case cases[] = {
        {"12.50", " 12.5"},
        {"-1", "-1"},
        {"  20  ", " 20"},
        {"+3", " 3"},
        {"1e3", " 1000"},
        {"0.000001", " 0.000001"}, // no exponent, "0" before the point
        {"-0.25", "-0.25"},
        {"0", " 0"},
        {"-0", " 0"},
        {"123456789012345678", " 123456789012346000"}, // 15 significant digits, no exponent
        {"0.1234567890123456", " 0.123456789012346"},
        {2.5F, " 2.5"},
        {0.1F, " 0.1"}, // the float nearest 0.1 has 7 significant digits
        {1.23456789F, " 1.234568"},
        {9.9999999F, " 10"},
        {1e20F, " 100000000000000000000"},
        {0.1, " 0.1"},
        {1.0 / 3.0, " 0.333333333333333"},
        {137, " 137"},
        {0, " 0"},
        {-32768, "-32768"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.argument.valueText(Argument::Range::Float64), c.expected) << c.expected;
    }
}

// Comma decimals, hex, inf, nan, exponents that overflow such as 1e400, and partial forms such as
// "1e" or "." are all refused; the Int16 range admits 32767 but not 32768, 40000 or -1e6F.
TEST(ValueText, RefusesWhatIsNoNumberOrBeyondTheMembersRange) {
    const Argument notNumbers[] = {"",    "abc", "1,5",   "0x10",
                                   "inf", "nan", "1e400", "--1",
                                   "1 2", "1e",  ".",     std::numeric_limits<double>::infinity()};
    for (const Argument& argument : notNumbers) {
        EXPECT_FALSE(argument.valueText(Argument::Range::Float64).has_value());
    }
    EXPECT_FALSE(Argument("32768").valueText(Argument::Range::Int16).has_value());
    EXPECT_FALSE(Argument(40000).valueText(Argument::Range::Int16).has_value());
    EXPECT_FALSE(Argument(-1e6F).valueText(Argument::Range::Int16).has_value());
    EXPECT_EQ(Argument("32767").valueText(Argument::Range::Int16), " 32767");
}

TEST(ValueText, TheLargestValuesAreWrittenSoThatTheyReadBack) {
    // Rounded to the type's digits they would exceed the largest value; cut instead.
    const double largest = std::numeric_limits<double>::max();
    const float largestFloat = std::numeric_limits<float>::max();
    const struct {
        std::optional<std::string> text;
        std::string leading;
        std::size_t length;
    } cases[] = {
        {instrument::valueText(largest, instrument::kDoubleDigits), " 179769313486231000", 310},
        {instrument::valueText(-largest, instrument::kDoubleDigits), "-179769313486231000", 310},
        {instrument::valueText(largestFloat), " 3402823000", 40},
        {instrument::valueText(-largestFloat), "-3402823000", 40},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.text.has_value());
        EXPECT_EQ(c.text->substr(0, c.leading.size()), c.leading);
        EXPECT_EQ(c.text->size(), c.length);
        // The text read back must be a finite number within the double range.
        const auto back = instrument::readDecimal(*c.text);
        ASSERT_TRUE(back.has_value()) << *c.text;
        EXPECT_LE(std::abs(*back), largest);
    }
    // Below the top nothing changes: 1.5e308 keeps its rounding.
    EXPECT_EQ(instrument::valueText(1.5e308, instrument::kDoubleDigits)->substr(0, 4), " 150");
    EXPECT_EQ(instrument::valueText(9.999999e37F)->substr(0, 8), " 9999999");
}

// Blanks, tabs, CR and LF around the number are skipped, a blank inside it makes the text refused,
// and a point with digits on only one side is accepted.
TEST(ReadDecimal, IgnoresBlanksAndLineEndsAroundTheNumber) {
    EXPECT_EQ(instrument::readDecimal(" 12.500\r"), 12.5);
    EXPECT_EQ(instrument::readDecimal("\t-3E2\r\n"), -300.0);
    EXPECT_EQ(instrument::readDecimal(".5"), 0.5);
    EXPECT_EQ(instrument::readDecimal("5."), 5.0);
    EXPECT_FALSE(instrument::readDecimal("1 .5").has_value());
}
