#pragma once

#include <memory>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace session {
class Session;
}

// The instrument's delay time in seconds, sent as a 32-bit number.
class frmDelay : public QDialog {
    Q_OBJECT

public:
    // On the supply of the window that opens it.
    explicit frmDelay(std::shared_ptr<session::Session> session, QWidget* parent = nullptr);

public slots:
    void Form_Load();
    void cmdSet_Click();
    void cmdCancel_Click();

private:
    std::shared_ptr<session::Session> session_;
    QLabel* Label1;
    QLineEdit* txtDelay;
    QPushButton* cmdSet;
    QPushButton* cmdCancel;
};
