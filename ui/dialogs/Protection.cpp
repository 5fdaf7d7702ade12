/*
 * Shows and sets three limits of the supply: the voltage and current soft limits and the
 * over-voltage protection level. Form_Load reads all three in one session call into the text
 * boxes. Each Set button goes through setValue, which parses its box, sends that one value, reads
 * the error register and reports success or the error in the frame at the bottom.
 */
#include "ui/dialogs/Protection.h"

#include "globals/GlobalValues.h"
#include "instrument/Kelvane.h"
#include "session/Session.h"
#include "ui/Controls.h"
#include "ui/InstrumentError.h"
#include "ui/NumberText.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Protection::Protection(std::shared_ptr<session::Session> session, QWidget* parent)
    : QDialog(parent), session_(std::move(session)) {
    setObjectName(QStringLiteral("Protection"));
    setWindowTitle(QStringLiteral("Power Supply Protection Setting"));
    ui::sizeClientInTwips(this, 6165, 4395);

    cmdVoltage =
        ui::addButton(this, "cmdVoltage", QStringLiteral("Set Vmax"), {120, 480, 1215, 495});
    txtVoltage = ui::addTextBox(this, "txtVoltage", {}, {1800, 480, 3255, 495});
    cmdCurrent =
        ui::addButton(this, "cmdCurrent", QStringLiteral("Set Imax"), {120, 1200, 1215, 495});
    txtCurrent = ui::addTextBox(this, "txtCurrent", {}, {1800, 1200, 3255, 495});
    cmdOVP = ui::addButton(this, "cmdOVP", QStringLiteral("Set OVP"), {120, 1920, 1215, 495});
    txtOVP = ui::addTextBox(this, "txtOVP", {}, {1800, 1920, 3255, 495});
    frameOutput = ui::addFrame(this, "frameOutput", {}, {360, 2760, 5175, 615});
    lblOutput = ui::addLabel(frameOutput, "lblOutput", {}, {120, 240, 4815, 255});
    cmdCancel = ui::addButton(this, "cmdCancel", QStringLiteral("Cancel"), {4200, 3720, 1215, 495});

    connect(cmdVoltage, &QPushButton::clicked, this, &Protection::cmdVoltage_Click);
    connect(cmdCurrent, &QPushButton::clicked, this, &Protection::cmdCurrent_Click);
    connect(cmdOVP, &QPushButton::clicked, this, &Protection::cmdOVP_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &Protection::cmdCancel_Click);
    Form_Load();
}

void Protection::Form_Load() {
    struct Limits {
        Kelvane::Reading voltage, current, overVoltage;
    };
    // All three reads run inside one perform call.
    const Limits limits = session_->perform([](Kelvane& supply) {
        Limits read;
        read.voltage = supply.VMAX();
        read.current = supply.IMAX();
        read.overVoltage = supply.OVSET();
        return read;
    });
    // ui::shownNumber turns each reading into the box text.
    txtVoltage->setText(ui::shownNumber(limits.voltage));
    txtCurrent->setText(ui::shownNumber(limits.current));
    txtOVP->setText(ui::shownNumber(limits.overVoltage));
}

void Protection::cmdVoltage_Click() {
    // &Kelvane::VMAX is taken as a SetMember, a member taking one Argument; setValue calls it with
    // the parsed number.
    setValue(txtVoltage, &Kelvane::VMAX, QStringLiteral("Voltage Soft Limit Set."));
}

void Protection::cmdCurrent_Click() {
    setValue(txtCurrent, &Kelvane::IMAX, QStringLiteral("Current Soft Limit Set."));
}

void Protection::cmdOVP_Click() {
    setValue(txtOVP, &Kelvane::OVSET, QStringLiteral("Over Voltage Protection Set."));
}

void Protection::cmdCancel_Click() { reject(); }

void Protection::setValue(const QLineEdit* box, SetMember member, const QString& successText) {
    const std::optional<double> value = ui::numericValue(box->text());
    // Not numeric: a user error is shown and nothing is sent.
    if (!value) {
        report(QStringLiteral("User Error"), QStringLiteral("The value must be numeric."));
        return;
    }
    // The value is set and ERR is read in the same perform call, so the check sees the error
    // register right after the setting.
    const Kelvane::Word error = session_->perform([member, limit = *value](Kelvane& supply) {
        (supply.*member)(limit);
        return supply.ERR();
    });
    // An error reported in the result area ends here; only otherwise is the success text shown.
    if (ui::reportedInstrumentError(frameOutput, lblOutput, error)) {
        return;
    }
    report(QStringLiteral("Power Supply Command"), successText);
}

// User errors, instrument errors and success messages all share this one frame and label.
void Protection::report(const QString& title, const QString& message) {
    ui::report(frameOutput, lblOutput, title, message);
}
