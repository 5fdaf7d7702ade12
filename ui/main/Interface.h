#pragma once

#include <QMainWindow>

#include <optional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class BusMenu;
class ViewMenu;

// The main window: connection, identity, output setting and read-back, the result area, and
// the menus of registers, utilities, protection, fault mask and About.
class Interface : public QMainWindow {
    Q_OBJECT

public:
    explicit Interface(QWidget* parent = nullptr);
    // The panel is gone: the owner no longer serves requests aimed at it.
    ~Interface() override;

    bool isConnected() const { return Connected; }
    ViewMenu* viewMenu() const { return viewMenu_; }

public slots:
    void Form_Load();
    void cmdConnect_Click();
    void cmdID_Click();
    void cmdRead_Click();
    void cmdWrite_Click();
    void cmdExit_Click();
    void Form_Unload();

    void mnuExit_Click();
    void mnuStatus_Click();
    void mnuAccuStatus_Click();
    void mnuFault_Click();
    void mnuSetSwitch_Click();
    void mnuCheckError_Click();
    void mnuSetDelay_Click();
    void mnuTrigger_Click();
    void mnuClear_Click();
    void mnuReset_Click();
    void mnuSetProtection_Click();
    void mnuSetMask_Click();
    void mnuAbout_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createMenus();
    void setTabOrderOfControls();
    void setInstrumentControlsEnabled(bool enabled);
    void report(const QString& title, const QString& message);
    void showRegister(std::optional<int16_t> word, const QString& title);

    bool Connected = false;

    QPushButton* cmdID;
    QLabel* Label6;
    QLineEdit* txtID;
    QPushButton* cmdRead;
    QLabel* Label4;
    QLineEdit* txtRdVoltage;
    QLabel* Label5;
    QLineEdit* txtRdCurrent;
    QPushButton* cmdWrite;
    QLabel* Label2;
    QLineEdit* txtWrtVoltage;
    QLabel* Label3;
    QLineEdit* txtWrtCurrent;
    QGroupBox* frameOutput;
    QLabel* lblOutput;
    QPushButton* cmdConnect;
    QLabel* Label1;
    QComboBox* cboAddress;
    QPushButton* cmdExit;

    QMenu* mnuFile;
    QAction* mnuExit;
    QMenu* mnuRegisters;
    QAction* mnuStatus;
    QAction* mnuAccuStatus;
    QAction* mnuFault;
    QMenu* mnuUtility;
    QAction* mnuSetSwitch;
    QAction* mnuCheckError;
    QAction* mnuSetDelay;
    QAction* mnuTrigger;
    QAction* mnuClear;
    QAction* mnuReset;
    QMenu* mnuProtection;
    QAction* mnuSetProtection;
    QMenu* mnuMask;
    QAction* mnuSetMask;
    QAction* mnuAbout;

    ViewMenu* viewMenu_; // the added windows, beside the forms
    BusMenu* busMenu_;   // which bus, beside the forms
};
