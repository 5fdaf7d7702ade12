#include "ui/main/ViewMenu.h"

#include "ui/main/MissingPluginWindow.h"
#include "ui/main/RemotePlugin.h"
#include "ui/main/WindowPlugin.h"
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

RemoteEndpoint* ViewMenu::remoteEndpoint(QString& problem) {
    if (!remote_) {
        // Tried again at each want: the plugin may have been installed meanwhile.
        if (RemotePlugin* plugin = loadRemotePlugin(plugins_.folder(), problem)) {
            remote_ = plugin->createEndpoint();
        }
    }
    return remote_.get();
}

RemoteServer& ViewMenu::remoteServer() {
    QString problem;
    RemoteEndpoint* endpoint = remoteEndpoint(problem);
    if (endpoint == nullptr) {
        qFatal("%s", qPrintable(problem));
    }
    return endpoint->server();
}

bool ViewMenu::listenRemote(quint16 port, QString& problem) {
    RemoteEndpoint* endpoint = remoteEndpoint(problem);
    return endpoint != nullptr && endpoint->listen(port, problem);
}

RemoteControlWindow* ViewMenu::remoteControlWindow() const {
    return remote_ ? remote_->madeWindow() : nullptr;
}

void ViewMenu::mnuRemoteControl_Click() {
    QWidget* shown = nullptr;
    QString problem;
    if (RemoteEndpoint* endpoint = remoteEndpoint(problem)) {
        remoteMissing_.reset();
        shown = &endpoint->window();
    } else {
        if (!remoteMissing_) {
            remoteMissing_ =
                std::make_unique<MissingPluginWindow>(QStringLiteral("Remote Control"));
        }
        remoteMissing_->explain(problem);
        std::fprintf(stderr, "orvandel: %s\n", qPrintable(problem));
        shown = remoteMissing_.get();
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void ViewMenu::setConnected(bool connected) {
    connected_ = connected;
    if (sequence_) {
        sequence_->setConnected(connected); // a run stops before the object goes
    }
    if (!connected && remote_) {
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
    if (remote_) {
        remote_->stop(); // the client first: nothing half-run is left on the bus
        if (remote_->madeWindow() != nullptr) {
            remote_->window().close();
        }
    }
    if (remoteMissing_) {
        remoteMissing_->close();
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
