#pragma once

#include "bus/BusChoice.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Bus > Choose Bus...: one bus of five kinds, opened on the bus in use. OK checks the fields
// first and says in the dialog what is wrong; nothing changes until they are right.
class BusDialog final : public QDialog {
    Q_OBJECT

public:
    explicit BusDialog(const bus::BusChoice& inUse, QWidget* parent = nullptr);

    // The bus the fields describe, or nothing with the reason shown in the dialog.
    std::optional<bus::BusChoice> choice();
    // What OK accepted.
    const std::optional<bus::BusChoice>& accepted() const { return accepted_; }

public slots:
    void cmdOK_Click();
    void cmdRefresh_Click(); // lists the serial ports the system has now
    void cmdBrowse_Click();

private:
    void show(const bus::BusChoice& choice);
    void enableFields();
    std::optional<bus::BusChoice> refuse(const QString& reason);

    QRadioButton* optLibrary_;
    QRadioButton* optSerial_;
    QRadioButton* optNetwork_;
    QRadioButton* optSimulated_;
    QRadioButton* optTango_;
    QRadioButton* optAutomatic_;
    QRadioButton* optLibraryFile_;
    QLineEdit* txtLibrary_;
    QPushButton* cmdBrowse_;
    QListWidget* lstPorts_;
    QPushButton* cmdRefresh_;
    QLineEdit* txtDevice_;
    QComboBox* cboBaud_;
    QLineEdit* txtHost_;
    QLineEdit* txtPort_;
    QSpinBox* spnAddress_;
    QLineEdit* txtMoreAddresses_;
    QLineEdit* txtTangoHost_;
    QLineEdit* txtTangoPort_;
    QLineEdit* txtTangoDevice_;
    QLabel* lblProblem_;
    std::optional<bus::BusChoice> accepted_;
};
