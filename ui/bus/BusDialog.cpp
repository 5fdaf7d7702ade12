/*
 * Lets the operator pick one bus of five kinds: a driver library (automatic or a named file), a
 * "++" controller on a serial port or the network, simulated supplies, or a TANGO control system.
 * The constructor builds the widgets and layout, wires every radio button to enableFields, lists
 * the serial ports, then fills the fields from the bus in use. OK runs choice(), which checks only
 * the checked kind's fields and either builds a BusChoice or writes the reason into lblProblem_
 * through refuse. Only a valid choice closes the dialog, and callers read it from accepted() after
 * exec.
 */
#include "ui/bus/BusDialog.h"

#include "bus/TransportPlugin.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The rates the combo offers; show adds any other rate the serial bus in use has.
constexpr int kBaudRates[] = {9600, 19200, 38400, 57600, 115200};
constexpr int kDefaultBaud = 115200;

// Sets the object name and hands back the same pointer, so a widget is created and named in one
// expression.
template <typename Widget> Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A line edit with both an object name and an accessible name.
QLineEdit* field(QWidget* parent, const char* name, const QString& accessibleName) {
    auto* edit = named(new QLineEdit(parent), name);
    edit->setAccessibleName(accessibleName);
    return edit;
}

} // namespace

BusDialog::BusDialog(const bus::BusChoice& inUse, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BusDialog"));
    setWindowTitle(QStringLiteral("Bus"));
    setModal(true);

    optLibrary_ =
        named(new QRadioButton(QStringLiteral("&GPIB board through its driver library"), this),
              "optLibrary");
    optAutomatic_ =
        named(new QRadioButton(QStringLiteral("&Automatic (the usual driver libraries)"), this),
              "optAutomatic");
    optLibraryFile_ =
        named(new QRadioButton(QStringLiteral("This library &file:"), this), "optLibraryFile");
    // Putting the two library sub-options in their own group takes them out of the siblings'
    // automatic exclusivity, so picking Automatic or Library file does not uncheck the top-level
    // kind. The five kinds remain exclusive with one another as siblings of this dialog.
    auto* libraryKind = new QButtonGroup(this);
    libraryKind->addButton(optAutomatic_);
    libraryKind->addButton(optLibraryFile_);
    txtLibrary_ = field(this, "txtLibrary", QStringLiteral("Library file"));
    cmdBrowse_ = named(new QPushButton(QStringLiteral("&Browse..."), this), "cmdBrowse");

    optSerial_ = named(
        new QRadioButton(QStringLiteral("\"++\" controller on a &serial port"), this), "optSerial");
    // Each item shows the port with its details; the bare device path is stored under Qt::UserRole
    // (see cmdRefresh_Click).
    lstPorts_ = named(new QListWidget(this), "lstPorts");
    lstPorts_->setAccessibleName(QStringLiteral("Serial ports"));
    cmdRefresh_ = named(new QPushButton(QStringLiteral("&Refresh"), this), "cmdRefresh");
    txtDevice_ = field(this, "txtDevice", QStringLiteral("Serial device"));
    txtDevice_->setPlaceholderText(QStringLiteral("/dev/ttyUSB0, /dev/serial/by-id/..., COM7"));
    cboBaud_ = named(new QComboBox(this), "cboBaud");
    cboBaud_->setAccessibleName(QStringLiteral("Baud rate"));
    for (const int baud : kBaudRates) {
        cboBaud_->addItem(QString::number(baud), baud);
    }

    optNetwork_ = named(new QRadioButton(QStringLiteral("\"++\" controller on the &network"), this),
                        "optNetwork");
    txtHost_ = field(this, "txtHost", QStringLiteral("Host"));
    txtHost_->setPlaceholderText(QStringLiteral("name, IPv4 or IPv6 address"));
    txtPort_ = field(this, "txtPort", QStringLiteral("Port"));

    optSimulated_ =
        named(new QRadioButton(QStringLiteral("Si&mulated power supply"), this), "optSimulated");
    spnAddress_ = named(new QSpinBox(this), "spnAddress");
    spnAddress_->setAccessibleName(QStringLiteral("Simulated supply's address"));
    // The same 0 to 30 range that the "More supplies" refusal in choice() names.
    spnAddress_->setRange(0, 30);
    txtMoreAddresses_ =
        field(this, "txtMoreAddresses", QStringLiteral("Addresses of more simulated supplies"));
    txtMoreAddresses_->setPlaceholderText(QStringLiteral("none, or 5,7"));

    optTango_ = named(new QRadioButton(QStringLiteral("&TANGO control system (the supplies are its "
                                                      "devices)"),
                                       this),
                      "optTango");
    txtTangoHost_ = field(this, "txtTangoHost", QStringLiteral("Database host"));
    txtTangoHost_->setPlaceholderText(QStringLiteral("name, IPv4 or IPv6 address"));
    txtTangoPort_ = field(this, "txtTangoPort", QStringLiteral("Database port"));
    txtTangoDevice_ =
        field(this, "txtTangoDevice", QStringLiteral("Device of a server without a database"));
    txtTangoDevice_->setPlaceholderText(QStringLiteral("empty: the database; else lab/supply/2"));

    // Shows the refusal reason from refuse, or the note about a bus in use that the dialog cannot
    // offer.
    lblProblem_ = named(new QLabel(this), "lblProblem");
    lblProblem_->setWordWrap(true);
    lblProblem_->setStyleSheet(QStringLiteral("color: #b02020"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));

    // Layout: each kind, its fields indented under it.
    const auto indented = [](QLayout* inner) {
        auto* row = new QHBoxLayout;
        row->addSpacing(24);
        row->addLayout(inner);
        return row;
    };
    auto* library = new QGridLayout;
    library->addWidget(optAutomatic_, 0, 0, 1, 3);
    library->addWidget(optLibraryFile_, 1, 0);
    library->addWidget(txtLibrary_, 1, 1);
    library->addWidget(cmdBrowse_, 1, 2);
    auto* serial = new QFormLayout;
    auto* ports = new QHBoxLayout;
    ports->addWidget(lstPorts_);
    ports->addWidget(cmdRefresh_, 0, Qt::AlignTop);
    serial->addRow(QStringLiteral("Ports found:"), ports);
    serial->addRow(QStringLiteral("&Device:"), txtDevice_);
    serial->addRow(QStringLiteral("Ba&ud rate:"), cboBaud_);
    auto* network = new QFormLayout;
    network->addRow(QStringLiteral("&Host:"), txtHost_);
    network->addRow(QStringLiteral("&Port:"), txtPort_);
    auto* simulated = new QFormLayout;
    simulated->addRow(QStringLiteral("A&ddress:"), spnAddress_);
    simulated->addRow(QStringLiteral("More supplies &at:"), txtMoreAddresses_);

    auto* tango = new QFormLayout;
    tango->addRow(QStringLiteral("H&ost:"), txtTangoHost_);
    tango->addRow(QStringLiteral("Po&rt:"), txtTangoPort_);
    tango->addRow(QStringLiteral("No database, de&vice:"), txtTangoDevice_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(optLibrary_);
    layout->addLayout(indented(library));
    layout->addWidget(optSerial_);
    layout->addLayout(indented(serial));
    layout->addWidget(optNetwork_);
    layout->addLayout(indented(network));
    layout->addWidget(optSimulated_);
    layout->addLayout(indented(simulated));
    layout->addWidget(optTango_);
    layout->addLayout(indented(tango));
    layout->addWidget(lblProblem_);
    layout->addWidget(buttons);
    // The list is capped at 90 pixels before the size hint is taken, so the dialog opens 560
    // pixels wide at the height its layout needs.
    lstPorts_->setMaximumHeight(90);
    resize(560, sizeHint().height());

    // toggled fires for the button that is unchecked as well as for the one that is checked, so
    // each switch of kind updates the fields of both kinds.
    for (QRadioButton* kind : {optLibrary_, optSerial_, optNetwork_, optSimulated_, optTango_,
                               optAutomatic_, optLibraryFile_}) {
        connect(kind, &QRadioButton::toggled, this, &BusDialog::enableFields);
    }
    // A null item, as when Refresh clears the list, leaves a typed device as it is.
    connect(lstPorts_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) {
            txtDevice_->setText(item->data(Qt::UserRole).toString());
        }
    });
    connect(cmdRefresh_, &QPushButton::clicked, this, &BusDialog::cmdRefresh_Click);
    connect(cmdBrowse_, &QPushButton::clicked, this, &BusDialog::cmdBrowse_Click);
    connect(buttons, &QDialogButtonBox::accepted, this, &BusDialog::cmdOK_Click);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The ports are listed before show fills the fields, so txtDevice_ ends with the device of the
    // bus in use and not with one from the list.
    cmdRefresh_Click();
    show(inUse);
}

