#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The instrument's delay time in seconds, sent as a 32-bit number.
class frmDelay : public QDialog {
    Q_OBJECT

public:
    explicit frmDelay(QWidget* parent = nullptr);

public slots:
    void Form_Load();
    void cmdSet_Click();
    void cmdCancel_Click();

private:
    QLabel* Label1;
    QLineEdit* txtDelay;
    QPushButton* cmdSet;
    QPushButton* cmdCancel;
};
