/*
 * Exercises the main window's Bus menu and its dialog. Choosing a bus with OK installs it and
 * keeps it in the settings, a refused entry leaves both unchanged, and Cancel changes nothing. The
 * fixture points the settings at a temporary folder. The tests install a starting bus, open the
 * dialog through onModal and fill it. They then use Connect and Disconnect against a simulated
 * supply, an emulated network controller, an emulated gateway or a pseudo-terminal to see which
 * bus the session really uses.
 */
#include "bus/BusInstallation.h"
#include "bus/KeptChoice.h"
#include "instrument/gpib/DriverLayer.h"
#include "simulator/EmulatedControllerThread.h"
#include "simulator/EmulatedGatewayThread.h"
#include "tests/support/PtyController.h"
#include "tests/support/UiFixture.h"
#include "ui/bus/BusDialog.h"

#include <QListWidget>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The main window with its Bus menu, the kept settings in a test-only place, and the bus
// installed the way the menu installs it.
class BusMenuTest : public testing_support::UiFixture {
protected:
    void SetUp() override {
        // A place of this test's own: tests run side by side.
        QStandardPaths::setTestModeEnabled(true);
        // The settings go to this fixture's own temporary folder and start empty, so a choice kept
        // by another test or an earlier run cannot show up in kept().
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        QSettings().clear();
        UiFixture::SetUp();
        testing::internal::CaptureStderr(); // the lines about the bus
    }
    void TearDown() override {
        said = testing::internal::GetCapturedStderr();
        // A controller's connection is let go where it was made and used.
        session::BusOwner::instance().perform([] { gpib::installBackend(nullptr); });
        UiFixture::TearDown();
        QSettings().clear();
    }
    // Chooses a bus in the dialog: `fill` sets the fields, then OK.
    void chooseBus(const std::function<void(BusDialog*)>& fill) {
        // Opens the dialog through the menu item and presses OK. A dialog still visible after OK
        // has refused the input, and it is rejected so that onModal can return.
        onModal<BusDialog>([&] { choose("mnuChooseBus"); },
                           [&](BusDialog* dialog) {
                               fill(dialog);
                               dialog->findChild<QPushButton*>("cmdOK")->click();
                               if (dialog->isVisible()) {
                                   dialog->reject(); // refused: leave it
                               }
                           });
    }
    static void check(BusDialog* dialog, const char* name) {
        dialog->findChild<QRadioButton*>(name)->setChecked(true);
    }
    static void fillIn(BusDialog* dialog, const char* name, const QString& value) {
        dialog->findChild<QLineEdit*>(name)->setText(value);
    }
    // An empty result means nothing was kept; the malformed text that readKeptChoice fills is
    // ignored here.
    std::optional<bus::BusChoice> kept() {
        QSettings settings;
        std::string malformed;
        return bus::readKeptChoice(settings, malformed);
    }
    // Connect at the default address, then Disconnect; whether Connect worked.
    bool connectsAndDisconnects() {
        // Connect and Disconnect share one button, so the second click disconnects; if Connect
        // failed, only the first click is made.
        click("cmdConnect");
        const bool connected = window->isConnected();
        if (connected) {
            click("cmdConnect");
        }
        return connected;
    }

    QTemporaryDir settingsFolder;
    std::string said;
};

} // namespace

// With the simulated supply at 2 installed, the menu and its item are enabled while disconnected,
// disabled while connected, and enabled again after Disconnect.
TEST_F(BusMenuTest, TheMenuSaysWhichBusAndIsOnlyUsableWhileDisconnected) {
    session::BusOwner::instance().perform([] { bus::install(bus::SimulatedSupply{2}); });
    QAction* menu = action("mnuBus");
    QAction* chooseBusItem = action("mnuChooseBus");
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_TRUE(chooseBusItem->isEnabled());
    click("cmdConnect");
    ASSERT_TRUE(window->isConnected());
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_FALSE(chooseBusItem->isEnabled());
    click("cmdConnect");
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_FALSE(action("mnuInUse")->isEnabled()); // a statement, not a command
}

