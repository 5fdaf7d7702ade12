#include "ui/main/ViewMenu.h"

#include "ui/main/InstrumentWindows.h"
#include "ui/main/MissingPluginWindow.h"
#include "ui/main/RemotePlugin.h"
#include "ui/main/WindowPlugin.h"
#include "ui/sequence/SequenceWindow.h"
#include "ui/trace/BusTraceWindow.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <cstdio>

namespace {

const QString kBusTrace = QStringLiteral("Bus Trace");
const QString kOutputMonitor = QStringLiteral("Output Monitor");
const QString kSequence = QStringLiteral("Sequence");
const QString kRemoteControl = QStringLiteral("Remote Control");

} // namespace

ViewMenu::ViewMenu(QMainWindow* window, QAction* before, session::Target instrument)
    : QObject(window), window_(window), instrument_(instrument) {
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

    mnuView->addSeparator();
    mnuNewInstrumentWindow = mnuView->addAction(QStringLiteral("New Instrument Window"));
    mnuNewInstrumentWindow->setObjectName(QStringLiteral("mnuNewInstrumentWindow"));
    mnuNewInstrumentWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(mnuNewInstrumentWindow, &QAction::triggered, this,
            &ViewMenu::mnuNewInstrumentWindow_Click);
}

void ViewMenu::mnuNewInstrumentWindow_Click() { InstrumentWindows::instance().openAdded(); }

void ViewMenu::nameServed(QWidget* window, const QString& title) const {
    if (window) {
        window->setWindowTitle(
            servedName_.isEmpty() ? title : QStringLiteral("%1 - %2").arg(title, servedName_));
    }
}

void ViewMenu::setServedName(const QString& name) {
    servedName_ = name;
    nameServed(outputMonitorWindow(), kOutputMonitor);
    nameServed(sequence_.get(), kSequence);
    nameServed(remoteControlWindowWidget(), kRemoteControl);
}

QStringList ViewMenu::openWindowNames() const {
    QStringList names;
    const auto shown = [](const QWidget* window) { return window && window->isVisible(); };
    if (shown(busTrace_.get())) {
        names << kBusTrace;
    }
    if (shown(outputMonitorWindow())) {
        names << kOutputMonitor;
    }
    if (shown(sequence_.get())) {
        names << kSequence;
    }
    if (shown(remoteControlWindowWidget())) {
        names << kRemoteControl;
    }
    return names;
}

void ViewMenu::openWindow(const QString& name) {
    if (name == kBusTrace) {
        mnuBusTrace_Click();
    } else if (name == kOutputMonitor) {
        mnuOutputMonitor_Click();
    } else if (name == kSequence) {
        mnuSequence_Click();
    } else if (name == kRemoteControl) {
        mnuRemoteControl_Click();
    }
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
            monitor_->setInstrument(instrument_);
            monitor_->setConnected(mnuOutputMonitor->isEnabled());
            monitorMissing_.reset();
        } else {
            if (!monitorMissing_) {
                monitorMissing_ = std::make_unique<MissingPluginWindow>(kOutputMonitor);
            }
            monitorMissing_->explain(problem);
            std::fprintf(stderr, "orvandel: %s\n", qPrintable(problem));
        }
    }
    QWidget* shown = outputMonitorWindow();
    nameServed(shown, kOutputMonitor);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void ViewMenu::mnuSequence_Click() {
    if (!sequence_) {
        sequence_ = std::make_unique<SequenceWindow>();
        sequence_->setInstrument(instrument_);
        sequence_->setConnected(connected_);
        nameServed(sequence_.get(), kSequence);
    }
    sequence_->show();
    sequence_->raise();
    sequence_->activateWindow();
}

RemoteEndpoint* ViewMenu::remoteEndpoint(QString& problem) {
    if (!remote_) {
        // Tried again at each want: the plugin may have been installed meanwhile.
        if (RemotePlugin* plugin = loadRemotePlugin(plugins_.folder(), problem)) {
            remote_ = plugin->createEndpoint(instrument_);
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

QWidget* ViewMenu::remoteControlWindowWidget() const {
    return remote_ && remote_->madeWindow() != nullptr ? &remote_->window() : nullptr;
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
        nameServed(shown, kRemoteControl);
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
