#pragma once

#include "instrument/BusSearch.h"
#include "session/BusOwner.h"

#include <QWidget>

#include <functional>
#include <set>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The Find Instruments window: searches primary addresses 0 to 30 on the bus in use (the
// controller's own skipped) for devices that listen, without sending any of them a message,
// and lists them; a row's Identify asks that address for its identity, its Open puts the
// address into the main window. On a TANGO control system it lists the database's exported
// supplies instead, with their Address property and state; Open puts the device's name there.
// Each address is one background request of the bus owner on
// the bus itself, so the window stays live and Cancel stops before the next.
class FindInstrumentsWindow final : public QWidget {
    Q_OBJECT

public:
    // `open` puts an address (or a device's name) into the main window's GPIB Address
    // (nothing is connected).
    explicit FindInstrumentsWindow(std::function<void(const QString&)> open,
                                   QWidget* parent = nullptr);
    ~FindInstrumentsWindow() override;

    bool isSearching() const { return searching_; }
    std::vector<int> foundAddresses() const { return found_; }
    // While an instrument is connected the bus is the panel's: the search stops, nothing new
    // starts.
    void setBusUsable(bool usable);
    // Another bus was installed: what was found belongs to the old one.
    void busChanged();

public slots:
    void cmdSearch_Click();
    void cmdCancel_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

signals:
    // A search ended: complete, cancelled or stopped by a failure.
    void searchEnded();
    // An Identify got its answer (or its failure).
    void identified(int address);

private:
    void showBus();
    void probeNext();
    // On a control system: one request on the bus thread asks its database.
    void listSupplies();
    void addSupplyRow(const QString& device, const QString& address, const QString& state);
    void probed(int address, const instrument::Probe& probe, const session::Outcome& outcome);
    void endSearch(const QString& state);
    void addRow(int address);
    void identify(int address);
    int rowOf(int address) const;

    std::function<void(const QString&)> open_;
    QLabel* lblBus;
    QProgressBar* prgSearch;
    QLabel* lblState;
    QTableWidget* tblFound;
    QPushButton* cmdSearch;
    QPushButton* cmdCancel;
    QPushButton* cmdClose;

    session::BusOwner& owner_;
    bool usable_ = true;
    bool searching_ = false;
    bool closing_ = false;
    QString cancelReason_;       // set by Cancel (or a connect) while a search runs
    std::vector<int> addresses_; // to search, in order
    std::size_t next_ = 0;       // the next of them to ask
    std::vector<int> found_;
    session::BusOwner::RequestId probeRequest_ = 0;
    std::set<session::BusOwner::RequestId> identifyRequests_;
};
