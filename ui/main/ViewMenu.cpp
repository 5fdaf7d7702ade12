#include "ui/main/ViewMenu.h"

#include "ui/main/RemotePlugin.h"
#include "ui/sequence/SequenceWindow.h"
#include "ui/trace/BusTraceWindow.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

ViewMenu::ViewMenu(QMainWindow* window, QAction* before, std::shared_ptr<session::Session> session)
    : QObject(window), window_(window) {
    mnuView = new QMenu(QStringLiteral("View"), window->menuBar());
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuView->menuAction()->setObjectName(QStringLiteral("mnuView"));
    window->menuBar()->insertMenu(before, mnuView);

    const ViewContext context{std::move(session), &plugins_, &connected_};
    for (const ViewKind& kind : viewKinds()) {
        QAction* command = mnuView->addAction(kind.name);
        command->setObjectName(QString::fromLatin1(kind.command));
        command->setEnabled(!kind.needsConnection);
        connect(command, &QAction::triggered, this, [this, name = kind.name] { show(name); });
        entries_.push_back({&kind, command, kind.make(context)});
    }

    mnuView->addSeparator();
    mnuNewInstrumentWindow = mnuView->addAction(QStringLiteral("New Instrument Window"));
    mnuNewInstrumentWindow->setObjectName(QStringLiteral("mnuNewInstrumentWindow"));
    mnuNewInstrumentWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(mnuNewInstrumentWindow, &QAction::triggered, this,
            &ViewMenu::mnuNewInstrumentWindow_Click);
}

ViewMenu::~ViewMenu() = default;

ViewMenu::Entry& ViewMenu::entry(const QString& name) {
    return const_cast<Entry&>(std::as_const(*this).entry(name));
}

const ViewMenu::Entry& ViewMenu::entry(const QString& name) const {
    for (const Entry& each : entries_) {
        if (each.kind->name == name) {
            return each;
        }
    }
    qFatal("no View window named %s", qPrintable(name));
}

QAction* ViewMenu::menuAction() const { return mnuView->menuAction(); }

void ViewMenu::mnuNewInstrumentWindow_Click() { emit newInstrumentWindowWanted(); }
void ViewMenu::mnuBusTrace_Click() { show(kBusTraceView); }
void ViewMenu::mnuOutputMonitor_Click() { show(kOutputMonitorView); }
void ViewMenu::mnuSequence_Click() { show(kSequenceView); }
void ViewMenu::mnuRemoteControl_Click() { show(kRemoteControlView); }

void ViewMenu::show(const QString& name) {
    Entry& shown = entry(name);
    QWidget& window = shown.view->open();
    nameServed(shown);
    window.show();
    window.raise();
    window.activateWindow();
}

void ViewMenu::nameServed(const Entry& entry) const {
    QWidget* window = entry.view->window();
    if (window && entry.kind->namesServedWindow) {
        window->setWindowTitle(servedName_.isEmpty()
                                   ? entry.kind->name
                                   : QStringLiteral("%1 - %2").arg(entry.kind->name, servedName_));
    }
}

void ViewMenu::setServedName(const QString& name) {
    servedName_ = name;
    for (const Entry& each : entries_) {
        nameServed(each);
    }
}

QStringList ViewMenu::openWindowNames() const {
    QStringList names;
    for (const Entry& each : entries_) {
        if (const QWidget* window = each.view->window(); window && window->isVisible()) {
            names << each.kind->name;
        }
    }
    return names;
}

void ViewMenu::openWindow(const QString& name) {
    for (const Entry& each : entries_) {
        if (each.kind->name == name) {
            show(name);
        }
    }
}

BusTraceWindow* ViewMenu::busTraceWindow() const {
    return qobject_cast<BusTraceWindow*>(entry(kBusTraceView).view->window());
}

QWidget* ViewMenu::outputMonitorWindow() const { return entry(kOutputMonitorView).view->window(); }

SequenceWindow* ViewMenu::sequenceWindow() const {
    return qobject_cast<SequenceWindow*>(entry(kSequenceView).view->window());
}

RemoteControlWindow* ViewMenu::remoteControlWindow() const {
    RemoteEndpoint* endpoint = madeRemoteEndpointOf(*entry(kRemoteControlView).view);
    return endpoint ? endpoint->madeWindow() : nullptr;
}

RemoteServer& ViewMenu::remoteServer() {
    QString problem;
    RemoteEndpoint* endpoint = remoteEndpointOf(*entry(kRemoteControlView).view, problem);
    if (endpoint == nullptr) {
        qFatal("%s", qPrintable(problem));
    }
    return endpoint->server();
}

bool ViewMenu::listenRemote(quint16 port, QString& problem) {
    RemoteEndpoint* endpoint = remoteEndpointOf(*entry(kRemoteControlView).view, problem);
    return endpoint != nullptr && endpoint->listen(port, problem);
}

void ViewMenu::setConnected(bool connected) {
    connected_ = connected;
    for (Entry& each : entries_) {
        each.view->setConnected(connected);
        if (each.kind->needsConnection) {
            each.command->setEnabled(connected);
        }
    }
}

void ViewMenu::closeAll() {
    for (Entry& each : entries_) {
        each.view->closeAll();
    }
}