// Every field is first reset to its default (Automatic, 115200 baud, port 1234, address 2, the
// TANGO database from TANGO_HOST or localhost:10000 when that gives no value). Then only the kind
// in use is checked and its fields are filled, so the other kinds show their defaults.
void BusDialog::show(const bus::BusChoice& choice) {
    optAutomatic_->setChecked(true);
    cboBaud_->setCurrentText(QString::number(kDefaultBaud));
    txtPort_->setText(QStringLiteral("1234"));
    spnAddress_->setValue(2);
    txtMoreAddresses_->clear();
    // The database TANGO_HOST names, as every TANGO client takes it.
    const bus::ControlSystem database =
        bus::databaseFromTangoHost(qEnvironmentVariable("TANGO_HOST").toStdString())
            .value_or(bus::ControlSystem{"localhost", 10000, {}});
    txtTangoHost_->setText(QString::fromStdString(database.host));
    txtTangoPort_->setText(QString::number(database.port));
    txtTangoDevice_->clear();
    if (const auto* library = std::get_if<bus::DriverLibrary>(&choice)) {
        optLibrary_->setChecked(true);
        // An empty path stands for the automatic choice, so Automatic stays checked.
        if (!library->path.empty()) {
            optLibraryFile_->setChecked(true);
            txtLibrary_->setText(QString::fromStdString(library->path));
        }
    } else if (const auto* controller = std::get_if<bus::Controller>(&choice)) {
        if (const auto* port = std::get_if<gpib::transport::SerialAddress>(&controller->address)) {
            optSerial_->setChecked(true);
            txtDevice_->setText(QString::fromStdString(port->device));
            // A rate that is not listed, for example 4800, is appended so that the findData below
            // finds it and selects it.
            if (cboBaud_->findData(port->baud) < 0) {
                cboBaud_->addItem(QString::number(port->baud), port->baud);
            }
            cboBaud_->setCurrentIndex(cboBaud_->findData(port->baud));
        } else if (const auto* network =
                       std::get_if<gpib::transport::TcpAddress>(&controller->address)) {
            optNetwork_->setChecked(true);
            txtHost_->setText(QString::fromStdString(network->host));
            txtPort_->setText(QString::number(network->port));
        } else {
            // A gateway is chosen with --adapter vxi11://...; the dialog offers the others.
            optLibrary_->setChecked(true);
            // The dialog has no fields for this kind of address. The library kind is checked, so
            // pressing OK without choosing another kind replaces the bus in use with the automatic
            // library.
            lblProblem_->setText(
                QStringLiteral("In use: %1 (from the command line). OK chooses one of these "
                               "instead.")
                    .arg(QString::fromStdString(bus::describe(choice))));
        }
    } else if (const auto* system = std::get_if<bus::ControlSystem>(&choice)) {
        optTango_->setChecked(true);
        txtTangoHost_->setText(QString::fromStdString(system->host));
        txtTangoPort_->setText(QString::number(system->port));
        txtTangoDevice_->setText(QString::fromStdString(system->device));
    } else {
        // The only kind left is a simulated supply, so std::get cannot fail here.
        optSimulated_->setChecked(true);
        const auto& supplies = std::get<bus::SimulatedSupply>(choice);
        spnAddress_->setValue(supplies.address);
        // Other addresses {5, 7} show as "5,7", the form that choice() reads back.
        QStringList more;
        for (const int address : supplies.others) {
            more << QString::number(address);
        }
        txtMoreAddresses_->setText(more.join(QLatin1Char(',')));
    }
    // Called directly because setChecked on a button that is already checked emits no toggled, and
    // the enabled states must still match the choice.
    enableFields();
}

