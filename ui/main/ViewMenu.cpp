#include "ui/main/ViewMenu.h"

#include "remote/RemoteServer.h"
#include "ui/main/MissingPluginWindow.h"
#include "ui/main/WindowPlugin.h"
#include "ui/remote/RemoteControlWindow.h"
#include "ui/sequence/SequenceWindow.h"
#include "ui/trace/BusTraceWindow.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <cstdio>

ViewMenu::ViewMenu(QMainWindow* window, QAction* before) : QObject(window), window_(window) {
    mnuView = new QMenu(QStringLiteral("View"), window->menuBar());
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuView->menuAction()->setObjectName(QStringLiteral("mnuView"));
    window->menuBar()->insertMenu(before, mnuView);

    mnuBusTrace = mnuView->addAction(QStringLiteral("Bus Trace"));
    mnuBusTrace->setObjectName(QStringLiteral("mnuBusTrace"));
    connect(mnuBusTrace, &QAction::triggered, this, &ViewMenu::mnuBusTrace_Click);

    mnuOutputMonitor = mnuView->addAction(QStringLiteral("Output Monitor"));
    mnuOutputMonitor->setObjectName(QStringLiteral("mnuOutputMonitor"));
    mnuOutputMonitor->setEnabled(false);
    connect(mnuOutputMonitor, &QAction::triggered, this, &ViewMenu::mnuOutputMonitor_Click);

    mnuSequence = mnuView->addAction(QStringLiteral("Sequence"));
    mnuSequence->setObjectName(QStringLiteral("mnuSequence"));
    connect(mnuSequence, &QAction::triggered, this, &ViewMenu::mnuSequence_Click);

    mnuRemoteControl = mnuView->addAction(QStringLiteral("Remote Control"));
    mnuRemoteControl->setObjectName(QStringLiteral("mnuRemoteControl"));
    connect(mnuRemoteControl, &QAction::triggered, this, &ViewMenu::mnuRemoteControl_Click);
    remote_ = std::make_unique<RemoteServer>();
}

ViewMenu::~ViewMenu() = default;

QAction* ViewMenu::menuAction() const { return mnuView->menuAction(); }

void ViewMenu::mnuBusTrace_Click() {
    if (!busTrace_) {
        busTrace_ = std::make_unique<BusTraceWindow>();
    }
    busTrace_->show();
    busTrace_->raise();
    busTrace_->activateWindow();
}

QWidget* ViewMenu::outputMonitorWindow() const {
    if (monitor_) {
        return &monitor_->widget();
    }
    return monitorMissing_.get();
}

void ViewMenu::mnuOutputMonitor_Click() {
    if (!monitor_) {
        // Tried again at each opening: the plugin may have been installed meanwhile.
        QString problem;
        if (WindowPlugin* plugin = plugins_.load(QStringLiteral("Output Monitor"),
                                                 QStringLiteral("output-monitor"), problem)) {
            monitor_ = plugin->createWindow();
            monitor_->setConnected(mnuOutputMonitor->isEnabled());
            monitorMissing_.reset();
        } else {
            if (!monitorMissing_) {
                monitorMissing_ =
                    std::make_unique<MissingPluginWindow>(QStringLiteral("Output Monitor"));
            }
            monitorMissing_->explain(problem);
            std::fprintf(stderr, "orvandel: %s\n", qPrintable(problem));
        }
    }
    QWidget* shown = outputMonitorWindow();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void ViewMenu::mnuSequence_Click() {
    if (!sequence_) {
        sequence_ = std::make_unique<SequenceWindow>();
        sequence_->setConnected(connected_);
    }
    sequence_->show();
    sequence_->raise();
    sequence_->activateWindow();
}

void ViewMenu::mnuRemoteControl_Click() {
    if (!remoteWindow_) {
        remoteWindow_ = std::make_unique<RemoteControlWindow>(*remote_);
    }
    remoteWindow_->show();
    remoteWindow_->raise();
    remoteWindow_->activateWindow();
}

void ViewMenu::setConnected(bool connected) {
    connected_ = connected;
    if (sequence_) {
        sequence_->setConnected(connected); // a run stops before the object goes
    }
    if (!connected) {
        remote_->closeClient(QStringLiteral("not connected")); // before the object goes
    }
    mnuOutputMonitor->setEnabled(connected);
    if (monitor_) {
        monitor_->setConnected(connected);
    }
}

void ViewMenu::closeAll() {
    if (sequence_) {
        sequence_->setConnected(false);
        sequence_->close();
    }
    remote_->stop(); // the client first: nothing half-run is left on the bus
    if (remoteWindow_) {
        remoteWindow_->close();
    }
    if (monitor_) {
        monitor_->widget().close();
    }
    if (monitorMissing_) {
        monitorMissing_->close();
    }
    if (busTrace_) {
        busTrace_->close();
    }
}
