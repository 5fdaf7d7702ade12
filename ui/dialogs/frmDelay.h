#pragma once

#include "session/Target.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The instrument's delay time in seconds, sent as a 32-bit number.
class frmDelay : public QDialog {
    Q_OBJECT

public:
    // On the instrument of the window that opens it (the panel's unless told).
    explicit frmDelay(QWidget* parent = nullptr,
                      session::Target instrument = session::Target::Panel);

public slots:
    void Form_Load();
    void cmdSet_Click();
    void cmdCancel_Click();

private:
    session::Target instrument_;
    QLabel* Label1;
    QLineEdit* txtDelay;
    QPushButton* cmdSet;
    QPushButton* cmdCancel;
};
