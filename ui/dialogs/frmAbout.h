#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The program's name, version and description, and a way to the system-information tool.
class frmAbout : public QDialog {
    Q_OBJECT

public:
    explicit frmAbout(QWidget* parent = nullptr);

public slots:
    void Form_Load();
    void cmdOK_Click();
    void cmdSysInfo_Click();

private:
    QLabel* picIcon;
    QLabel* lblTitle;
    QLabel* lblVersion;
    QLabel* lblDescription;
    QFrame* Line1Shadow;
    QFrame* Line1Highlight;
    QLabel* lblDisclaimer;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;
};
