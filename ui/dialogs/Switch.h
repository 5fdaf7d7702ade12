#pragma once

#include <memory>

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace session {
class Session;
}
class QRadioButton;

// The on/off switches AUXA, AUXB, HOLD, LOC, OUT, SRQ and the foldback mode: read on load,
// all written back by "Set".
class Switch : public QDialog {
    Q_OBJECT

public:
    // On the supply of the window that opens it.
    explicit Switch(std::shared_ptr<session::Session> session, QWidget* parent = nullptr);

public slots:
    void Form_Load();
    void cmdSet_Click();
    void cmdCancel_Click();

private:
    std::shared_ptr<session::Session> session_;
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
