#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class FindInstrumentsWindow;
class QAction;
class QMainWindow;
class QMenu;

// The "Bus" menu, after "Fault Mask" and before "View": which bus is in use, Choose Bus...
// to pick another, kept for the next start, and Find Instruments... to search it. Enabled only
// while not connected: the bus cannot change under an open instrument.
class BusMenu final : public QObject {
    Q_OBJECT

public:
    BusMenu(QMainWindow* window, QAction* before);
    ~BusMenu() override;

    // Where a found instrument's Open puts its address (or, on a control system, its name).
    void setAddressTarget(std::function<void(const QString&)> target) {
        addressTarget_ = std::move(target);
    }
    FindInstrumentsWindow* findInstrumentsWindow() const { return finder_.get(); }

    void setConnected(bool connected);
    // The main window is closing: the Find Instruments window (its search stopped) goes too.
    void closeWindows();
    // Shows the bus installed now in the first item.
    void showInUse();

public slots:
    void mnuChooseBus_Click();
    void mnuFindInstruments_Click();

private:
    QMainWindow* window_;
    QMenu* mnuBus;
    QAction* mnuInUse;
    QAction* mnuChooseBus;
    QAction* mnuFindInstruments;
    std::function<void(const QString&)> addressTarget_;
    std::unique_ptr<FindInstrumentsWindow> finder_;
};
