/*
 * Tests the settings dialogs (Switch, Protection, Mask and Delay) on a connected simulated supply,
 * checking what each one reads when it opens, what it shows, and the exact commands it writes. The
 * fixture connects the main window first. open then runs a dialog modally from its menu command
 * and hands it to a test callback, which sets widgets and presses a button while the dialog is up.
 * Checks on bus writes made after open see only the traffic since the callback's last
 * clearTranscript. Replies queued with answerNextQuery stand in for the simulated supply's answer
 * to the next query, so unusable replies can be tried.
 */
#include "tests/support/UiFixture.h"
#include "ui/dialogs/Mask.h"
#include "ui/dialogs/Protection.h"
#include "ui/dialogs/Switch.h"
#include "ui/dialogs/frmDelay.h"

#include <QCheckBox>
#include <QRadioButton>

namespace {

using Writes = std::vector<std::string>;

// Finds a named child of the dialog and records a failure naming it when it is missing.
template <typename Widget> Widget* child(QWidget* dialog, const char* name) {
    auto* widget = dialog->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

bool ticked(QWidget* dialog, const char* name) {
    return child<QCheckBox>(dialog, name)->isChecked();
}
void press(QWidget* dialog, const char* name) { child<QPushButton>(dialog, name)->click(); }

} // namespace

class SettingsDialogs : public testing_support::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Every dialog here reads from and writes to a connected supply.
        connectWindow();
    }
    // Opens a dialog from its menu command and acts on it; the traffic so far is forgotten.
    template <typename Dialog>
    void open(const char* command, const std::function<void(Dialog*)>& act) {
        // onModal makes the menu choice and calls act once the dialog is up.
        onModal<Dialog>([&] { choose(command); }, act);
    }
};

TEST_F(SettingsDialogs, SwitchReadsEverySwitchAndCancelSendsNothingMore) {
    open<Switch>("mnuSetSwitch", [](Switch* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Switch Setting");
        EXPECT_TRUE(ticked(dialog, "chkOut")); // the supply starts with its output on
        for (const char* box : {"chkAuxA", "chkAuxB", "chkHold", "chkLoc", "chkSrq"}) {
            EXPECT_FALSE(ticked(dialog, box)) << box;
        }
        EXPECT_TRUE(child<QCheckBox>(dialog, "chkLoc")->isEnabled());
        // With the supply's starting settings, optOFF is the fold option shown.
        EXPECT_TRUE(child<QRadioButton>(dialog, "optOFF")->isChecked());
        press(dialog, "cmdCancel");
    });
    // LOC answered 0, so it was asked a second time
    EXPECT_EQ(bus->writes(),
              (Writes{"AUXA?", "AUXB?", "HOLD?", "LOC?", "LOC?", "OUT?", "SRQ?", "FOLD?"}));
}

TEST_F(SettingsDialogs, SwitchTicksOnlyForOneAndWritesEverySettingBack) {
    // One reply for each query; LOC answers 1 here, so it is asked only once.
    for (const char* reply : {"AUXA -1\r\n", "AUXB 2\r\n", "HOLD 1\r\n", "LOC 1\r\n", "OUT 0\r\n",
                              "SRQ 1\r\n", "FOLD 3\r\n"}) {
        bus->answerNextQuery(reply);
    }
    open<Switch>("mnuSetSwitch", [this](Switch* dialog) {
        // Only a reply of exactly 1 ticks a box: -1 and 2 leave chkAuxA and chkAuxB clear.
        EXPECT_FALSE(ticked(dialog, "chkAuxA"));
        EXPECT_FALSE(ticked(dialog, "chkAuxB"));
        EXPECT_TRUE(ticked(dialog, "chkHold"));
        EXPECT_TRUE(ticked(dialog, "chkLoc"));
        EXPECT_FALSE(ticked(dialog, "chkOut"));
        EXPECT_TRUE(ticked(dialog, "chkSrq"));
        // FOLD 3 matches none of the three options, so none is checked.
        for (const char* option : {"optOFF", "optCV", "optCC"}) {
            EXPECT_FALSE(child<QRadioButton>(dialog, option)->isChecked()) << option;
        }
        bus->clearTranscript();
        press(dialog, "cmdSet");
    });
    // Every setting is written back as its name, two spaces and the value; the unusable -1 and 2
    // go out as 0, and with no option checked FOLD goes out as 2.
    EXPECT_EQ(bus->writes(),
              (Writes{"AUXA  0", "AUXB  0", "HOLD  1", "LOC  1", "OUT  0", "SRQ  1", "FOLD  2"}));
}

