#include "instrument/gpib/GpibCodes.h"
#include "tests/support/UiFixture.h"

#include <QMenu>

using simulator::DriverCall;

namespace {

using Writes = std::vector<std::string>;

} // namespace

class InterfaceTest : public testing_support::UiFixture {
protected:
    bool menuEnabled(const char* name) const {
        return find<QMenu>(name)->menuAction()->isEnabled();
    }
};

TEST_F(InterfaceTest, StartsDisconnectedWithNothingSent) {
    EXPECT_EQ(window->windowTitle(), "Orvandel");
    auto* address = find<QComboBox>("cboAddress");
    EXPECT_EQ(address->currentText(), "2");
    ASSERT_EQ(address->count(), 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(address->itemText(i), QString::number(i + 1));
    }
    for (const char* button : {"cmdID", "cmdRead", "cmdWrite"}) {
        EXPECT_FALSE(find<QPushButton>(button)->isEnabled()) << button;
    }
    for (const char* menu : {"mnuRegisters", "mnuUtility", "mnuProtection", "mnuMask"}) {
        EXPECT_FALSE(menuEnabled(menu)) << menu;
    }
    EXPECT_TRUE(menuEnabled("mnuFile"));
    EXPECT_TRUE(action("mnuAbout")->isEnabled());
    EXPECT_EQ(find<QPushButton>("cmdConnect")->text(), "&Connect");
    EXPECT_EQ(text("txtWrtVoltage"), "0");
    EXPECT_EQ(text("txtWrtCurrent"), "0");
    EXPECT_EQ(title(), "");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(window->focusWidget(), find<QPushButton>("cmdConnect"));

    // The keyboard walks the controls in their given order.
    const QStringList order = {"cmdConnect",    "txtRdVoltage", "txtID",     "cmdRead",
                               "txtRdCurrent",  "cmdID",        "cmdWrite",  "txtWrtVoltage",
                               "txtWrtCurrent", "cmdExit",      "cboAddress"};
    QStringList walked;
    QWidget* widget = find<QPushButton>("cmdConnect");
    while (walked.size() < order.size()) {
        if (order.contains(widget->objectName()) && !walked.contains(widget->objectName())) {
            walked << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(walked, order);
    EXPECT_FALSE(supplyExists());
    EXPECT_TRUE(bus->transcript().empty());
}

TEST_F(InterfaceTest, ConnectAndDisconnectSwitchTheWindowAndLeaveTheResultArea) {
    window->cmdWrite_Click(); // any earlier report
    type("txtWrtVoltage", "abc");
    window->cmdWrite_Click();
    ASSERT_EQ(title(), "Input Error");

    click("cmdConnect");
    EXPECT_TRUE(window->isConnected());
    EXPECT_EQ(find<QPushButton>("cmdConnect")->text(), "Disconnect");
    for (const char* button : {"cmdID", "cmdRead", "cmdWrite"}) {
        EXPECT_TRUE(find<QPushButton>(button)->isEnabled()) << button;
    }
    for (const char* menu : {"mnuRegisters", "mnuUtility", "mnuProtection", "mnuMask"}) {
        EXPECT_TRUE(menuEnabled(menu)) << menu;
    }
    EXPECT_EQ(title(), "Input Error");

    bus->clearTranscript();
    click("cmdConnect");
    EXPECT_FALSE(window->isConnected());
    EXPECT_EQ(find<QPushButton>("cmdConnect")->text(), "Conncect");
    EXPECT_FALSE(find<QPushButton>("cmdID")->isEnabled());
    EXPECT_FALSE(menuEnabled("mnuUtility"));
    EXPECT_FALSE(supplyExists());
    ASSERT_EQ(bus->transcript().size(), 2u); // clear, then off-line
    EXPECT_EQ(bus->transcript()[0].call, DriverCall::Ibclr);
    EXPECT_EQ(bus->transcript()[1].call, DriverCall::Ibonl);
    EXPECT_EQ(title(), "Input Error");

    click("cmdConnect"); // a fresh object connects again
    EXPECT_TRUE(window->isConnected());
}

TEST_F(InterfaceTest, FailedConnectChangesNothingAndTheNextPressReusesTheObject) {
    find<QComboBox>("cboAddress")->setEditText("5"); // nobody listens there
    click("cmdConnect");
    EXPECT_FALSE(window->isConnected());
    EXPECT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(find<QPushButton>("cmdConnect")->text(), "&Connect");
    EXPECT_FALSE(find<QPushButton>("cmdID")->isEnabled());
    EXPECT_EQ(title(), "");
    ASSERT_TRUE(supplyExists());
    const Kelvane* first = onSupply([](Kelvane& supply) { return &supply; });

    find<QComboBox>("cboAddress")->setEditText("2");
    click("cmdConnect");
    EXPECT_TRUE(window->isConnected());
    EXPECT_EQ(onSupply([](Kelvane& supply) { return &supply; }), first);
}

TEST_F(InterfaceTest, AddressThatIsNoWholeNumberIsRefusedBeforeTheBus) {
    for (const char* address : {"abc", "", "2.5", "70000"}) {
        find<QComboBox>("cboAddress")->setEditText(address);
        click("cmdConnect");
        EXPECT_EQ(title(), "Input Error") << address;
        EXPECT_EQ(message(), "The GPIB address must be a whole number.");
    }
    EXPECT_FALSE(window->isConnected());
    EXPECT_FALSE(supplyExists());
    EXPECT_TRUE(bus->transcript().empty());

    find<QComboBox>("cboAddress")->setEditText("31"); // the bus refuses it
    click("cmdConnect");
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text.rfind("Error opening device.", 0), 0u);
}

TEST_F(InterfaceTest, IdentityAndReadBack) {
    connectWindow();
    click("cmdID");
    EXPECT_EQ(text("txtID"), " SIMULATED 60V 10A\r");
    EXPECT_EQ(title(), "Command Result");
    EXPECT_EQ(message(), "ID query complete.");

    bus->supply().receive("VSET  12");
    bus->supply().receive("ISET  2");
    click("cmdRead");
    EXPECT_EQ(text("txtRdVoltage"), "12");
    EXPECT_EQ(text("txtRdCurrent"), "1.2");
    EXPECT_EQ(message(), "Readback complete.");

    bus->answerNextQuery("VOUT ???\r\n");
    bus->answerNextQuery("IOUT 0.5\r\n");
    click("cmdRead");
    EXPECT_EQ(text("txtRdVoltage"), ""); // no usable reply: no plausible reading
    EXPECT_EQ(text("txtRdCurrent"), "0.5");
}

TEST_F(InterfaceTest, SetOutputChecksTheErrorRegisterAfterEachSetting) {
    connectWindow();
    struct Case {
        const char* voltage;
        const char* current;
        const char* title;
        const char* message;
        Writes writes;
    };
    const Case cases[] = {
        {"abc", "1", "Input Error", "Must be a numeric value.", {}},
        {"", "1", "Input Error", "Must be a numeric value.", {}},
        {"5", "1,000", "Input Error", "Must be a numeric value.", {}},
        {"12",
         "2",
         "Command Result",
         "Voltage and Current set.",
         {"VSET  12", "ERR? ", "ISET  2", "ERR? "}},
        {" 12.50 ",
         "2",
         "Command Result",
         "Voltage and Current set.",
         {"VSET  12.5", "ERR? ", "ISET  2", "ERR? "}},
        {"70", "2", "Power Supply Error", "5: Number Out of Range.", {"VSET  70", "ERR? "}},
        {"13",
         "11",
         "Power Supply Error",
         "5: Number Out of Range.",
         {"VSET  13", "ERR? ", "ISET  11", "ERR? "}},
    };
    for (const Case& c : cases) {
        bus->clearTranscript();
        type("txtWrtVoltage", c.voltage);
        type("txtWrtCurrent", c.current);
        click("cmdWrite");
        EXPECT_EQ(title(), c.title) << c.voltage;
        EXPECT_EQ(message(), c.message) << c.voltage;
        EXPECT_EQ(bus->writes(), c.writes) << c.voltage;
        if (c.writes.empty()) {
            EXPECT_EQ(text("txtWrtVoltage"), "0");
            EXPECT_EQ(text("txtWrtCurrent"), "0");
        }
    }
    // the voltage of the last case stayed set although its current was refused
    EXPECT_EQ(onSupply([](Kelvane& supply) { return supply.VSET(); }), 13.0);
}

TEST_F(InterfaceTest, SetOutputStopsAtASoftLimitAndNeverCallsAnUnreadableRegisterSuccess) {
    connectWindow();
    onSupply([](Kelvane& supply) { return supply.VMAX(20); });
    type("txtWrtVoltage", "25");
    type("txtWrtCurrent", "1");
    bus->clearTranscript();
    click("cmdWrite");
    EXPECT_EQ(message(), "6: Attemp to Exceed Soft Limits.");
    EXPECT_EQ(bus->writes(), (Writes{"VSET  25", "ERR? "}));

    type("txtWrtVoltage", "5");
    bus->clearTranscript();
    bus->answerNextQuery("ERR 0\r\n");
    bus->answerNextQuery("ERR\r\n"); // the second error query gives nothing usable
    click("cmdWrite");
    EXPECT_EQ(title(), "Power Supply Error");
    EXPECT_EQ(message(), "Unknow Error.");
}

TEST_F(InterfaceTest, RegisterAndUtilityMenusReport) {
    connectWindow();
    struct Case {
        const char* command;
        const char* reply; // nullptr: the simulated supply answers
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"mnuStatus", "STS 0\r\n", "Status Register", ""},
        {"mnuStatus", "STS 9\r\n", "Status Register", "CV OV "},
        {"mnuStatus", "STS 7\r\n", "Status Register", "CV CC  "},
        {"mnuStatus", "STS -32768\r\n", "Status Register", ""},
        {"mnuStatus", "STS -1\r\n", "Status Register",
         "CV CC  OV OTP SD FOLD ERR PON REM ACF OPF SNSP "},
        {"mnuStatus", "STS\r\n", "Status Register", "The register could not be read."},
        {"mnuAccuStatus", "ASTS 1024\r\n", "Accumulated Status Register", "ACF "},
        {"mnuFault", "FAULT 8\r\n", "Fault Register", "OV "},
        {"mnuCheckError", "ERR 0\r\n", "Power Supply Error", "0: No Errors."},
        {"mnuCheckError", "ERR 11\r\n", "Power Supply Error", "Unknow Error."},
        {"mnuCheckError", "ERR x\r\n", "Power Supply Error", "Unknow Error."},
        {"mnuClear", nullptr, "Power Supply Status", "Power Supply Set to Power On State."},
    };
    for (const Case& c : cases) {
        if (c.reply) {
            bus->answerNextQuery(c.reply);
        }
        choose(c.command);
        EXPECT_EQ(title(), c.title) << c.command << " " << (c.reply ? c.reply : "");
        EXPECT_EQ(message(), c.message) << c.command << " " << (c.reply ? c.reply : "");
    }

    bus->clearTranscript();
    choose("mnuReset");
    choose("mnuTrigger");
    EXPECT_EQ(bus->writes(), (Writes{"RST", "TRG"}));
    EXPECT_EQ(title(), "Power Supply Status"); // the last report stays
}

