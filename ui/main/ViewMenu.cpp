#include "ui/main/ViewMenu.h"

#include "ui/monitor/OutputMonitorWindow.h"
#include "ui/trace/BusTraceWindow.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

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
}

ViewMenu::~ViewMenu() = default;

void ViewMenu::mnuBusTrace_Click() {
    if (!busTrace_) {
        busTrace_ = std::make_unique<BusTraceWindow>();
    }
    busTrace_->show();
    busTrace_->raise();
    busTrace_->activateWindow();
}

void ViewMenu::mnuOutputMonitor_Click() {
    if (!monitor_) {
        monitor_ = std::make_unique<OutputMonitorWindow>();
        monitor_->setConnected(mnuOutputMonitor->isEnabled());
    }
    monitor_->show();
    monitor_->raise();
    monitor_->activateWindow();
}

void ViewMenu::setConnected(bool connected) {
    mnuOutputMonitor->setEnabled(connected);
    if (monitor_) {
        monitor_->setConnected(connected);
    }
}

void ViewMenu::closeAll() {
    if (monitor_) {
        monitor_->close();
    }
    if (busTrace_) {
        busTrace_->close();
    }
}
