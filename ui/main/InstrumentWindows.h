#pragma once

#include <QObject>
#include <QString>

#include <vector>

class Interface;
class QSettings;

// The instrument windows of the program: the one it opens at start and those added beside it
// (View > New Instrument Window), each driving a supply of its own on the one bus. It numbers
// the added windows, enables the Bus menus only while no supply is connected, names the window
// each View window serves once there are several, and keeps the open windows for the next
// start (at most one window per address). Window thread only.
class InstrumentWindows final : public QObject {
    Q_OBJECT

public:
    static InstrumentWindows& instance();

    // A new window on an instrument of its own, unconnected and shown; it is deleted when closed.
    Interface* openAdded();
    // Every window, the one opened at start first, then the added ones by number.
    std::vector<Interface*> windows() const;
    bool anyConnected() const;
    // Closes every added window (each stops its View windows and releases its instrument).
    void closeAdded();

    // Keeps what is open (the added windows' addresses and places, and every window's open
    // View windows) for the next start, beside the bus choice, when the program ends with its
    // first window or Exit; only once switched on (the program does, tests need not).
    void setKeeping(bool keeping) { keeping_ = keeping; }
    void keep() const;
    void keep(QSettings& settings) const;
    // Opens the kept windows, unconnected: the added ones beside `first`, and each one's View
    // windows. Entries that cannot be used, and windows beyond one per address, are skipped and
    // said so on standard error. Returns how many windows were added.
    int restore(Interface& first);
    int restore(Interface& first, QSettings& settings);

    // The window the program opened at start (an added one comes in by openAdded()): from now on
    // it is numbered, named, told of the others' connections, and the program ends with it.
    void enter(Interface* window);

signals:
    void windowsChanged();

private:
    InstrumentWindows();
    void leave(Interface* window);
    void connectionChanged();
    int freeNumber() const;
    void namesChanged();

    std::vector<Interface*> windows_;
    bool keeping_ = false;
};
