/*
 * Checks parseAdapterAddress, which turns a text into either an AdapterAddress or an
 * AdapterAddressError, and describe, which writes an address back as text. Accepted texts must
 * describe with their defaults filled in, and that description must parse again to the same text.
 * Rejected texts must give a reason containing the expected phrase.
 */
#include "instrument/gpib/transport/AdapterAddress.h"

#include <gtest/gtest.h>

using namespace gpib::transport;

TEST(AdapterAddress, AcceptedFormsWithTheirDefaults) {
    // The defaults shown are TCP port 1234, serial 115200 baud, and VXI-11 port 111 with interface
    // gpib0. IPv6 hosts stay in brackets.
    const std::pair<const char*, const char*> cases[] = {
        {"tcp://bench-gpib", "tcp://bench-gpib:1234"},
        {"tcp://192.0.2.10:5025", "tcp://192.0.2.10:5025"},
        {"tcp://[::1]", "tcp://[::1]:1234"},
        {"tcp://[fe80::1]:99", "tcp://[fe80::1]:99"},
        {"serial:/dev/ttyUSB0", "serial:/dev/ttyUSB0@115200"},
        {"serial:/dev/ttyACM0@9600", "serial:/dev/ttyACM0@9600"},
        {"serial:COM3", "serial:COM3@115200"},
        {"tcp://gpib_box-2.lab.example", "tcp://gpib_box-2.lab.example:1234"},
        {"tcp://[::ffff:192.0.2.1]", "tcp://[::ffff:192.0.2.1]:1234"},
        {"vxi11://gateway.lab", "vxi11://gateway.lab:111/gpib0"},
        {"vxi11://192.0.2.20:1111/hpib7", "vxi11://192.0.2.20:1111/hpib7"},
        {"vxi11://[::1]/inst0", "vxi11://[::1]:111/inst0"},
        {"serial:/dev/serial/by-id/usb-AR@488-if00@9600",
         "serial:/dev/serial/by-id/usb-AR@488-if00@9600"}, // split at the last '@' only
    };
    // ASSERT stops the test at the first text that fails to parse, before std::get could throw.
    for (const auto& [text, expected] : cases) {
        const auto parsed = parseAdapterAddress(text);
        ASSERT_TRUE(std::holds_alternative<AdapterAddress>(parsed)) << text;
        const std::string shown = describe(std::get<AdapterAddress>(parsed));
        EXPECT_EQ(shown, expected);
        // What messages show is accepted back as the same address.
        const auto again = parseAdapterAddress(shown);
        ASSERT_TRUE(std::holds_alternative<AdapterAddress>(again)) << shown;
        EXPECT_EQ(describe(std::get<AdapterAddress>(again)), shown);
    }
}

TEST(AdapterAddress, MalformedValuesSayWhatIsWrong) {
    // Each reason is matched as a substring. Control and non-ASCII bytes appear in a reason as
    // \xHH, for example a newline as \x0A and ä as \xC3\xA4. "serial:/dev/tty@USB0@fast" fails on
    // the baud 'fast' because the split is at the last '@'.
    const std::pair<const char*, const char*> cases[] = {
        {"", "none of tcp://, serial: and vxi11://"},
        {"192.0.2.10", "none of tcp://, serial: and vxi11://"},
        {"udp://host", "none of tcp://, serial: and vxi11://"},
        {"tcp://", "host name is missing"},
        {"tcp://:1234", "host name is missing"},
        {"tcp://host:", "port after ':' is missing"},
        {"tcp://host:0", "not a number from 1 to 65535"},
        {"tcp://host:65536", "not a number from 1 to 65535"},
        {"tcp://host:12ab", "not a number from 1 to 65535"},
        {"tcp://fe80::1", "IPv6 address must be written in brackets"},
        {"tcp://[::1", "no closing ']'"},
        {"tcp://host/path", "is not a host name"},
        {"tcp://]", "']' is not a host name"},
        {"tcp://[[]", "'[' is not an IPv6 address"},
        {"tcp://[]", "host name is missing"},
        {"tcp://[192.0.2.1]", "is not an IPv6 address"},
        {"tcp://[::1%eth0]", "is not an IPv6 address"},
        {"tcp://[fe80::1::2]", "is not an IPv6 address"},
        {"tcp://ho\x7Fst", "'ho\\x7Fst' is not a host name"},
        {"tcp://bench\ngpib", "'bench\\x0Agpib' is not a host name"},
        {"tcp://b\xC3\xA4nk", "is not a host name"},
        {"tcp://user@host", "is not a host name"},
        {"tcp://host:12\n34", "the port '12\\x0A34' is not"},
        {"tcp://[::1]:1\x1B[2J", "the port '1\\x1B[2J' is not"},
        {"serial:", "serial device is missing"},
        {"serial:@9600", "serial device is missing"},
        {"serial:/dev/ttyUSB0@", "baud rate '' is not"},
        {"serial:/dev/ttyUSB0@fast", "baud rate 'fast' is not"},
        {"serial:/dev/ttyUSB0@-9600", "baud rate '-9600' is not"},
        {"serial:/dev/tty@USB0@fast", "baud rate 'fast' is not"},
        {"serial:/dev/ttyUSB0@96\r\n00", "baud rate '96\\x0D\\x0A00' is not"},
        {"serial:/dev/ttyUSB0@9600\xC3\xA4", "baud rate '9600\\xC3\\xA4' is not"},
        {"vxi11://", "host name is missing"},
        {"vxi11:///gpib0", "host name is missing"},
        {"vxi11://gw:0/gpib0", "not a number from 1 to 65535"},
        {"vxi11://gw/", "the interface name '' is not a name such as gpib0"},
        {"vxi11://gw/gpib0,5", "the interface name 'gpib0,5' is not"},
        {"vxi11://gw/gpib 0", "the interface name 'gpib 0' is not"},
        {"vxi11://gw x/gpib0", "is not a host name"},
        {"vxi11://[::1/gpib0", "no closing ']'"},
        {"vxi11://gw:11\x1B]0;x\x07/gpib0", "the port '11\\x1B]0;x\\x07' is not"},
    };
    // Stops at the first text that parses without error, then checks the reason, which is printed
    // when it does not match.
    for (const auto& [text, reason] : cases) {
        const auto parsed = parseAdapterAddress(text);
        ASSERT_TRUE(std::holds_alternative<AdapterAddressError>(parsed)) << text;
        EXPECT_NE(std::get<AdapterAddressError>(parsed).reason.find(reason), std::string::npos)
            << text << ": " << std::get<AdapterAddressError>(parsed).reason;
    }
}