TEST_F(SettingsDialogs, SwitchWithNothingTickedAndOffWritesZeros) {
    open<Switch>("mnuSetSwitch", [this](Switch* dialog) {
        child<QCheckBox>(dialog, "chkOut")->setChecked(false);
        child<QRadioButton>(dialog, "optOFF")->setChecked(true);
        bus->clearTranscript();
        press(dialog, "cmdSet");
    });
    EXPECT_EQ(bus->writes(),
              (Writes{"AUXA  0", "AUXB  0", "HOLD  0", "LOC  0", "OUT  0", "SRQ  0", "FOLD  0"}));
    // After OUT 0 the simulated supply's output voltage reads 0.
    EXPECT_EQ(bus->supply().outputVoltage(), 0.0);
}

TEST_F(SettingsDialogs, SwitchDisablesLocOnAnInstrumentWithoutIt) {
    window.reset(); // its supply is released with it
    // A single supply at 2 built from a model whose last field is false; on it the dialog disables
    // chkLoc.
    bus = std::make_shared<simulator::SimulatedBus>(
        2, simulator::SimulatedSupply::Model{60, 10, 10, false});
    gpib::installBackend(bus);
    // A new main window is entered into InstrumentWindows and connected to the new bus.
    window = std::make_unique<Interface>();
    InstrumentWindows::instance().enter(window.get());
    connectWindow();

    open<Switch>("mnuSetSwitch", [this](Switch* dialog) {
        auto* loc = child<QCheckBox>(dialog, "chkLoc");
        EXPECT_FALSE(loc->isEnabled());
        EXPECT_FALSE(loc->isChecked());
        child<QCheckBox>(dialog, "chkAuxA")->setChecked(true);
        child<QRadioButton>(dialog, "optCV")->setChecked(true);
        bus->clearTranscript();
        press(dialog, "cmdSet");
    });
    // With chkLoc disabled, LOC is left out of the writes; optCV goes out as FOLD 1.
    EXPECT_EQ(bus->writes(),
              (Writes{"AUXA  1", "AUXB  0", "HOLD  0", "OUT  1", "SRQ  0", "FOLD  1"}));
}

TEST_F(SettingsDialogs, SwitchCloseButtonSendsNothing) {
    open<Switch>("mnuSetSwitch", [this](Switch* dialog) {
        bus->clearTranscript();
        // Closing the window instead of pressing a button must also write nothing.
        dialog->close();
    });
    EXPECT_TRUE(bus->transcript().empty());
}

