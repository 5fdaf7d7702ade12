/*
 * The main instrument window: a twips-placed form of buttons, text boxes and an editable address
 * box, with menus that run register and utility commands and open setting dialogs. Each window
 * opens its own session in Sessions. Every operator action holds that session and runs supply
 * calls through perform, then shows the results in the boxes or the output frame. Connect checks
 * the address or device name and refuses one held elsewhere, and only then enables the instrument
 * controls and the View menu. Closing releases the supply, and destruction closes the session.
 */
#include "ui/main/Interface.h"

#include "bus/BusInstallation.h"
#include "globals/GlobalValues.h"
#include "instrument/Kelvane.h"
#include "instrument/operator/ProgramEnd.h"
#include "session/Sessions.h"
#include "ui/Controls.h"
#include "ui/InstrumentError.h"
#include "ui/NumberText.h"
#include "ui/OperatorWait.h"
#include "ui/ProgramIdentity.h"
#include "ui/bus/BusMenu.h"
#include "ui/dialogs/Mask.h"
#include "ui/dialogs/Protection.h"
#include "ui/dialogs/Switch.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/dialogs/frmDelay.h"
#include "ui/main/ViewMenu.h"
#include "ui/monitor/SampleLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include <cstdio>

namespace {

// The range offered in the address list. Typed text is checked here only for being a whole number.
constexpr int kLowestListedAddress = 1;
constexpr int kHighestListedAddress = 30;
// The status passed to endProgramNow by Exit.
constexpr int kExitStatus = 0;

} // namespace

namespace {

session::Sessions& sessions() { return session::Sessions::instance(); }

} // namespace

// The first window's session is named with the bare program title.
Interface::Interface(QWidget* parent)
    : QMainWindow(parent),
      // The first window's clean-up is the one it always had, a failed open's included.
      session_(
          sessions().open(ui::kProgramTitle.toStdString(), session::Session::CleanUp::Always)) {
    build();
}

// Added windows name their session with the number. For example, number 3 gives the title followed
// by " 3". Such a session is cleaned up only if it opened a device.
Interface::Interface(int number, QWidget* parent)
    : QMainWindow(parent), number_(number),
      session_(
          sessions().open(QStringLiteral("%1 %2").arg(ui::kProgramTitle).arg(number).toStdString(),
                          session::Session::CleanUp::OnlyAnOpenedDevice)) {
    build();
}

QString Interface::title() const {
    // Uses the same form as the session name, so added windows show their number.
    return isAdded() ? QStringLiteral("%1 %2").arg(ui::kProgramTitle).arg(number_)
                     : ui::kProgramTitle;
}

void Interface::build() {
    setObjectName(QStringLiteral("Interface"));
    setWindowTitle(title());
    setWindowIcon(ui::programIcon());
    // Controls are created before the menus and the tab order, both of which refer to them.
    createControls();
    createMenus();
    setTabOrderOfControls();
    // While an action waits for the bus thread, the windows keep drawing but take no input.
    session_->owner().setOperatorWaitGuard(ui::ignoreInputWhileWaiting);

    ui::placeClientInTwips(this, 2025, 1965, 6630, 5715);
    resize(width(), height() + menuBar()->sizeHint().height()); // the menu bar sits above

    // Runs last, once cboAddress and the menus exist.
    Form_Load();
}

Interface::~Interface() {
    // InstrumentWindows is told first, so it drops this window before the session is closed.
    emit gone(this);
    sessions().close(session_);
}

std::optional<int> Interface::connectedAddress() const {
    // Reports no address while disconnected, even if the session still holds one.
    return Connected ? session_->address() : std::nullopt;
}

QString Interface::addressText() const { return cboAddress->currentText(); }

void Interface::setAddressText(const QString& text) { cboAddress->setEditText(text); }

