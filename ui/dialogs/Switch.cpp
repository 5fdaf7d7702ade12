#include "ui/dialogs/Switch.h"

#include "globals/GlobalValues.h"
#include "ui/Controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

constexpr int16_t kOn = 1;
constexpr int16_t kLocUnavailable = -1;

bool isOn(const Kelvane::Word& state) { return state == kOn; }
int16_t stateOf(const QCheckBox* box) { return box->isChecked() ? int16_t{1} : int16_t{0}; }

} // namespace

Switch::Switch(QWidget* parent) : QDialog(parent) {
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
    Kelvane& supply = GlobalValues::Supply();
    chkAuxA->setChecked(isOn(supply.AUXA()));
    chkAuxB->setChecked(isOn(supply.AUXB()));
    chkHold->setChecked(isOn(supply.HOLD()));
    if (isOn(supply.LOC())) {
        chkLoc->setChecked(true);
    } else if (supply.LOC() == kLocUnavailable) {
        chkLoc->setEnabled(false); // this instrument has no local lockout
    }
    chkOut->setChecked(isOn(supply.OUT()));
    chkSrq->setChecked(isOn(supply.SRQ()));
    const Kelvane::Word fold = supply.FOLD();
    if (fold == 0) {
        optOFF->setChecked(true);
    } else if (fold == 1) {
        optCV->setChecked(true);
    } else if (fold == 2) {
        optCC->setChecked(true);
    }
}

void Switch::cmdSet_Click() {
    Kelvane& supply = GlobalValues::Supply();
    supply.AUXA(stateOf(chkAuxA));
    supply.AUXB(stateOf(chkAuxB));
    supply.HOLD(stateOf(chkHold));
    if (chkLoc->isEnabled()) {
        supply.LOC(stateOf(chkLoc));
    }
    supply.OUT(stateOf(chkOut));
    supply.SRQ(stateOf(chkSrq));
    const int16_t fold = optOFF->isChecked() ? 0 : optCV->isChecked() ? 1 : 2;
    supply.FOLD(fold);
    accept();
}

void Switch::cmdCancel_Click() { reject(); }
