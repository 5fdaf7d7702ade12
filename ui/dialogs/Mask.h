#pragma once

#include "session/Target.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QPushButton;

// The fault mask: a ticked box is a masked condition. Read with UNMASK on load, sent by
// "Set Mask".
class Mask : public QDialog {
    Q_OBJECT

public:
    // On the instrument of the window that opens it (the panel's unless told).
    explicit Mask(QWidget* parent = nullptr, session::Target instrument = session::Target::Panel);

public slots:
    void Form_Load();
    void cmdSet_Click();
    void cmdCancel_Click();

private:
    session::Target instrument_;
    struct Condition {
        QCheckBox* box;
        int16_t bit;
    };

    QCheckBox* chkCV;
    QCheckBox* chkCC;
    QCheckBox* chkOV;
    QCheckBox* chkOTP;
    QCheckBox* chkSD;
    QCheckBox* chkFOLD;
    QCheckBox* chkERR;
    QCheckBox* chkACF;
    QCheckBox* chkOPF;
    QCheckBox* chkSNSP;
    QPushButton* cmdSet;
    QPushButton* cmdCancel;
    std::array<Condition, 10> conditions_; // in table order
};
