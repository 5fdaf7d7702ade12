#pragma once

#include "session/Target.h"

#include "instrument/Kelvane.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The voltage and current soft limits and the over-voltage protection level: each set on its
// own, checked against the instrument's error register, reported in the dialog's result area.
class Protection : public QDialog {
    Q_OBJECT

public:
    // On the instrument of the window that opens it (the panel's unless told).
    explicit Protection(QWidget* parent = nullptr,
                        session::Target instrument = session::Target::Panel);

public slots:
    void Form_Load();
    void cmdVoltage_Click();
    void cmdCurrent_Click();
    void cmdOVP_Click();
    void cmdCancel_Click();

private:
    session::Target instrument_;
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