TEST_F(SettingsDialogs, ProtectionShowsTheLimitsAndSetsEachOnItsOwn) {
    open<Protection>("mnuSetProtection", [this](Protection* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Power Supply Protection Setting");
        // Opening reads both soft limits and the OVP setting, and the three boxes show the
        // simulated supply's values.
        EXPECT_EQ(bus->writes(), (Writes{"VMAX?", "IMAX?", "OVSET?"}));
        EXPECT_EQ(child<QLineEdit>(dialog, "txtVoltage")->text(), "60");
        EXPECT_EQ(child<QLineEdit>(dialog, "txtCurrent")->text(), "10");
        EXPECT_EQ(child<QLineEdit>(dialog, "txtOVP")->text(), "66");
        // Reads the output group's title and label together; they hold the result of the last
        // button press.
        const auto area = [dialog] {
            return std::make_pair(child<QGroupBox>(dialog, "frameOutput")->title(),
                                  child<QLabel>(dialog, "lblOutput")->text());
        };
        EXPECT_EQ(area(), std::make_pair(QString(), QString()));

        // One button press: the text typed into a box, an optional queued ERR reply, and the
        // writes, title and message that must follow.
        struct Case {
            const char* button;
            const char* box;
            const char* typed;
            const char* errorReply; // nullptr: the simulated supply answers
            Writes writes;
            QString title;
            QString message;
        };
        // Each accepted value is followed by ERR?, whose reply picks the message. Empty or
        // non-numeric text writes nothing and shows User Error; 70 is refused by the simulated
        // supply with error 5; a queued ERR 7 is shown as an error, ERR -3 still counts as set,
        // and a bare ERR gives the unknown-error text. Values go out as numbers, so 12.50 is
        // written as 12.5.
        const Case cases[] = {
            {"cmdVoltage",
             "txtVoltage",
             "12.50",
             nullptr,
             {"VMAX  12.5", "ERR? "},
             "Power Supply Command",
             "Voltage Soft Limit Set."},
            {"cmdCurrent",
             "txtCurrent",
             "4",
             nullptr,
             {"IMAX  4", "ERR? "},
             "Power Supply Command",
             "Current Soft Limit Set."},
            {"cmdOVP",
             "txtOVP",
             "30",
             nullptr,
             {"OVSET  30", "ERR? "},
             "Power Supply Command",
             "Over Voltage Protection Set."},
            {"cmdVoltage",
             "txtVoltage",
             "",
             nullptr,
             {},
             "User Error",
             "The value must be numeric."},
            {"cmdCurrent",
             "txtCurrent",
             "x1",
             nullptr,
             {},
             "User Error",
             "The value must be numeric."},
            {"cmdVoltage",
             "txtVoltage",
             "70",
             nullptr,
             {"VMAX  70", "ERR? "},
             "Power Supply Error",
             "5: Number Out of Range."},
            {"cmdOVP",
             "txtOVP",
             "31",
             "ERR 7\r\n",
             {"OVSET  31", "ERR? "},
             "Power Supply Error",
             "7: Improper Soft Limit."},
            {"cmdOVP",
             "txtOVP",
             "32",
             "ERR -3\r\n",
             {"OVSET  32", "ERR? "},
             "Power Supply Command",
             "Over Voltage Protection Set."},
            {"cmdOVP",
             "txtOVP",
             "33",
             "ERR\r\n",
             {"OVSET  33", "ERR? "},
             "Power Supply Error",
             "Unknow Error."},
        };
        for (const Case& c : cases) {
            bus->clearTranscript();
            // Queued only for its own case; the other cases get the simulated supply's own answer
            // to ERR?.
            if (c.errorReply) {
                bus->answerNextQuery(c.errorReply);
            }
            child<QLineEdit>(dialog, c.box)->setText(c.typed);
            press(dialog, c.button);
            EXPECT_EQ(bus->writes(), c.writes) << c.button << " " << c.typed;
            EXPECT_EQ(area(), std::make_pair(c.title, c.message)) << c.button << " " << c.typed;
            // No press clears the box or closes the dialog, whether the value was taken or
            // refused.
            EXPECT_EQ(child<QLineEdit>(dialog, c.box)->text(), c.typed);
            EXPECT_TRUE(dialog->isVisible());
        }
        bus->clearTranscript();
        press(dialog, "cmdCancel");
        EXPECT_TRUE(bus->transcript().empty());
    });
    // The first case's soft limit is still in force, because the refused 70 did not replace 12.5.
    EXPECT_EQ(onSupply([](Kelvane& supply) { return supply.VMAX(); }), 12.5);
}

TEST_F(SettingsDialogs, ProtectionLeavesABoxEmptyWithoutAUsableReply) {
    // An unusable VMAX reply leaves only its own box empty; the next query still fills the current
    // box.
    bus->answerNextQuery("VMAX --\r\n");
    open<Protection>("mnuSetProtection", [](Protection* dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "txtVoltage")->text(), "");
        EXPECT_EQ(child<QLineEdit>(dialog, "txtCurrent")->text(), "10");
        dialog->close();
    });
}

