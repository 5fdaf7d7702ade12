/*
 * Adds a Bus menu to the main window ahead of a given action. It holds a disabled item naming the
 * bus in use, Choose Bus..., and Find Instruments.... Choosing opens BusDialog on the installed
 * choice, has the accepted bus installed on the bus thread, keeps it in QSettings, refreshes the
 * in-use item and tells an open finder window. The finder window is made once and kept in finder_;
 * setConnected locks the menu and the finder's bus use while a connection is open.
 */
#include "ui/bus/BusMenu.h"

#include "bus/BusInstallation.h"
#include "bus/KeptChoice.h"
#include "session/BusOwner.h"
#include "ui/bus/BusDialog.h"
#include "ui/bus/FindInstrumentsWindow.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

BusMenu::BusMenu(QMainWindow* window, QAction* before) : QObject(window), window_(window) {
    mnuBus = new QMenu(QStringLiteral("Bus"), window->menuBar());
    mnuBus->setObjectName(QStringLiteral("mnuBus"));
    mnuBus->menuAction()->setObjectName(QStringLiteral("mnuBus"));
    window->menuBar()->insertMenu(before, mnuBus);

    mnuInUse = mnuBus->addAction(QString());
    mnuInUse->setObjectName(QStringLiteral("mnuInUse"));
    mnuInUse->setEnabled(false);
    mnuBus->addSeparator();
    mnuChooseBus = mnuBus->addAction(QStringLiteral("Choose Bus..."));
    mnuChooseBus->setObjectName(QStringLiteral("mnuChooseBus"));
    connect(mnuChooseBus, &QAction::triggered, this, &BusMenu::mnuChooseBus_Click);
    mnuFindInstruments = mnuBus->addAction(QStringLiteral("Find Instruments..."));
    mnuFindInstruments->setObjectName(QStringLiteral("mnuFindInstruments"));
    connect(mnuFindInstruments, &QAction::triggered, this, &BusMenu::mnuFindInstruments_Click);
    showInUse();
}

BusMenu::~BusMenu() = default;

void BusMenu::closeWindows() {
    if (finder_) {
        finder_->close();
    }
}

void BusMenu::setConnected(bool connected) {
    // While connected, the menu, both actions and any open finder all refuse bus changes. The
    // click handlers check the actions' own enabled state.
    mnuBus->menuAction()->setEnabled(!connected);
    mnuChooseBus->setEnabled(!connected);
    mnuFindInstruments->setEnabled(!connected);
    if (finder_) {
        finder_->setBusUsable(!connected);
    }
}

void BusMenu::showInUse() {
    const bus::InstalledBus& inUse = bus::installed();
    mnuInUse->setText(QString::fromStdString(inUse.inUse));
    mnuInUse->setStatusTip(QString::fromStdString(inUse.problem));
    mnuInUse->setToolTip(QString::fromStdString(inUse.problem));
}

void BusMenu::mnuChooseBus_Click() {
    if (!mnuChooseBus->isEnabled()) {
        return;
    }
    BusDialog dialog(bus::installed().choice, window_);
    if (dialog.exec() != QDialog::Accepted || !dialog.accepted()) {
        return; // nothing changes
    }
    // The old bus is let go and the new one made on the bus thread, where they are used.
    session::BusOwner::instance().perform([choice = *dialog.accepted()] { bus::install(choice); });
    // Kept in QSettings so the choice outlasts this run. showInUse then reads bus::installed()
    // again for the text and the problem tip.
    QSettings settings;
    bus::keepChoice(settings, *dialog.accepted());
    showInUse();
    if (finder_) {
        finder_->busChanged();
    }
}

void BusMenu::mnuFindInstruments_Click() {
    if (!mnuFindInstruments->isEnabled()) {
        return;
    }
    if (!finder_) {
        // Made once and reused. Each pick passes the address to addressTarget_ when one is set,
        // then brings the main window to the front.
        finder_ = std::make_unique<FindInstrumentsWindow>([this](const QString& address) {
            if (addressTarget_) {
                addressTarget_(address);
            }
            window_->raise();
            window_->activateWindow();
        });
    }
    finder_->show();
    finder_->raise();
    finder_->activateWindow();
    finder_->cmdSearch_Click(); // a search at each opening, unless one runs
}