TEST_F(BusMenuTest, TheDialogRefusesWhatCannotBeABus) {
    QTemporaryDir folder;
    struct Case {
        std::vector<const char*> kinds; // the buttons to check, outer first
        const char* field;
        QString value;
        QString problem;
    };
    // Each case leaves one field wrong and expects the dialog's problem line word for word. The
    // library cases use a file that does not exist in an empty temporary folder, and also the
    // folder path itself.
    const Case cases[] = {
        {{"optLibrary", "optLibraryFile"}, "txtLibrary", "", "Choose the driver library file."},
        {{"optLibrary", "optLibraryFile"},
         "txtLibrary",
         folder.filePath("libgpib.so.0"),
         "The library file " + folder.filePath("libgpib.so.0") + " does not exist."},
        {{"optLibrary", "optLibraryFile"},
         "txtLibrary",
         folder.path(),
         "The library file " + folder.path() + " does not exist."},
        {{"optSerial"},
         "txtDevice",
         "  ",
         "Choose a serial port from the list or type its device."},
        {{"optNetwork"}, "txtHost", "", "Type the controller's host name or address."},
        {{"optNetwork"}, "txtPort", "0", "The port must be a number from 1 to 65535."},
        {{"optNetwork"}, "txtPort", "65536", "The port must be a number from 1 to 65535."},
        {{"optNetwork"}, "txtPort", "12ab", "The port must be a number from 1 to 65535."},
        {{"optNetwork"},
         "txtHost",
         "bench gpib",
         "The host: the host 'bench gpib' is not a host name "
         "or address."},
        {{"optNetwork"},
         "txtHost",
         "fe80::1::2",
         "The host: the host 'fe80::1::2' is not an IPv6 "
         "address."},
        {{"optSimulated"},
         "txtMoreAddresses",
         "5,2", // the first supply is at 2 already
         "More supplies: addresses 0 to 30, separated by commas, each once and not the first "
         "supply's."},
        {{"optSimulated"},
         "txtMoreAddresses",
         "5,,7",
         "More supplies: addresses 0 to 30, separated by commas, each once and not the first "
         "supply's."},
        {{"optTango"}, "txtTangoHost", " ", "Type the TANGO database's host name or address."},
        {{"optTango"}, "txtTangoPort", "0", "The port must be a number from 1 to 65535."},
        {{"optTango"},
         "txtTangoDevice",
         "lab/supply",
         "TANGO: the device name is not DOMAIN/FAMILY/MEMBER."},
    };
    // Every case starts from the simulated supply at 2, which the checks below expect to stay
    // installed.
    session::BusOwner::instance().perform([] { bus::install(bus::SimulatedSupply{2}); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        bool stayedOpen = false;
        QString shown;
        onModal<BusDialog>([&] { choose("mnuChooseBus"); },
                           [&](BusDialog* dialog) {
                               for (const char* kind : c.kinds) {
                                   check(dialog, kind);
                               }
                               // A valid host and port are filled in first so only the case's own
                               // field is wrong; the case's value is filled in after them and may
                               // overwrite one of them.
                               fillIn(dialog, "txtHost", "bench-gpib");
                               fillIn(dialog, "txtPort", "1234");
                               fillIn(dialog, c.field, c.value);
                               dialog->findChild<QPushButton*>("cmdOK")->click();
                               // Both are read before reject: visibility after OK tells whether
                               // the input was refused, and the label holds the reason shown.
                               stayedOpen = dialog->isVisible();
                               shown = dialog->findChild<QLabel*>("lblProblem")->text();
                               dialog->reject();
                           });
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(shown, c.problem);
        EXPECT_EQ(bus::installed().choice, bus::BusChoice(bus::SimulatedSupply{2})); // unchanged
        // Nothing is written to the settings while OK is refused.
        EXPECT_FALSE(kept().has_value());
    }
}

TEST_F(BusMenuTest, OkInstallsAndKeepsTheBusCancelChangesNothing) {
    session::BusOwner::instance().perform([] { bus::install(bus::SimulatedSupply{2}); });
    onModal<BusDialog>([&] { choose("mnuChooseBus"); },
                       [&](BusDialog* dialog) {
                           // It opens on the bus in use.
                           EXPECT_TRUE(
                               dialog->findChild<QRadioButton*>("optSimulated")->isChecked());
                           check(dialog, "optNetwork");
                           fillIn(dialog, "txtHost", "bench-gpib");
                           dialog->reject();
                       });
    // Cancel after changing the kind and the host leaves the installed bus and the settings as
    // they were.
    EXPECT_EQ(bus::installed().choice, bus::BusChoice(bus::SimulatedSupply{2}));
    EXPECT_FALSE(kept().has_value());

    chooseBus([](BusDialog* dialog) {
        check(dialog, "optSimulated");
        dialog->findChild<QSpinBox*>("spnAddress")->setValue(7);
    });
    // OK both installs the new address and keeps it, and the In use item names the new supply.
    EXPECT_EQ(bus::installed().choice, bus::BusChoice(bus::SimulatedSupply{7}));
    EXPECT_EQ(kept(), bus::BusChoice(bus::SimulatedSupply{7}));
    EXPECT_EQ(action("mnuInUse")->text(), "In use: simulated power supply at address 7");

    // The dialog opens on optSimulated and address 7, the bus in use. Spaces around the added
    // addresses are dropped and their order is kept. 2 is accepted here because the first supply
    // is now at 7.
    chooseBus([](BusDialog* dialog) { fillIn(dialog, "txtMoreAddresses", " 5, 2"); });
    EXPECT_EQ(bus::installed().choice, bus::BusChoice(bus::SimulatedSupply{7, {5, 2}}));
    EXPECT_EQ(kept(), bus::BusChoice(bus::SimulatedSupply{7, {5, 2}}));
    EXPECT_EQ(action("mnuInUse")->text(), "In use: simulated power supplies at addresses 7, 5, 2");
    // Reopening shows the added addresses in the compact form 5,2.
    onModal<BusDialog>([&] { choose("mnuChooseBus"); },
                       [&](BusDialog* dialog) {
                           // It opens on the supplies in use.
                           EXPECT_EQ(dialog->findChild<QLineEdit*>("txtMoreAddresses")->text(),
                                     "5,2");
                           dialog->reject();
                       });
}

TEST_F(BusMenuTest, SwitchingBetweenTheSimulatedSupplyAndAnEmulatedController) {
    // The emulated network controller records the bytes it receives, which shows whether the
    // session used it.
    simulator::EmulatedControllerThread emulator;
    ASSERT_TRUE(emulator.listening());
    session::BusOwner::instance().perform([] { bus::install(bus::SimulatedSupply{2}); });
    EXPECT_TRUE(connectsAndDisconnects());
    // With the simulated supply installed, Connect sends nothing to the controller.
    EXPECT_TRUE(emulator.received().empty());

    chooseBus([&](BusDialog* dialog) {
        check(dialog, "optNetwork");
        fillIn(dialog, "txtHost", "127.0.0.1");
        fillIn(dialog, "txtPort", QString::number(emulator.port()));
    });
    EXPECT_EQ(
        action("mnuInUse")->text(),
        QStringLiteral("In use: \"++\" controller at tcp://127.0.0.1:%1").arg(emulator.port()));
    EXPECT_TRUE(emulator.received().empty()); // nothing before the next Connect
    EXPECT_TRUE(connectsAndDisconnects());
    // rfind with position 0 checks that the received bytes begin with ++ver and a newline.
    EXPECT_EQ(emulator.received().rfind("++ver\n", 0), 0u);

    chooseBus([](BusDialog* dialog) { check(dialog, "optSimulated"); });
    // The count taken before Connect shows that connecting to the simulated supply sends the
    // controller nothing more.
    const std::size_t seen = emulator.received().size();
    EXPECT_TRUE(connectsAndDisconnects());
    EXPECT_EQ(emulator.received().size(), seen); // the controller is let go
    // Checking only optSimulated brings back the simulated supply at 2, and that is the choice
    // kept.
    EXPECT_EQ(kept(), bus::BusChoice(bus::SimulatedSupply{2}));
}

TEST_F(BusMenuTest, AGatewayFromTheCommandLineIsNamedAGatewayNotAController) {
    simulator::EmulatedGatewayThread gateway;
    ASSERT_TRUE(gateway.listening());
    const bus::BusChoice choice = bus::Controller{
        gpib::transport::Vxi11Address{"127.0.0.1", gateway.portmapperPort(), "gpib0"}};
    // As the program starts with --adapter vxi11://...: the bus first, then the window.
    window.reset();
    bus::install(choice);
    window = std::make_unique<Interface>();
    InstrumentWindows::instance().enter(window.get());
    window->show();
    const std::string named =
        "VXI-11 gateway at vxi11://127.0.0.1:" + std::to_string(gateway.portmapperPort()) +
        "/gpib0";
    EXPECT_EQ(action("mnuInUse")->text().toStdString(), "In use: " + named);
    std::string shown;
    onModal<BusDialog>([&] { choose("mnuChooseBus"); },
                       [&](BusDialog* dialog) {
                           // The problem label, read before any OK, names the bus from the command
                           // line.
                           shown = dialog->findChild<QLabel*>("lblProblem")->text().toStdString();
                           dialog->reject();
                       });
    EXPECT_EQ(shown,
              "In use: " + named + " (from the command line). OK chooses one of these instead.");
    EXPECT_EQ(bus::installed().choice, choice); // Cancel keeps the gateway
    EXPECT_TRUE(connectsAndDisconnects());
    const std::vector<std::string> served = gateway.served();
    ASSERT_FALSE(served.empty());
    // The gateway's first served request must be the expected getport, which shows Connect reached
    // it through the portmapper port in its address.
    EXPECT_EQ(served.front(), "getport 395183");
}

TEST_F(BusMenuTest, ASerialControllerByTheDeviceTyped) {
    testing_support::PtyController controller; // a pseudo-terminal: no port list shows it
    ASSERT_FALSE(controller.path().empty());
    // The typed device path is accepted even though the dialog's port list cannot show a
    // pseudo-terminal.
    chooseBus([&](BusDialog* dialog) {
        check(dialog, "optSerial");
        EXPECT_NE(dialog->findChild<QListWidget*>("lstPorts"), nullptr);
        fillIn(dialog, "txtDevice", QString::fromStdString(controller.path()));
    });
    // The In use text shows 115200 baud even though the test sets no rate.
    EXPECT_EQ(action("mnuInUse")->text(),
              QStringLiteral("In use: \"++\" controller on %1 at 115200 baud")
                  .arg(QString::fromStdString(controller.path())));
    EXPECT_TRUE(connectsAndDisconnects());
    // The pseudo-terminal received ++ver first, so Connect used the serial controller.
    EXPECT_EQ(controller.received().rfind("++ver\n", 0), 0u);
}
