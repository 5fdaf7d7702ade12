/*
 * Checks how a bus choice is kept in the user settings and read back at the next start. Also
 * checks how installBus picks between a command-line option, the kept choice and the usual driver
 * libraries. The fixture points QSettings at a temporary folder and clears it before and after
 * each test, so kept values do not pass between tests or into the user's own settings. The
 * installed simulated supply is then reached through the fixture's supply(), and a failure to
 * reach the bus shows in the fixture's prompt.
 */
#include "bus/KeptChoice.h"
#include "app/BusSetup.h"
#include "simulator/SimulatedBus.h"
#include "tests/support/OperatorFixture.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using gpib::transport::SerialAddress;
using gpib::transport::TcpAddress;

namespace {

// The kept settings in a test-only place, emptied before and after.
class KeptChoiceTest : public testing_support::OperatorFixture {
protected:
    void SetUp() override {
        OperatorFixture::SetUp();
        // A place of this test's own: tests run side by side.
        QStandardPaths::setTestModeEnabled(true);
        // Sends user-scope native settings into the temporary folder. This has to happen before
        // any QSettings below is built.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        QSettings().clear();
    }
    void TearDown() override {
        QSettings().clear();
        OperatorFixture::TearDown();
    }
    // Defaults only, no option chosen, so installBus falls back to what is kept.
    static CommandLine noOptions() { return CommandLine{}; }
    // Removed with the fixture, and the kept settings go with it.
    QTemporaryDir settingsFolder;
};

} // namespace

TEST_F(KeptChoiceTest, EveryKindOfBusComesBackAsItWasKept) {
    // One of each bus kind, with and without optional parts: a serial path holding '@', an IPv6
    // host, several simulated addresses and both control-system forms.
    const bus::BusChoice choices[] = {
        bus::DriverLibrary{},
        bus::DriverLibrary{"/opt/gpib/lib/libgpib.so.0"},
        bus::Controller{SerialAddress{"/dev/serial/by-id/usb-AR@488-if00", 9600}},
        bus::Controller{SerialAddress{"COM7", 115200}},
        bus::Controller{TcpAddress{"bench-gpib.lab", 1234}},
        bus::Controller{TcpAddress{"fe80::1", 5000}},
        bus::Controller{gpib::transport::Vxi11Address{"gateway.lab", 111, "gpib0"}},
        bus::SimulatedSupply{0},
        bus::SimulatedSupply{30},
        bus::SimulatedSupply{2, {5, 7}},
        bus::ControlSystem{"lab-db", 10000, ""},
        bus::ControlSystem{"127.0.0.1", 10001, "lab/supply/2"},
    };
    for (const bus::BusChoice& choice : choices) {
        SCOPED_TRACE(bus::describe(choice));
        QSettings settings;
        bus::keepChoice(settings, choice);
        QSettings again; // as the next start reads it
        // readKeptChoice reports a malformed value here. It stays empty when the value reads back.
        std::string malformed;
        EXPECT_EQ(bus::readKeptChoice(again, malformed), choice);
        EXPECT_TRUE(malformed.empty());
    }
}

TEST_F(KeptChoiceTest, AHandEditedValueIsNoChoice) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> values;
        const char* why;
    };
    // Each case writes raw keys as a hand edit would, paired with a fragment of the complaint it
    // must cause.
    const Case cases[] = {
        {{{"bus/kind", "gpib-over-usb"}}, "the kept bus kind 'gpib-over-usb' is unknown"},
        {{{"bus/kind", "simulated"}, {"bus/address", "31"}}, "address is not 0 to 30"},
        {{{"bus/kind", "simulated"}, {"bus/address", "two"}}, "address is not 0 to 30"},
        {{{"bus/kind", "tcp"}, {"bus/host", "bench"}, {"bus/port", "http"}}, "is not a number"},
        {{{"bus/kind", "tcp"}, {"bus/host", "bad host"}, {"bus/port", "1234"}}, "not a host name"},
        {{{"bus/kind", "serial"}, {"bus/device", ""}, {"bus/baud", "9600"}}, "device is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QSettings settings;
        // Clears the previous case's keys, since the settings outlast each QSettings object.
        settings.clear();
        for (const auto& [key, value] : c.values) {
            settings.setValue(QString::fromLatin1(key), QString::fromLatin1(value));
        }
        std::string malformed;
        EXPECT_FALSE(bus::readKeptChoice(settings, malformed).has_value());
        EXPECT_NE(malformed.find(c.why), std::string::npos) << malformed;
    }
    // Nothing kept at all gives no choice.
    QSettings empty;
    empty.clear();
    std::string malformed;
    EXPECT_FALSE(bus::readKeptChoice(empty, malformed).has_value());
    EXPECT_TRUE(malformed.empty()); // nothing kept is no fault
}