// A field is enabled only while its kind is checked. The library sub-options also need
// optLibrary_, and the path field and Browse need both Library and Library file.
void BusDialog::enableFields() {
    optAutomatic_->setEnabled(optLibrary_->isChecked());
    optLibraryFile_->setEnabled(optLibrary_->isChecked());
    txtLibrary_->setEnabled(optLibrary_->isChecked() && optLibraryFile_->isChecked());
    cmdBrowse_->setEnabled(txtLibrary_->isEnabled());
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lstPorts_, cmdRefresh_, txtDevice_, cboBaud_}) {
        widget->setEnabled(optSerial_->isChecked());
    }
    txtHost_->setEnabled(optNetwork_->isChecked());
    txtPort_->setEnabled(optNetwork_->isChecked());
    spnAddress_->setEnabled(optSimulated_->isChecked());
    txtMoreAddresses_->setEnabled(optSimulated_->isChecked());
    for (QLineEdit* edit : {txtTangoHost_, txtTangoPort_, txtTangoDevice_}) {
        edit->setEnabled(optTango_->isChecked());
    }
}

// Fills the list again from the transport plugin; without a plugin the list stays empty.
void BusDialog::cmdRefresh_Click() {
    lstPorts_->clear();
    std::string missing;
    TransportPlugin* plugin = bus::transports(missing);
    if (plugin == nullptr) {
        return; // the device can still be typed in; installing it says what is missing
    }
    for (const TransportPlugin::SerialPort& port : plugin->serialPorts()) {
        QStringList known;
        // Empty details are dropped. Location /dev/ttyUSB0 with description "USB serial", no
        // manufacturer and serial number 12 shows as "/dev/ttyUSB0 (USB serial, serial number
        // 12)".
        for (const QString& detail :
             {port.description, port.manufacturer,
              port.serialNumber.isEmpty()
                  ? QString()
                  : QStringLiteral("serial number %1").arg(port.serialNumber)}) {
            if (!detail.isEmpty()) {
                known << detail;
            }
        }
        auto* item = new QListWidgetItem(
            known.isEmpty()
                ? port.location
                : QStringLiteral("%1 (%2)").arg(port.location, known.join(QStringLiteral(", "))));
        // Only the location is stored, so picking an item copies the bare device into txtDevice_.
        item->setData(Qt::UserRole, port.location);
        lstPorts_->addItem(item);
    }
}

