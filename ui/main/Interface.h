#pragma once

#include <QMainWindow>

#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class BusMenu;
class Kelvane;
class ViewMenu;

namespace session {
class Session;
}

// The main window: connection, identity, output setting and read-back, the result area, and
// the menus of registers, utilities, protection, fault mask and About. The program opens one
// at start ("Orvandel"); windows added beside it ("Orvandel 2", ...) are the same form, each
// driving a supply of its own on the same bus through its own session.
class Interface : public QMainWindow {
    Q_OBJECT

public:
    // The window the program opens at start.
    explicit Interface(QWidget* parent = nullptr);
    // A window added beside it: `number` names it.
    explicit Interface(int number, QWidget* parent = nullptr);
    // The window is gone: its session is closed (nothing is served for it any more).
    ~Interface() override;

    bool isConnected() const { return Connected; }
    ViewMenu* viewMenu() const { return viewMenu_; }
    BusMenu* busMenu() const { return busMenu_; }
    // Its supply on the bus (whatever address it is connected to, or none).
    const std::shared_ptr<session::Session>& session() const { return session_; }
    // 1 for the window opened at start, 2, 3, ... for those added.
    int number() const { return number_; }
    bool isAdded() const { return number_ > 1; }
    // The address the window is connected to; nothing while it is not.
    std::optional<int> connectedAddress() const;
    // The GPIB Address box's text (kept between runs for added windows).
    QString addressText() const;
    void setAddressText(const QString& text);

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

signals:
    // The window the program opened at start is closing: the program ends with it.
    void closing();
    // The window is going away (said first thing in its destruction).
    void gone(Interface* window);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createMenus();
    void setTabOrderOfControls();
    void setInstrumentControlsEnabled(bool enabled);
    void report(const QString& title, const QString& message);
    void showRegister(std::optional<int16_t> word, const QString& title);
    void build();
    QString title() const;
    // Connect on a control system: the address box holds a device's name.
    void connectDevice(const QString& name);

    int number_ = 1;
    std::shared_ptr<session::Session> session_;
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
