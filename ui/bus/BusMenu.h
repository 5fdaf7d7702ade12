#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

// The "Bus" menu, after "Fault Mask" and before "View": which bus is in use, and Choose Bus...
// to pick another, kept for the next start. Enabled only while not connected: the bus cannot
// change under an open instrument.
class BusMenu final : public QObject {
    Q_OBJECT

public:
    BusMenu(QMainWindow* window, QAction* before);

    void setConnected(bool connected);
    // Shows the bus installed now in the first item.
    void showInUse();

public slots:
    void mnuChooseBus_Click();

private:
    QMainWindow* window_;
    QMenu* mnuBus;
    QAction* mnuInUse;
    QAction* mnuChooseBus;
};
