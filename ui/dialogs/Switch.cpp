/*
 * Shows and sets the supply's on/off switches (AUXA, AUXB, HOLD, LOC, OUT, SRQ) as check boxes and
 * its FOLD mode as three option buttons. Form_Load reads every setting in one session call and
 * ticks the controls; cmdSet_Click sends them all back in one call and closes. LOC is special: if
 * a repeated LOC query answers -1, its box is disabled, and a disabled LOC box is left out of what
 * is sent.
 */
#include "ui/dialogs/Switch.h"

#include "globals/GlobalValues.h"
#include "instrument/Kelvane.h"
#include "session/Session.h"
#include "ui/Controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

// A switch reads as on only when its reply equals 1; any other reply leaves its box unticked.
constexpr int16_t kOn = 1;
// Reply to the repeated LOC query that marks LOC as absent; it disables the LOC box.
constexpr int16_t kLocUnavailable = -1;

bool isOn(const Kelvane::Word& state) { return state == kOn; }
// Ticked sends 1, unticked 0.
int16_t stateOf(const QCheckBox* box) { return box->isChecked() ? int16_t{1} : int16_t{0}; }

} // namespace

Switch::Switch(std::shared_ptr<session::Session> session, QWidget* parent)
    : QDialog(parent), session_(std::move(session)) {
    setObjectName(QStringLiteral("Switch"));
    setWindowTitle(QStringLiteral("Switch Setting"));
    ui::sizeClientInTwips(this, 5760, 3945);

    Frame1 =
        ui::addFrame(this, "Frame1", QStringLiteral("On / Off Settings"), {360, 360, 1935, 3255});
    chkAuxA = ui::addCheckBox(Frame1, "chkAuxA", QStringLiteral("AUXA"), {240, 360, 1455, 255});
    chkAuxB = ui::addCheckBox(Frame1, "chkAuxB", QStringLiteral("AUXB"), {240, 720, 1335, 375});
    chkHold = ui::addCheckBox(Frame1, "chkHold", QStringLiteral("HOLD"), {240, 1200, 1335, 375});
    chkLoc = ui::addCheckBox(Frame1, "chkLoc", QStringLiteral("LOC"), {240, 1680, 1575, 375});
    chkOut = ui::addCheckBox(Frame1, "chkOut", QStringLiteral("OUT"), {240, 2160, 1215, 375});
    chkSrq = ui::addCheckBox(Frame1, "chkSrq", QStringLiteral("SRQ"), {240, 2640, 1335, 375});
    Frame2 = ui::addFrame(this, "Frame2", QStringLiteral("FOLD Settings"), {2640, 360, 2055, 1575});
    optOFF = ui::addOptionButton(Frame2, "optOFF", QStringLiteral("OFF"), {240, 360, 1455, 255});
    optCV = ui::addOptionButton(Frame2, "optCV", QStringLiteral("CV"), {240, 720, 1575, 375});
    optCC = ui::addOptionButton(Frame2, "optCC", QStringLiteral("CC"), {240, 1200, 1575, 255});
    cmdCancel = ui::addButton(this, "cmdCancel", QStringLiteral("Cancel"), {2880, 3120, 1095, 495});
    cmdSet = ui::addButton(this, "cmdSet", QStringLiteral("Set"), {4440, 3120, 1095, 495});

    connect(cmdSet, &QPushButton::clicked, this, &Switch::cmdSet_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &Switch::cmdCancel_Click);
    Form_Load();
}

void Switch::Form_Load() {
    struct Switches {
        Kelvane::Word auxA, auxB, hold, loc, locAgain, out, srq, fold;
    };
    // LOC is asked a second time when the first answer was not "on", as the panel always has.
    const Switches read = session_->perform([](Kelvane& supply) {
        Switches got;
        got.auxA = supply.AUXA();
        got.auxB = supply.AUXB();
        got.hold = supply.HOLD();
        got.loc = supply.LOC();
        if (!isOn(got.loc)) {
            // Read only when the first answer was not on; otherwise locAgain is left unset and
            // never looked at.
            got.locAgain = supply.LOC();
        }
        got.out = supply.OUT();
        got.srq = supply.SRQ();
        got.fold = supply.FOLD();
        return got;
    });
    chkAuxA->setChecked(isOn(read.auxA));
    chkAuxB->setChecked(isOn(read.auxB));
    chkHold->setChecked(isOn(read.hold));
    // A LOC box that is neither on nor disabled stays unticked and enabled.
    if (isOn(read.loc)) {
        chkLoc->setChecked(true);
    } else if (read.locAgain == kLocUnavailable) {
        chkLoc->setEnabled(false); // this instrument has no local lockout
    }
    chkOut->setChecked(isOn(read.out));
    chkSrq->setChecked(isOn(read.srq));
    const Kelvane::Word fold = read.fold;
    // FOLD 0, 1 and 2 select OFF, CV and CC; any other reply selects no option.
    if (fold == 0) {
        optOFF->setChecked(true);
    } else if (fold == 1) {
        optCV->setChecked(true);
    } else if (fold == 2) {
        optCC->setChecked(true);
    }
}

void Switch::cmdSet_Click() {
    // A disabled LOC box gives no value, so LOC is not sent.
    const std::optional<int16_t> loc =
        chkLoc->isEnabled() ? std::optional<int16_t>(stateOf(chkLoc)) : std::nullopt;
    // OFF gives 0, CV gives 1, anything else gives 2: the same codes Form_Load reads back.
    const int16_t fold = optOFF->isChecked() ? 0 : optCV->isChecked() ? 1 : 2;
    // Every value is taken from the boxes before perform, so the lambda holds plain numbers. The
    // settings are sent in a fixed order with FOLD last, and its return value is not used.
    session_->perform([auxA = stateOf(chkAuxA), auxB = stateOf(chkAuxB), hold = stateOf(chkHold),
                       loc, out = stateOf(chkOut), srq = stateOf(chkSrq), fold](Kelvane& supply) {
        supply.AUXA(auxA);
        supply.AUXB(auxB);
        supply.HOLD(hold);
        if (loc) {
            supply.LOC(*loc);
        }
        supply.OUT(out);
        supply.SRQ(srq);
        return supply.FOLD(fold);
    });
    accept();
}

void Switch::cmdCancel_Click() { reject(); }
