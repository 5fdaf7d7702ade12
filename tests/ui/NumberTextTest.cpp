/*
 * Checks the parsing and display of numbers in the interface, and that a shown number parses back
 * to the same text, both in the default locale and in a German one.
 */
#include "ui/NumberText.h"

#include <QLocale>

#include <gtest/gtest.h>

// Only a single plain decimal number counts. Grouping commas, hex, inf, nan, a value too large for
// a double (1e400) and an inner space all give no value.
TEST(NumericTest, AcceptsPlainNumbersOnly) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12.5", 12.5},
        {" 12.50 ", 12.5},
        {"-1", -1.0},
        {"+3", 3.0},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"0", 0.0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"1,000", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"12 5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ui::numericValue(QString::fromLatin1(text)), expected) << text;
    }
}

TEST(ShownNumber, ShortestFormThatTheNumericTestTakesBack) {
    EXPECT_EQ(ui::shownNumber(12.0), "12");
    EXPECT_EQ(ui::shownNumber(12.5), "12.5");
    EXPECT_EQ(ui::shownNumber(0.5), "0.5");
    // A third is shown with 15 significant digits.
    EXPECT_EQ(ui::shownNumber(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(ui::shownNumber(std::nullopt), "");
    // Each value is shown, parsed back and shown again, and the two texts must match, so display
    // and parsing agree for small, large and inexact values.
    for (const double value : {12.0, -0.5, 1e-5, 1e20, 123456789012345.0, 1.0 / 3.0}) {
        const QString shown = ui::shownNumber(value);
        const std::optional<double> back = ui::numericValue(shown);
        ASSERT_TRUE(back.has_value()) << shown.toStdString();
        EXPECT_EQ(ui::shownNumber(*back), shown);
    }
}

TEST(ShownNumber, FollowsTheOperatorsLocale) {
    // The default locale is captured before the change and restored at the end so later tests see
    // it unchanged.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ui::shownNumber(1234.5), "1234,5"); // no grouping
    EXPECT_EQ(ui::numericValue("12,5"), 12.5);
    EXPECT_EQ(ui::numericValue("12.5"), 12.5); // the plain form is always understood
    QLocale::setDefault(before);
}
