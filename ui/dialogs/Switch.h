#pragma once

#include "session/Target.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

// The on/off switches AUXA, AUXB, HOLD, LOC, OUT, SRQ and the foldback mode: read on load,
// all written back by "Set".
class Switch : public QDialog {
    Q_OBJECT

public:
    // On the instrument of the window that opens it (the panel's unless told).
    explicit Switch(QWidget* parent = nullptr, session::Target instrument = session::Target::Panel);

public slots:
    void Form_Load();
    void cmdSet_Click();
    void cmdCancel_Click();

private:
    session::Target instrument_;
    QGroupBox* Frame1;
    QCheckBox* chkAuxA;
    QCheckBox* chkAuxB;
    QCheckBox* chkHold;
    QCheckBox* chkLoc;
    QCheckBox* chkOut;
    QCheckBox* chkSrq;
    QGroupBox* Frame2;
    QRadioButton* optOFF;
    QRadioButton* optCV;
    QRadioButton* optCC;
    QPushButton* cmdCancel;
    QPushButton* cmdSet;
};