TEST_F(InterfaceTest, ClearReportsEvenWhenTheWriteFails) {
    connectWindow();
    bus->failNext(DriverCall::Ibwrt, gpib::kERR, gpib::kENOL);
    choose("mnuClear");
    EXPECT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(message(), "Power Supply Set to Power On State.");
}

TEST_F(InterfaceTest, ADriverFailureShowsOneReportAndTheHandlerFinishes) {
    connectWindow();
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    click("cmdID");
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].buttons, orvandel::PromptButtons::RetryCancel);
    EXPECT_EQ(text("txtID"), "");
    EXPECT_EQ(message(), "ID query complete.");
}

TEST_F(InterfaceTest, ExitEndsAtOnceWithNothingSent) {
    connectWindow();
    // Recorded, not thrown: an exception must not cross Qt's signal delivery.
    int ends = 0;
    orvandel::setProgramEndHandler([&ends](int status) {
        EXPECT_EQ(status, 0);
        ++ends;
    });
    click("cmdExit");
    choose("mnuExit");
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_TRUE(supplyExists()); // not cleaned up
}

TEST_F(InterfaceTest, ClosingCleansUpOnlyAnObjectThatExists) {
    window->close();
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_FALSE(supplyExists());

    window = std::make_unique<Interface>();
    InstrumentWindows::instance().enter(window.get());
    window->show();
    connectWindow();
    window->close();
    ASSERT_EQ(bus->transcript().size(), 2u);
    EXPECT_EQ(bus->transcript()[0].call, DriverCall::Ibclr);
    EXPECT_EQ(bus->transcript()[1].call, DriverCall::Ibonl);
    EXPECT_FALSE(supplyExists());
}
