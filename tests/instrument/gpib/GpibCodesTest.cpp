/*
 * Checks how the gpib timeout codes turn into milliseconds, at both ends of the table and beyond
 * them.
 */
#include "instrument/gpib/GpibCodes.h"

#include <gtest/gtest.h>

using gpib::timeoutMilliseconds;

TEST(GpibCodes, TimeOutCodesInMilliseconds) {
    EXPECT_EQ(timeoutMilliseconds(0), 0);
    EXPECT_EQ(timeoutMilliseconds(1), 1); // 10 us: the shortest a controller can wait
    EXPECT_EQ(timeoutMilliseconds(10), 300);
    EXPECT_EQ(timeoutMilliseconds(13), 10'000);
    EXPECT_EQ(timeoutMilliseconds(17), 1'000'000);
    // A code past the table's last entry, 17, gives 0, as code 0 does.
    EXPECT_EQ(timeoutMilliseconds(18), 0);
}