// The file dialog opens at the current path; cancelling returns an empty path, which leaves the
// field unchanged.
void BusDialog::cmdBrowse_Click() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("GPIB Driver Library"),
                                                      txtLibrary_->text());
    if (!path.isEmpty()) {
        txtLibrary_->setText(path);
    }
}

// Lets each check in choice() refuse in a single return statement.
std::optional<bus::BusChoice> BusDialog::refuse(const QString& reason) {
    lblProblem_->setText(reason);
    return std::nullopt;
}

// Clears any earlier reason first, so a valid choice leaves no stale message. The kinds are tried
// in a fixed order, and the simulated supply is the fallthrough case.
std::optional<bus::BusChoice> BusDialog::choice() {
    lblProblem_->clear();
    if (optLibrary_->isChecked()) {
        if (optAutomatic_->isChecked()) {
            return bus::DriverLibrary{};
        }
        // A missing path, a directory and an unreadable file are each refused with their own
        // message.
        const QString path = txtLibrary_->text().trimmed();
        const QFileInfo file(path);
        if (path.isEmpty()) {
            return refuse(QStringLiteral("Choose the driver library file."));
        }
        if (!file.exists() || !file.isFile()) {
            return refuse(QStringLiteral("The library file %1 does not exist.").arg(path));
        }
        if (!file.isReadable()) {
            return refuse(QStringLiteral("The library file %1 cannot be read.").arg(path));
        }
        return bus::DriverLibrary{path.toStdString()};
    }
    if (optSerial_->isChecked()) {
        const QString device = txtDevice_->text().trimmed();
        if (device.isEmpty()) {
            return refuse(QStringLiteral("Choose a serial port from the list or type its device."));
        }
        // The baud is the number stored with the selected combo item.
        return bus::Controller{
            gpib::transport::SerialAddress{device.toStdString(), cboBaud_->currentData().toInt()}};
    }
    if (optNetwork_->isChecked()) {
        const QString host = txtHost_->text().trimmed();
        const QString port = txtPort_->text().trimmed();
        if (host.isEmpty()) {
            return refuse(QStringLiteral("Type the controller's host name or address."));
        }
        // toInt fails on text such as "80a", and the range check rejects 0 and anything above
        // 65535.
        bool number = false;
        const int portNumber = port.toInt(&number);
        if (!number || portNumber < 1 || portNumber > 65535) {
            return refuse(QStringLiteral("The port must be a number from 1 to 65535."));
        }
        const QString bracketed =
            host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
                ? QStringLiteral("[%1]").arg(host)
                : host;
        const auto parsed = gpib::transport::parseAdapterAddress(
            QStringLiteral("tcp://%1:%2").arg(bracketed).arg(portNumber).toStdString());
        if (const auto* wrong = std::get_if<gpib::transport::AdapterAddressError>(&parsed)) {
            return refuse(
                QStringLiteral("The host: %1.").arg(QString::fromStdString(wrong->reason)));
        }
        return bus::Controller{std::get<gpib::transport::AdapterAddress>(parsed)};
    }
    if (optTango_->isChecked()) {
        const QString host = txtTangoHost_->text().trimmed();
        const QString device = txtTangoDevice_->text().trimmed();
        if (host.isEmpty()) {
            return refuse(QStringLiteral("Type the TANGO database's host name or address."));
        }
        bool number = false;
        const int portNumber = txtTangoPort_->text().trimmed().toInt(&number);
        if (!number || portNumber < 1 || portNumber > 65535) {
            return refuse(QStringLiteral("The port must be a number from 1 to 65535."));
        }
        QString text = QStringLiteral("tango://%1:%2")
                           .arg(host.contains(QLatin1Char(':')) && !host.startsWith('[')
                                    ? QStringLiteral("[%1]").arg(host)
                                    : host)
                           .arg(portNumber);
        if (!device.isEmpty()) {
            text += QStringLiteral("/%1#dbase=no").arg(device);
        }
        const auto parsed = bus::parseControlSystem(text.toStdString());
        if (const auto* wrong = std::get_if<bus::ControlSystemError>(&parsed)) {
            return refuse(QStringLiteral("TANGO: %1.").arg(QString::fromStdString(wrong->reason)));
        }
        return std::get<bus::ControlSystem>(parsed);
    }
    // With no further addresses, the choice is a single supply at the spin box's address.
    const QString more = txtMoreAddresses_->text().trimmed();
    if (more.isEmpty()) {
        return bus::SimulatedSupply{spnAddress_->value()};
    }
    // The first supply's address is put in front, so address 2 with "5,7" parses "2,5,7", and a
    // repeat of the first address appears in the same list.
    const auto supplies = bus::parseAddressList(
        QStringLiteral("%1,%2").arg(spnAddress_->value()).arg(more).toStdString());
    if (!supplies) {
        return refuse(QStringLiteral("More supplies: addresses 0 to 30, separated by commas, "
                                     "each once and not the first supply's."));
    }
    return *supplies;
}

// accepted_ is also updated on a refusal, but only a valid choice closes the dialog; otherwise it
// stays open with the reason shown.
void BusDialog::cmdOK_Click() {
    accepted_ = choice();
    if (accepted_) {
        accept();
    }
}
