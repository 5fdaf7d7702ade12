/*
 * Edits a supply's fault mask. Ten check boxes, each paired with one bit, show on load which
 * conditions the supply reports as unmasked, and Set sends the sum of the ticked bits as the new
 * mask. Reads and writes each go through one perform call on the window's session.
 */
#include "ui/dialogs/Mask.h"

#include "globals/GlobalValues.h"
#include "instrument/Kelvane.h"
#include "session/Session.h"
#include "ui/Controls.h"

#include <QCheckBox>
#include <QPushButton>

Mask::Mask(std::shared_ptr<session::Session> session, QWidget* parent)
    : QDialog(parent), session_(std::move(session)) {
    setObjectName(QStringLiteral("Mask"));
    setWindowTitle(QStringLiteral("Set Fault Mask"));
    ui::placeClientInTwips(this, 2295, 1980, 7050, 4275);

    chkCV = ui::addCheckBox(this, "chkCV", QStringLiteral("CV (Constant Voltage)"),
                            {360, 240, 2415, 495});
    chkCC = ui::addCheckBox(this, "chkCC", QStringLiteral("CC (Constant Current)"),
                            {360, 840, 2535, 495});
    chkOV = ui::addCheckBox(this, "chkOV", QStringLiteral("OV (Overvoltage Protection)"),
                            {360, 1440, 2655, 495});
    chkOTP = ui::addCheckBox(this, "chkOTP", QStringLiteral("OTP (Over Temperature Protection)"),
                             {360, 2040, 3015, 495});
    chkSD = ui::addCheckBox(this, "chkSD", QStringLiteral("SD (Shutdown)"), {360, 2640, 1815, 495});
    chkFOLD =
        ui::addCheckBox(this, "chkFOLD", QStringLiteral("FOLD (Foldback)"), {3840, 240, 2775, 495});
    chkERR = ui::addCheckBox(this, "chkERR", QStringLiteral("ERR (Error)"), {3840, 840, 2775, 495});
    chkACF =
        ui::addCheckBox(this, "chkACF", QStringLiteral("ACF (AC Fail)"), {3840, 1440, 2535, 495});
    chkOPF = ui::addCheckBox(this, "chkOPF", QStringLiteral("OPF (Output Fail)"),
                             {3840, 2040, 2655, 495});
    chkSNSP = ui::addCheckBox(this, "chkSNSP", QStringLiteral("SNSP (Sense Protection)"),
                              {3840, 2640, 3015, 495});
    cmdSet = ui::addButton(this, "cmdSet", QStringLiteral("Set Mask"), {1440, 3360, 1215, 495});
    cmdCancel = ui::addButton(this, "cmdCancel", QStringLiteral("Cancel"), {4560, 3360, 1215, 495});
    // Each box's bit in the mask word. The bits are distinct, so summing the ticked bits equals
    // OR-ing them.
    conditions_ = {{{chkCV, 1},
                    {chkCC, 2},
                    {chkOV, 8},
                    {chkOTP, 16},
                    {chkSD, 32},
                    {chkFOLD, 64},
                    {chkERR, 128},
                    {chkACF, 1024},
                    {chkOPF, 2048},
                    {chkSNSP, 4096}}};

    connect(cmdSet, &QPushButton::clicked, this, &Mask::cmdSet_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &Mask::cmdCancel_Click);
    // Runs after the table is filled, since Form_Load walks conditions_.
    Form_Load();
}

void Mask::Form_Load() {
    // Without a usable reply nothing is known to be masked: every box stays unticked.
    const Kelvane::Word unmasked =
        session_->perform([](Kelvane& supply) { return supply.UNMASK(); });
    // No usable reply: return with every box unticked.
    if (!unmasked) {
        return;
    }
    for (const Condition& condition : conditions_) {
        // A bit set in the UNMASK reply means unmasked, so a box is ticked only when its bit is
        // clear; e.g. a reply of 3 leaves CV and CC unticked and ticks the other eight.
        condition.box->setChecked((*unmasked & condition.bit) == 0);
    }
}

void Mask::cmdSet_Click() {
    // E.g. with CV and OV ticked, 1 + 8 = 9 is sent.
    int16_t masked = 0;
    for (const Condition& condition : conditions_) {
        if (condition.box->isChecked()) {
            masked = static_cast<int16_t>(masked + condition.bit);
        }
    }
    // The mask is first set to 0 and then to the sum, both in one perform call. The returned value
    // is not used, and the dialog closes either way.
    session_->perform([masked](Kelvane& supply) {
        supply.Mask(0);
        return supply.Mask(masked);
    });
    accept();
}

void Mask::cmdCancel_Click() { reject(); }
