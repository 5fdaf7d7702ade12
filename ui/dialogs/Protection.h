#pragma once

#include <memory>

#include "instrument/Kelvane.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace session {
class Session;
}

// The voltage and current soft limits and the over-voltage protection level: each set on its
// own, checked against the instrument's error register, reported in the dialog's result area.
class Protection : public QDialog {
    Q_OBJECT

public:
    // On the supply of the window that opens it.
    explicit Protection(std::shared_ptr<session::Session> session, QWidget* parent = nullptr);

public slots:
    void Form_Load();
    void cmdVoltage_Click();
    void cmdCurrent_Click();
    void cmdOVP_Click();
    void cmdCancel_Click();

private:
    std::shared_ptr<session::Session> session_;
    using SetMember = double (Kelvane::*)(const Argument&);
    void setValue(const QLineEdit* box, SetMember member, const QString& successText);
    void report(const QString& title, const QString& message);

    QPushButton* cmdVoltage;
    QLineEdit* txtVoltage;
    QPushButton* cmdCurrent;
    QLineEdit* txtCurrent;
    QPushButton* cmdOVP;
    QLineEdit* txtOVP;
    QGroupBox* frameOutput;
    QLabel* lblOutput;
    QPushButton* cmdCancel;
};