TEST_F(SettingsDialogs, MaskTicksMaskedConditionsAndSendsZeroThenTheSum) {
    struct Case {
        const char* unmaskReply;
        bool allTicked;
        Writes writes;
    };
    // A reply of 0 ticks all ten boxes and 7419 ticks none; 4, 256 and 512 untick none of them,
    // while -1 or an unusable reply leaves all clear. Set always writes MASK 0 first and then the
    // sum of the ticked boxes, 7419 with all ten.
    const Case cases[] = {
        {"UNMASK 0\r\n", true, {"MASK  0", "MASK  7419"}},
        {"UNMASK 7419\r\n", false, {"MASK  0", "MASK  0"}},
        {"UNMASK 4\r\n", true, {"MASK  0", "MASK  7419"}},
        {"UNMASK 256\r\n", true, {"MASK  0", "MASK  7419"}},
        {"UNMASK 512\r\n", true, {"MASK  0", "MASK  7419"}},
        {"UNMASK -1\r\n", false, {"MASK  0", "MASK  0"}},
        {"UNMASK ?\r\n", false, {"MASK  0", "MASK  0"}}, // no usable reply
    };
    const char* boxes[] = {"chkCV",   "chkCC",  "chkOV",  "chkOTP", "chkSD",
                           "chkFOLD", "chkERR", "chkACF", "chkOPF", "chkSNSP"};
    for (const Case& c : cases) {
        // Each case's reply answers the query the dialog makes when it opens.
        bus->answerNextQuery(c.unmaskReply);
        open<Mask>("mnuSetMask", [&](Mask* dialog) {
            for (const char* box : boxes) {
                EXPECT_EQ(ticked(dialog, box), c.allTicked) << c.unmaskReply << box;
            }
            bus->clearTranscript();
            press(dialog, "cmdSet");
        });
        EXPECT_EQ(bus->writes(), c.writes) << c.unmaskReply;
    }
}

TEST_F(SettingsDialogs, MaskSendsTheTickedBitsAndTheSimulatedSupplyKeepsThem) {
    open<Mask>("mnuSetMask", [this](Mask* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Set Fault Mask");
        child<QCheckBox>(dialog, "chkOV")->setChecked(true);
        child<QCheckBox>(dialog, "chkACF")->setChecked(true);
        bus->clearTranscript();
        press(dialog, "cmdSet");
    });
    // chkOV and chkACF together give 1032.
    EXPECT_EQ(bus->writes(), (Writes{"MASK  0", "MASK  1032"}));

    // Reopening shows the same two boxes ticked, so the simulated supply kept the mask and the
    // dialog reads it back.
    open<Mask>("mnuSetMask", [this](Mask* dialog) {
        EXPECT_TRUE(ticked(dialog, "chkOV"));
        EXPECT_TRUE(ticked(dialog, "chkACF"));
        EXPECT_FALSE(ticked(dialog, "chkCV"));
        bus->clearTranscript();
        press(dialog, "cmdCancel");
    });
    EXPECT_TRUE(bus->transcript().empty());
}

TEST_F(SettingsDialogs, DelayShowsTheDelayAndSendsAThirtyTwoBitNumber) {
    struct Case {
        const char* typed;
        Writes writes;
    };
    // A typed value goes out with at most six decimals, 1.23456789 as 1.234568; text, an empty box
    // and a value too large for a 32-bit number write nothing and show no message.
    const Case cases[] = {
        {"2.5", {"DLY  2.5"}}, {"1.23456789", {"DLY  1.234568"}}, {"abc", {}}, {"", {}},
        {"1e39", {}}, // beyond a 32-bit number: dropped like text
    };
    // Only the first opening gets this reply; later openings read whatever delay the simulated
    // supply holds.
    bus->answerNextQuery("DLY 2.50\r\n");
    for (const Case& c : cases) {
        open<frmDelay>("mnuSetDelay", [&](frmDelay* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Set Delay");
            EXPECT_EQ(bus->writes(), Writes{"DLY?"});
            child<QLineEdit>(dialog, "txtDelay")->setText(c.typed);
            bus->clearTranscript();
            press(dialog, "cmdSet");
            EXPECT_FALSE(dialog->isVisible()); // closes in every case
        });
        EXPECT_EQ(bus->writes(), c.writes) << c.typed;
        EXPECT_TRUE(prompt->asked.empty());
    }
    open<frmDelay>("mnuSetDelay", [this](frmDelay* dialog) {
        // The supply still holds 1.234568 from the second case, since the later cases wrote
        // nothing.
        EXPECT_EQ(child<QLineEdit>(dialog, "txtDelay")->text(),
                  "1.235"); // the reply has 3 decimals
        bus->clearTranscript();
        press(dialog, "cmdCancel");
    });
    EXPECT_TRUE(bus->transcript().empty());
}
