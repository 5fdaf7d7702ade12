#pragma once

#include "ui/main/ViewWindows.h"
#include "ui/main/WindowPluginLoader.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class BusTraceWindow;
class QAction;
class QMainWindow;
class QMenu;
class QWidget;
class RemoteControlWindow;
class RemoteServer;
class SequenceWindow;

namespace session {
class Session;
}

// The "View" menu of the windows the program adds beside its forms (see ViewWindows.h for each
// kind), each serving the supply of the instrument window whose menu it is, and New Instrument
// Window. It sits before "About" and leaves every other menu as it is.
class ViewMenu final : public QObject {
    Q_OBJECT

public:
    ViewMenu(QMainWindow* window, QAction* before, std::shared_ptr<session::Session> session);
    ~ViewMenu() override;

    // The main window is closing: the added windows close with it (the monitor stops and its
    // log is closed, a sequence stops, a script's client is told).
    void closeAll();
    // The main window connected or is about to disconnect.
    void setConnected(bool connected);

    QAction* menuAction() const;
    // The instrument window the View windows serve, named in their titles once there are
    // several instrument windows (empty: not named).
    void setServedName(const QString& name);
    // The View windows shown now, by their menu names ("Output Monitor", ...), and opening one
    // by that name (as its menu command does).
    QStringList openWindowNames() const;
    void openWindow(const QString& name);

    BusTraceWindow* busTraceWindow() const;
    // The monitor's window once opened: the monitor itself, or what stands in for it when its
    // plugin cannot be loaded.
    QWidget* outputMonitorWindow() const;
    RemoteControlWindow* remoteControlWindow() const;
    SequenceWindow* sequenceWindow() const;
    // Where the plugins of the added windows are looked for.
    WindowPluginLoader& plugins() { return plugins_; }
    // The loopback endpoint for scripts; off until switched on here or with --remote. Its
    // plugin is loaded when it is first wanted; this one is for callers that link it in.
    RemoteServer& remoteServer();
    // Switches the endpoint on at `port` (--remote); false with the reason.
    bool listenRemote(quint16 port, QString& problem);

public slots:
    void mnuBusTrace_Click();
    void mnuOutputMonitor_Click();
    void mnuRemoteControl_Click();
    void mnuSequence_Click();
    void mnuNewInstrumentWindow_Click();

signals:
    void newInstrumentWindowWanted();

private:
    struct Entry {
        const ViewKind* kind;
        QAction* command;
        std::unique_ptr<ViewWindow> view;
    };
    Entry& entry(const QString& name);
    const Entry& entry(const QString& name) const;
    void show(const QString& name);
    void nameServed(const Entry& entry) const;

    QMainWindow* window_;
    QMenu* mnuView;
    QAction* mnuNewInstrumentWindow;
    QString servedName_;
    bool connected_ = false;
    WindowPluginLoader plugins_;
    std::vector<Entry> entries_;
};
