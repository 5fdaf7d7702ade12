#include "ui/main/ViewMenu.h"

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

void ViewMenu::closeAll() {
    if (busTrace_) {
        busTrace_->close();
    }
}