void Interface::createControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    cmdID = ui::addButton(client, "cmdID", QStringLiteral("&ID"), {600, 600, 1215, 495});
    Label6 =
        ui::addLabel(client, "Label6", QStringLiteral("ID Query Result"), {2280, 360, 3495, 255});
    txtID = ui::addTextBox(client, "txtID", {}, {2280, 600, 3855, 375});
    cmdRead =
        ui::addButton(client, "cmdRead", QStringLiteral("&Read Output"), {600, 1800, 1215, 495});
    Label4 =
        ui::addLabel(client, "Label4", QStringLiteral("Voltage Readback"), {2280, 1560, 1695, 255});
    txtRdVoltage = ui::addTextBox(client, "txtRdVoltage", {}, {2280, 1800, 1695, 375});
    Label5 =
        ui::addLabel(client, "Label5", QStringLiteral("Current Readback"), {4440, 1560, 1695, 255});
    txtRdCurrent = ui::addTextBox(client, "txtRdCurrent", {}, {4440, 1800, 1695, 375});
    cmdWrite =
        ui::addButton(client, "cmdWrite", QStringLiteral("&Set Outupt"), {600, 3000, 1215, 495});
    Label2 =
        ui::addLabel(client, "Label2", QStringLiteral("Voltage Setting"), {2280, 2760, 1575, 255});
    txtWrtVoltage =
        ui::addTextBox(client, "txtWrtVoltage", QStringLiteral("0"), {2280, 3000, 1695, 375});
    Label3 =
        ui::addLabel(client, "Label3", QStringLiteral("Current Setting"), {4440, 2760, 1695, 255});
    txtWrtCurrent =
        ui::addTextBox(client, "txtWrtCurrent", QStringLiteral("0"), {4440, 3000, 1695, 375});
    frameOutput = ui::addFrame(client, "frameOutput", {}, {720, 3840, 5175, 615});
    lblOutput = ui::addLabel(frameOutput, "lblOutput", {}, {120, 240, 4815, 255});
    cmdConnect =
        ui::addButton(client, "cmdConnect", QStringLiteral("&Connect"), {360, 4800, 1215, 495});
    Label1 =
        ui::addLabel(client, "Label1", QStringLiteral("GPIB Address"), {1800, 4680, 1815, 255});
    cboAddress = new QComboBox(client);
    cboAddress->setObjectName(QStringLiteral("cboAddress"));
    cboAddress->setAccessibleName(QStringLiteral("cboAddress"));
    cboAddress->setEditable(true);
    // Editable with NoInsert: typed text is used as it stands but never added to the list.
    cboAddress->setInsertPolicy(QComboBox::NoInsert);
    ui::placeInTwips(cboAddress, 1800, 4920, 1815, 315);
    cmdExit = ui::addButton(client, "cmdExit", QStringLiteral("E&xit"), {4680, 4800, 1215, 495});

    connect(cmdConnect, &QPushButton::clicked, this, &Interface::cmdConnect_Click);
    connect(cmdID, &QPushButton::clicked, this, &Interface::cmdID_Click);
    connect(cmdRead, &QPushButton::clicked, this, &Interface::cmdRead_Click);
    connect(cmdWrite, &QPushButton::clicked, this, &Interface::cmdWrite_Click);
    connect(cmdExit, &QPushButton::clicked, this, &Interface::cmdExit_Click);
}

