/*
 * Lets the operator switch the remote server on and off and watch it work. The checkbox drives
 * switchOn and switchOff, while the server's stateChanged and exchanged signals drive showState
 * and addExchange. The checkbox and labels are therefore drawn from the server's own state rather
 * than from the click. A failed start is kept in problem_ and shown until the next switch.
 */
#include "ui/remote/RemoteControlWindow.h"

#include "bus/BusInstallation.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

RemoteControlWindow::RemoteControlWindow(RemoteServer& server, QWidget* parent)
    : QWidget(parent, Qt::Window), server_(server) {
    setObjectName(QStringLiteral("RemoteControl"));
    setWindowTitle(QStringLiteral("Remote Control"));
    resize(640, 420);

    listen_ = new QCheckBox(QStringLiteral("&Listen for a script on this machine"), this);
    listen_->setObjectName(QStringLiteral("chkListen"));
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("spnPort"));
    port_->setAccessibleName(QStringLiteral("Port"));
    // Port 0 is excluded, and the largest value fits the quint16 that switchOn casts to.
    port_->setRange(1, 65535);
    port_->setValue(RemoteServer::kDefaultPort);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblStatus"));
    status_->setWordWrap(true);
    client_ = new QLabel(this);
    client_->setObjectName(QStringLiteral("lblClient"));
    lines_ = new QLabel(this);
    lines_->setObjectName(QStringLiteral("lblLines"));
    exchanges_ = new QListWidget(this);
    exchanges_->setObjectName(QStringLiteral("lstExchanges"));
    exchanges_->setAccessibleName(QStringLiteral("Exchanges"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Port:"), port_);
    form->addRow(QStringLiteral("State:"), status_);
    form->addRow(QStringLiteral("Client:"), client_);
    form->addRow(QStringLiteral("Lines received:"), lines_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listen_);
    layout->addLayout(form);
    layout->addWidget(
        new QLabel(QStringLiteral("Last exchanges (line, then reply or error):"), this));
    layout->addWidget(exchanges_);

    connect(listen_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            switchOn();
        } else {
            switchOff();
        }
    });
    connect(&server_, &RemoteServer::stateChanged, this, &RemoteControlWindow::showState);
    connect(&server_, &RemoteServer::exchanged, this, &RemoteControlWindow::addExchange);
    // Runs once here so the window opens showing the current state before any signal arrives.
    showState();
}

namespace {

// Scripts speak the instrument's own language, which only a supply on a bus understands.
bool onAControlSystem() {
    return std::holds_alternative<bus::ControlSystem>(bus::installed().choice);
}

const QString kBusSessionsOnly = QStringLiteral(
    "the remote endpoint serves supplies on a bus only; on a TANGO control system, scripts use "
    "the devices themselves (python3-tango or any TANGO client)");

} // namespace

bool RemoteControlWindow::switchOn() {
    problem_.clear();
    // On a control system the server is never asked to listen; the reason is kept so showState
    // keeps displaying it.
    if (onAControlSystem()) {
        problem_ = kBusSessionsOnly;
        showState();
        return false;
    }
    if (!server_.listen(static_cast<quint16>(port_->value()), problem_)) {
        showState(); // the reason shown, the switch left off
        return false;
    }
    showState();
    return true;
}

void RemoteControlWindow::switchOff() {
    problem_.clear();
    server_.stop();
}

void RemoteControlWindow::showState() {
    const bool listening = server_.isListening();
    {
        // Setting the box without the blocker would emit toggled and call switchOn or switchOff
        // again from inside the redraw.
        const QSignalBlocker quiet(listen_);
        listen_->setChecked(listening);
    }
    // The port can change only while not listening; once listening, the field shows the port the
    // server reports.
    port_->setEnabled(!listening);
    // The status takes the first case that holds: listening, a stored failure from switchOn, the
    // control-system note, or plain not listening.
    if (listening) {
        port_->setValue(server_.port());
        status_->setText(QStringLiteral("Listening on 127.0.0.1 and ::1, port %1 (this machine "
                                        "only)")
                             .arg(server_.port()));
    } else if (!problem_.isEmpty()) {
        status_->setText(QStringLiteral("Not listening: %1").arg(problem_));
    } else if (onAControlSystem()) {
        status_->setText(QStringLiteral("Not listening: %1").arg(kBusSessionsOnly));
    } else {
        status_->setText(QStringLiteral("Not listening"));
    }
    client_->setText(server_.client().isEmpty() ? QStringLiteral("none") : server_.client());
    lines_->setText(QString::number(server_.linesFromClient()));
}

void RemoteControlWindow::addExchange(const RemoteServer::LogEntry& entry) {
    const QString time = entry.time.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    // An empty line gives time and reply only; otherwise the line and the reply are joined by an
    // arrow.
    const QString text = entry.line.isEmpty()
                             ? QStringLiteral("%1  %2").arg(time, entry.reply)
                             : QStringLiteral("%1  %2  ->  %3").arg(time, entry.line, entry.reply);
    auto* item = new QListWidgetItem(text);
    if (entry.error) {
        item->setForeground(QColor(0xb0, 0x20, 0x20));
    }
    exchanges_->addItem(item);
    // takeItem hands the oldest item back to the caller, which deletes it; with 201 items, one is
    // dropped and 200 remain.
    while (exchanges_->count() > kShownExchanges) {
        delete exchanges_->takeItem(0);
    }
    exchanges_->scrollToBottom();
}
