#pragma once

#include <QObject>
#include <QString>

#include <vector>

class Interface;
class QSettings;

// The instrument windows of the program: the one it opens at start and those added beside it
// (View > New Instrument Window), each on an instrument of its own on the one bus. It numbers
// the added windows, keeps one address to one window, enables the Bus menus only while no
// window is connected, names the window each View window serves once there are several, and
// keeps the open windows for the next start. Window thread only.
class InstrumentWindows final : public QObject {
    Q_OBJECT

public:
    static InstrumentWindows& instance();

    // A new window on an instrument of its own, unconnected and shown; it is deleted when closed.
    Interface* openAdded();
    // Every window, the one opened at start first, then the added ones by number.
    std::vector<Interface*> windows() const;
    // The window connected to `address`, other than `asking`; nullptr while nobody holds it.
    const Interface* holderOf(int address, const Interface* asking) const;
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
    // windows. Returns how many windows were added.
    int restore(Interface& first);
    int restore(Interface& first, QSettings& settings);

    // Told by the windows: made, gone, connected or disconnected.
    void enter(Interface* window);
    void leave(Interface* window);
    void connectionChanged();

signals:
    void windowsChanged();

private:
    int freeNumber() const;
    void namesChanged();

    std::vector<Interface*> windows_;
    bool keeping_ = false;
};
