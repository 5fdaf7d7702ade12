#include "bus/ControlSystem.h"

#include <gtest/gtest.h>

using bus::ControlSystem;
using bus::ControlSystemError;

TEST(ControlSystem, TheAcceptedFormsAndWhatTheyName) {
    const struct {
        const char* text;
        ControlSystem expected;
        // Written back, the default port is spelled out, an IPv6 host gets its brackets again, and
        // a device address keeps #dbase=no.
        const char* written; // as the program writes it back
    } cases[] = {
        {"tango://lab-db", {"lab-db", 10000, ""}, "tango://lab-db:10000"},
        {"tango://lab-db:20000", {"lab-db", 20000, ""}, "tango://lab-db:20000"},
        {"tango://[::1]:10001", {"::1", 10001, ""}, "tango://[::1]:10001"},
        {"tango://127.0.0.1:10001/lab/supply/2#dbase=no",
         {"127.0.0.1", 10001, "lab/supply/2"},
         "tango://127.0.0.1:10001/lab/supply/2#dbase=no"},
        {"tango://[::1]:10001/Lab/Supply-A/2.b#dbase=no",
         {"::1", 10001, "Lab/Supply-A/2.b"},
         "tango://[::1]:10001/Lab/Supply-A/2.b#dbase=no"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        const auto parsed = bus::parseControlSystem(test.text);
        // On failure the parser's own reason is printed.
        ASSERT_TRUE(std::holds_alternative<ControlSystem>(parsed))
            << std::get<ControlSystemError>(parsed).reason;
        EXPECT_EQ(std::get<ControlSystem>(parsed), test.expected);
        EXPECT_EQ(bus::controlSystemText(std::get<ControlSystem>(parsed)), test.written);
    }
}

// A device path needs both an explicit port and #dbase=no, #dbase=no needs a device, and a device
// needs exactly three non-empty parts.
TEST(ControlSystem, AMalformedAddressSaysWhatIsWrong) {
    const struct {
        const char* text;
        const char* reasonHas;
    } cases[] = {
        {"tango://", "host name is missing"},
        {"tango://:10000", "host name is missing"},
        {"tango://lab-db:0", "not a number from 1 to 65535"},
        {"tango://lab-db:port", "not a number from 1 to 65535"},
        {"tango://lab db", "not a host name"},
        {"tango://lab-db:10000/lab/supply/2", "needs #dbase=no"},
        {"tango://lab-db/lab/supply/2#dbase=no", "needs its port"},
        {"tango://lab-db:10000#dbase=no", "needs the device's name"},
        {"tango://lab-db:10000/lab/supply#dbase=no", "DOMAIN/FAMILY/MEMBER"},
        {"tango://lab-db:10000/lab/supply/2/3#dbase=no", "DOMAIN/FAMILY/MEMBER"},
        {"tango://lab-db:10000/lab//2#dbase=no", "DOMAIN/FAMILY/MEMBER"},
        {"tango://lab-db:10000/lab/supply/2#dbase=yes", "only #dbase=no"},
        {"tcp://lab-db:10000", "tango://"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        const auto parsed = bus::parseControlSystem(test.text);
        ASSERT_TRUE(std::holds_alternative<ControlSystemError>(parsed));
        // The reason only has to contain the fragment, so the rest of the wording can change.
        EXPECT_NE(std::get<ControlSystemError>(parsed).reason.find(test.reasonHas),
                  std::string::npos)
            << std::get<ControlSystemError>(parsed).reason;
    }
}

// A database found this way always has an empty device. A missing port takes 10000, and a port
// that is not a number gives nothing.
TEST(ControlSystem, TheDatabaseTangoHostNames) {
    EXPECT_EQ(bus::databaseFromTangoHost("lab-db:10000"), (ControlSystem{"lab-db", 10000, ""}));
    EXPECT_EQ(bus::databaseFromTangoHost("lab-db"), (ControlSystem{"lab-db", 10000, ""}));
    // Of several databases, the first.
    EXPECT_EQ(bus::databaseFromTangoHost("db1:10000,db2:10000"), (ControlSystem{"db1", 10000, ""}));
    EXPECT_EQ(bus::databaseFromTangoHost(""), std::nullopt);
    EXPECT_EQ(bus::databaseFromTangoHost("db1:none"), std::nullopt);
}

TEST(ControlSystem, ADeviceNameInTheAddressBoxAndWhatTheClientLibraryIsGiven) {
    // Exactly three non-empty slash-separated parts with no blanks. Mixed case, '_' and '-' are
    // accepted.
    for (const char* name : {"lab/supply/2", "LAB/Supply_A/2-b", "a/b/c"}) {
        EXPECT_TRUE(bus::isDeviceName(name)) << name;
    }
    for (const char* name :
         {"", "2", "lab/supply", "lab/supply/", "/supply/2", "lab/supply/2/x", "lab/sup ply/2",
          "tango://h:1/lab/supply/2", "lab/supply/2#dbase=no"}) {
        EXPECT_FALSE(bus::isDeviceName(name)) << name;
    }
    // Through a database the full name carries the database's host and port and no suffix.
    EXPECT_EQ(bus::fullDeviceName({"lab-db", 10000, ""}, "lab/supply/5"),
              "tango://lab-db:10000/lab/supply/5");
    // Without a database every device of the server is named with its host and port.
    EXPECT_EQ(bus::fullDeviceName({"127.0.0.1", 10001, "lab/supply/2"}, "lab/supply/5"),
              "tango://127.0.0.1:10001/lab/supply/5#dbase=no");
}
