#pragma once

#include <memory>

#include <QDialog>

#include <array>

class QCheckBox;
class QPushButton;

namespace session {
class Session;
}

// The fault mask: a ticked box is a masked condition. Read with UNMASK on load, sent by
// "Set Mask".
class Mask : public QDialog {
    Q_OBJECT

public:
    // On the supply of the window that opens it.
    explicit Mask(std::shared_ptr<session::Session> session, QWidget* parent = nullptr);

public slots:
    void Form_Load();
    void cmdSet_Click();
    void cmdCancel_Click();

private:
    std::shared_ptr<session::Session> session_;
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