TEST_F(KeptChoiceTest, AnOptionWinsForTheRunAndLeavesTheKeptChoiceAlone) {
    {
        // Scoped, so the QSettings destructor writes the kept value out before installBus reads
        // the settings.
        QSettings settings;
        bus::keepChoice(settings, bus::SimulatedSupply{5});
    }
    CommandLine simulate3 = noOptions();
    simulate3.simulate = true;
    simulate3.simulatedAddress = 3;
    // The option wins for this run.
    EXPECT_EQ(installBus(simulate3).choice, bus::BusChoice(bus::SimulatedSupply{3}));
    {
        QSettings settings;
        std::string malformed;
        // The kept choice is still address 5 after a run with another option.
        EXPECT_EQ(bus::readKeptChoice(settings, malformed),
                  bus::BusChoice(bus::SimulatedSupply{5}));
    }
    // Without an option, the kept one.
    const bus::InstalledBus& installed = installBus(noOptions());
    EXPECT_EQ(installed.choice, bus::BusChoice(bus::SimulatedSupply{5}));
    ASSERT_NE(installed.simulated, nullptr);
    EXPECT_EQ(installed.simulated->supplyAddress(), 5);
    // Connect answers 1 where a simulated supply listens.
    EXPECT_EQ(supply().Connect(5), 1);
}

TEST_F(KeptChoiceTest, SeveralSimulatedSuppliesAnswerEachAtItsAddress) {
    CommandLine several = noOptions();
    several.simulate = true;
    several.simulatedAddress = 2;
    several.moreSimulatedAddresses = {5, 7};
    const bus::InstalledBus& installed = installBus(several);
    // The in-use line lists every address in order, main address first.
    EXPECT_EQ(installed.inUse, "In use: simulated power supplies at addresses 2, 5, 7");
    ASSERT_NE(installed.simulated, nullptr);
    EXPECT_EQ(installed.simulated->supplyAddresses(), (std::vector<int>{2, 5, 7}));
    // Independent: a setting at one leaves the others as they were.
    GpibKelvane five;
    GpibKelvane seven;
    ASSERT_EQ(five.Connect(5), 1);
    ASSERT_EQ(seven.Connect(7), 1);
    five.VSET(4.5);
    EXPECT_EQ(five.VSET(), 4.5);
    EXPECT_EQ(seven.VSET(), 0.0);
    EXPECT_EQ(supply().Connect(3), -1); // nobody listens between them
    // Repeats, empty items, an address of 31, an empty list and another separator are each
    // refused.
    for (const char* text : {"2,5,5", "2,,5", "2,31", "", "2;5"}) {
        EXPECT_FALSE(bus::parseAddressList(text).has_value()) << text;
    }
    // Blanks around items are allowed, and the first address stays the main one.
    EXPECT_EQ(bus::parseAddressList(" 7, 2 ,5"), bus::SimulatedSupply(7, {2, 5}));
}

TEST_F(KeptChoiceTest, AKeptLibraryThatIsGoneFailsAsItsOptionDoesNeverFallingBack) {
    QTemporaryDir folder;
    // A path inside a fresh folder where no file was ever made, so the library cannot be loaded.
    const std::string gone = folder.filePath("libgpib.so.0").toStdString();
    {
        QSettings settings;
        bus::keepChoice(settings, bus::DriverLibrary{gone});
    }
    // stderr is captured to check that the tried path is reported.
    testing::internal::CaptureStderr();
    const bus::InstalledBus& installed = installBus(noOptions());
    const std::string said = testing::internal::GetCapturedStderr();
    // The kept library stays the choice even though it cannot be loaded, and the usual libraries
    // are not tried.
    EXPECT_EQ(installed.choice, bus::BusChoice(bus::DriverLibrary{gone}));
    EXPECT_EQ(installed.inUse, "In use: GPIB driver library " + gone + " (cannot be loaded)");
    EXPECT_NE(said.find("tried " + gone), std::string::npos) << said;
    EXPECT_EQ(supply().Connect(2), -1);
    ASSERT_FALSE(prompt->asked.empty());
    // Connecting then fails with the panel's GPIB report text, CR-LF line ends and all.
    EXPECT_EQ(prompt->asked[0].text,
              "Error opening device.\r\nibsta = &H8000 < ERR>\r\niberr = ENEB <No GPIB board>"
              "\r\nibcnt = 0x0");
}

TEST_F(KeptChoiceTest, AMalformedKeptValueIsSaidOnceAndTheUsualLibrariesAreUsed) {
    {
        QSettings settings;
        settings.setValue(QStringLiteral("bus/kind"), QStringLiteral("carrier-pigeon"));
    }
    testing::internal::CaptureStderr();
    const bus::InstalledBus& installed = installBus(noOptions());
    const std::string said = testing::internal::GetCapturedStderr();
    // An unknown kind is dropped and the default DriverLibrary, with no path, is used.
    EXPECT_EQ(installed.choice, bus::BusChoice(bus::DriverLibrary{}));
    // rfind from position 0 checks that the message stands at the very start of stderr.
    EXPECT_EQ(said.rfind("orvandel: the kept bus kind 'carrier-pigeon' is unknown; the kept bus "
                         "choice is ignored",
                         0),
              0u)
        << said;
}