void Interface::createMenus() {
    const auto addMenu = [this](const char* name, const QString& title) {
        QMenu* menu = menuBar()->addMenu(title);
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    // Each command is tagged with its object name and triggers the given member slot.
    const auto addCommand = [this](QMenu* menu, const char* name, const QString& caption,
                                   void (Interface::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    mnuFile = addMenu("mnuFile", QStringLiteral("&File"));
    mnuExit = addCommand(mnuFile, "mnuExit", QStringLiteral("Exit"), &Interface::mnuExit_Click);

    mnuRegisters = addMenu("mnuRegisters", QStringLiteral("Registers"));
    mnuStatus = addCommand(mnuRegisters, "mnuStatus", QStringLiteral("Status"),
                           &Interface::mnuStatus_Click);
    mnuAccuStatus = addCommand(mnuRegisters, "mnuAccuStatus", QStringLiteral("Accu. Status"),
                               &Interface::mnuAccuStatus_Click);
    mnuFault =
        addCommand(mnuRegisters, "mnuFault", QStringLiteral("Fault"), &Interface::mnuFault_Click);

    mnuUtility = addMenu("mnuUtility", QStringLiteral("Utility"));
    mnuSetSwitch = addCommand(mnuUtility, "mnuSetSwitch", QStringLiteral("Set Switches"),
                              &Interface::mnuSetSwitch_Click);
    mnuCheckError = addCommand(mnuUtility, "mnuCheckError", QStringLiteral("Check Error"),
                               &Interface::mnuCheckError_Click);
    mnuSetDelay = addCommand(mnuUtility, "mnuSetDelay", QStringLiteral("Set Delay"),
                             &Interface::mnuSetDelay_Click);
    mnuTrigger = addCommand(mnuUtility, "mnuTrigger", QStringLiteral("Trigger"),
                            &Interface::mnuTrigger_Click);
    mnuClear =
        addCommand(mnuUtility, "mnuClear", QStringLiteral("Clear"), &Interface::mnuClear_Click);
    mnuReset =
        addCommand(mnuUtility, "mnuReset", QStringLiteral("Reset"), &Interface::mnuReset_Click);

    mnuProtection = addMenu("mnuProtection", QStringLiteral("Protection"));
    mnuSetProtection =
        addCommand(mnuProtection, "mnuSetProtection", QStringLiteral("Set Protection"),
                   &Interface::mnuSetProtection_Click);

    mnuMask = addMenu("mnuMask", QStringLiteral("Fault Mask"));
    mnuSetMask = addCommand(mnuMask, "mnuSetMask", QStringLiteral("Set Masking Bits"),
                            &Interface::mnuSetMask_Click);

    // "About" is a command on the menu bar itself, with nothing under it.
    mnuAbout = menuBar()->addAction(QStringLiteral("About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    connect(mnuAbout, &QAction::triggered, this, &Interface::mnuAbout_Click);

    // Created after About exists, since the View menu is given that action.
    viewMenu_ = new ViewMenu(this, mnuAbout, session_);
    busMenu_ = new BusMenu(this, viewMenu_->menuAction());
    // A chosen Bus address only fills the box; connecting is still done by the Connect button.
    busMenu_->setAddressTarget(
        [this](const QString& address) { cboAddress->setEditText(address); });
}

void Interface::setTabOrderOfControls() {
    const QWidget* order[] = {cmdConnect,    txtRdVoltage, txtID,     cmdRead,
                              txtRdCurrent,  cmdID,        cmdWrite,  txtWrtVoltage,
                              txtWrtCurrent, cmdExit,      cboAddress};
    // Starting from i = 1, each pair puts order[i-1] before order[i] in the tab chain.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
    }
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, lblOutput}) {
        label->setFocusPolicy(Qt::NoFocus);
    }
    // Connect starts with the focus.
    cmdConnect->setFocus();
}

void Interface::setInstrumentControlsEnabled(bool enabled) {
    cmdID->setEnabled(enabled);
    cmdRead->setEnabled(enabled);
    cmdWrite->setEnabled(enabled);
    // Each menu is disabled through its menu action, which greys its title on the bar.
    for (QMenu* menu : {mnuRegisters, mnuUtility, mnuProtection, mnuMask}) {
        menu->menuAction()->setEnabled(enabled);
    }
}

void Interface::report(const QString& title, const QString& message) {
    ui::report(frameOutput, lblOutput, title, message);
}

namespace {

// The control system chosen as the bus, if it is one: its supplies are named devices.
const bus::ControlSystem* controlSystemInUse() {
    // Null when the bus choice holds any other alternative, so this also serves as the
    // control-system test.
    return std::get_if<bus::ControlSystem>(&bus::installed().choice);
}

} // namespace

void Interface::Form_Load() {
    // The window starts disconnected, with the instrument commands and their menus greyed.
    setInstrumentControlsEnabled(false);
    Connected = false;
    if (const bus::ControlSystem* system = controlSystemInUse()) {
        // The address box takes a device's name; a server without a database names one.
        cboAddress->setEditText(QString::fromStdString(system->device));
        // Returns early, so no numeric list is added and the box holds only the device name.
        return;
    }
    for (int address = kLowestListedAddress; address <= kHighestListedAddress; ++address) {
        cboAddress->addItem(QString::number(address));
    }
    // The text is "2" with no item selected (adding the first item would otherwise select it).
    cboAddress->setCurrentIndex(-1);
    cboAddress->setEditText(QStringLiteral("2"));
}

namespace {

// After a setting: the error register's code counts as an error above 0 or when unreadable.
bool isError(std::optional<int16_t> code) { return !code || *code > 0; }

} // namespace

void Interface::cmdConnect_Click() {
    // The hold covers the whole action, including the disconnect branch.
    const session::Session::Hold operatorAction(session_);
    if (Connected) {
        viewMenu_->setConnected(false); // the monitor stops before the object goes
        Connected = false;
        // Connected is cleared before the release, so connectedAddress already reports nothing.
        sessions().release(session_);
        setInstrumentControlsEnabled(false);
        cmdConnect->setText(QStringLiteral("Conncect"));
        // title() brings back the plain title, dropping any read-only suffix.
        setWindowTitle(title());
        return;
    }
    if (controlSystemInUse() != nullptr) {
        connectDevice(cboAddress->currentText().trimmed());
        return;
    }
    bool whole = false;
    // Example: " 7 " gives 7, while "7.5", "abc" or "40000", which does not fit a short, fail with
    // Input Error.
    const short address = cboAddress->currentText().trimmed().toShort(&whole);
    if (!whole) {
        report(QStringLiteral("Input Error"),
               QStringLiteral("The GPIB address must be a whole number."));
        return;
    }
    // One window per instrument: two windows on one address would interleave its messages.
    if (const auto holder = sessions().holderOf(address, session_.get())) {
        report(QStringLiteral("Address In Use"),
               QStringLiteral("GPIB address %1 is connected in %2. Disconnect it there first.")
                   .arg(address)
                   .arg(QString::fromStdString(*holder)));
        return;
    }
    // Marked connected only once Connect answered 1, on the bus thread.
    if (sessions().connect(session_, address) == 1) {
        Connected = true;
        cmdConnect->setText(QStringLiteral("Disconnect"));
        setInstrumentControlsEnabled(true);
        viewMenu_->setConnected(true);
    }
}

void Interface::connectDevice(const QString& name) {
    // The name's form is checked before the bus problem, so a malformed name is reported even when
    // the bus itself failed.
    if (!bus::isDeviceName(name.toStdString())) {
        report(QStringLiteral("Input Error"),
               QStringLiteral("The device name must be DOMAIN/FAMILY/MEMBER, e.g. lab/supply/2."));
        return;
    }
    // A problem the bus installation recorded blocks every device connect and is shown word for
    // word.
    if (!bus::installed().problem.empty()) {
        report(QStringLiteral("Bus"), QString::fromStdString(bus::installed().problem));
        return;
    }
    if (const auto holder = sessions().holderOfDevice(name.toStdString(), session_.get())) {
        report(QStringLiteral("Address In Use"),
               QStringLiteral("Device %1 is connected in %2. Disconnect it there first.")
                   .arg(name, QString::fromStdString(*holder)));
        return;
    }
    // As on the GPIB path, the controls are enabled only when the connect answers 1.
    if (sessions().connectDevice(session_, name.toStdString()) == 1) {
        Connected = true;
        cmdConnect->setText(QStringLiteral("Disconnect"));
        setInstrumentControlsEnabled(true);
        // Said before anything is tried: settings will be refused.
        if (session_->perform([](Kelvane& supply) { return supply.ReadOnlyAccess(); })) {
            // The suffix is appended to the current title.
            setWindowTitle(windowTitle() + QStringLiteral(" (read-only access)"));
        }
        viewMenu_->setConnected(true);
    }
}

void Interface::cmdID_Click() {
    const session::Session::Hold operatorAction(session_);
    txtID->setText(
        QString::fromStdString(session_->perform([](Kelvane& supply) { return supply.ID(); })));
    report(QStringLiteral("Command Result"), QStringLiteral("ID query complete."));
}

void Interface::cmdRead_Click() {
    const session::Session::Hold operatorAction(session_);
    // VOUT and then IOUT are read inside one perform, back to back in that order.
    const auto [voltage, current] = session_->perform([](Kelvane& instrument) {
        const Kelvane::Reading volts = instrument.VOUT();
        return std::pair{volts, instrument.IOUT()};
    });
    txtRdVoltage->setText(ui::shownNumber(voltage));
    txtRdCurrent->setText(ui::shownNumber(current));
    report(QStringLiteral("Command Result"), QStringLiteral("Readback complete."));
}

void Interface::cmdWrite_Click() {
    const session::Session::Hold operatorAction(session_);
    const std::optional<double> voltage = ui::numericValue(txtWrtVoltage->text());
    const std::optional<double> current = ui::numericValue(txtWrtCurrent->text());
    // If either box is not a number, both reset to 0 and nothing is sent.
    if (!voltage || !current) {
        txtWrtVoltage->setText(QStringLiteral("0"));
        txtWrtCurrent->setText(QStringLiteral("0"));
        report(QStringLiteral("Input Error"), QStringLiteral("Must be a numeric value."));
        return;
    }
    // The number the operator typed, read in their locale: the class writes it with the
    // same 15 significant digits it would read from the text.
    // The current is set only when the voltage left no error.
    const auto [afterVoltage, afterCurrent] =
        session_->perform([volts = *voltage, amps = *current](Kelvane& instrument) {
            instrument.VSET(volts);
            const Kelvane::Word first = instrument.ERR();
            // After an error from VSET, ISET is not sent, and the second word is returned empty.
            if (isError(first)) {
                return std::pair{first, Kelvane::Word{}};
            }
            instrument.ISET(amps);
            return std::pair{first, instrument.ERR()};
        });
    // The voltage's result is checked first; reporting an error there ends the action before the
    // current's result is looked at.
    if (ui::reportedInstrumentError(frameOutput, lblOutput, afterVoltage)) {
        return;
    }
    if (ui::reportedInstrumentError(frameOutput, lblOutput, afterCurrent)) {
        return;
    }
    report(QStringLiteral("Command Result"), QStringLiteral("Voltage and Current set."));
}

void Interface::cmdExit_Click() {
    emit closing(); // what is open is kept for the next start
    // At once, as asked: output log rows still waiting for the disk are named, not waited for.
    for (const QString& lost :
         SampleLog::finishAll(0, QStringLiteral("the program was ended at once by Exit"))) {
        std::fprintf(stderr, "orvandel: %s\n", qPrintable(lost));
    }
    // Runs after closing was emitted, so the open windows are kept before the program ends.
    orvandel::endProgramNow(kExitStatus);
}

void Interface::Form_Unload() {
    // Connected is cleared before the release, as in the disconnect branch.
    Connected = false;
    sessions().release(session_);
}

void Interface::closeEvent(QCloseEvent* event) {
    if (!isAdded()) {
        // The program ends with its first window: what is open is kept for the next start, and
        // the others go first, each releasing its supply.
        emit closing();
    }
    // The View and Bus windows are closed before the supply is released.
    viewMenu_->closeAll();
    busMenu_->closeWindows();
    Form_Unload();
    // Always accepted, so a close cannot be refused.
    event->accept();
}

// The menu's Exit runs the same immediate end as the button.
void Interface::mnuExit_Click() { cmdExit_Click(); }

void Interface::showRegister(std::optional<int16_t> word, const QString& title) {
    // An empty word means the register could not be read and gets a fixed message; otherwise the
    // bits are turned into text.
    report(title, word ? QString::fromStdString(GlobalValues::StatusBitText(*word))
                       : QStringLiteral("The register could not be read."));
}

void Interface::mnuStatus_Click() {
    const session::Session::Hold operatorAction(session_);
    showRegister(session_->perform([](Kelvane& supply) { return supply.STS(); }),
                 QStringLiteral("Status Register"));
}

void Interface::mnuAccuStatus_Click() {
    const session::Session::Hold operatorAction(session_);
    showRegister(session_->perform([](Kelvane& supply) { return supply.ASTS(); }),
                 QStringLiteral("Accumulated Status Register"));
}

void Interface::mnuFault_Click() {
    const session::Session::Hold operatorAction(session_);
    showRegister(session_->perform([](Kelvane& supply) { return supply.FAULT(); }),
                 QStringLiteral("Fault Register"));
}

void Interface::mnuCheckError_Click() {
    const session::Session::Hold operatorAction(session_);
    // The error register is read and reported every time, even when it holds no error.
    ui::reportInstrumentError(frameOutput, lblOutput,
                              session_->perform([](Kelvane& supply) { return supply.ERR(); }));
}

void Interface::mnuTrigger_Click() {
    const session::Session::Hold operatorAction(session_);
    // Trigger gives no report, and the call's result is dropped.
    session_->perform([](Kelvane& supply) { return supply.TRG(); });
}

void Interface::mnuClear_Click() {
    const session::Session::Hold operatorAction(session_);
    session_->perform([](Kelvane& supply) { return supply.CLR(); });
    // The power-on message is shown without checking what the call returned.
    report(QStringLiteral("Power Supply Status"),
           QStringLiteral("Power Supply Set to Power On State."));
}

void Interface::mnuReset_Click() {
    const session::Session::Hold operatorAction(session_);
    // Reset gives no report, and the call's result is dropped.
    session_->perform([](Kelvane& supply) { return supply.RST(); });
}

void Interface::mnuSetSwitch_Click() {
    const session::Session::Hold operatorAction(session_);
    // A modal dialog on the stack that shares this window's session. The hold covers the whole
    // dialog, including its reads and writes.
    Switch dialog(session_);
    dialog.exec();
}

void Interface::mnuSetDelay_Click() {
    const session::Session::Hold operatorAction(session_);
    // Same pattern as Switch: held, modal, and sharing this window's session.
    frmDelay dialog(session_);
    dialog.exec();
}

void Interface::mnuSetProtection_Click() {
    const session::Session::Hold operatorAction(session_);
    Protection dialog(session_);
    dialog.exec();
}

void Interface::mnuSetMask_Click() {
    const session::Session::Hold operatorAction(session_);
    Mask dialog(session_);
    dialog.exec();
}

void Interface::mnuAbout_Click() {
    // No parent and no hold, since About uses no supply.
    frmAbout dialog;
    dialog.exec();
}
