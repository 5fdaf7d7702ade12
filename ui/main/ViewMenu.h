#pragma once

#include "session/Target.h"
#include "ui/main/WindowPluginLoader.h"

#include <QObject>
#include <QStringList>

#include <memory>

class BusTraceWindow;
class MissingPluginWindow;
class PluginWindow;
class RemoteEndpoint;
class QWidget;
class RemoteControlWindow;
class SequenceWindow;
class RemoteServer;
class QAction;
class QMainWindow;
class QMenu;

// The "View" menu of the windows the program adds beside its forms: the bus trace, the
// output monitor, the sequence and the remote control of the loopback endpoint for scripts, each
// serving the instrument of the window whose menu it is, and New Instrument Window. It sits
// before "About" and leaves every other menu as it is.
class ViewMenu final : public QObject {
    Q_OBJECT

public:
    ViewMenu(QMainWindow* window, QAction* before,
             session::Target instrument = session::Target::Panel);
    ~ViewMenu() override;

    // The main window is closing: the added windows close with it (the monitor stops and its
    // log is closed).
    void closeAll();
    // The main window connected or is about to disconnect: the monitor may run only between.
    void setConnected(bool connected);

    QAction* menuAction() const;
    // The instrument window the View windows serve, named in their titles once there are
    // several instrument windows (empty: not named).
    void setServedName(const QString& name);
    // The View windows shown now, by their menu names ("Output Monitor", ...), and opening one
    // by that name (as its menu command does).
    QStringList openWindowNames() const;
    void openWindow(const QString& name);
    BusTraceWindow* busTraceWindow() const { return busTrace_.get(); }
    // The monitor's window once opened: the monitor itself, or what stands in for it when its
    // plugin cannot be loaded.
    QWidget* outputMonitorWindow() const;
    RemoteControlWindow* remoteControlWindow() const;
    SequenceWindow* sequenceWindow() const { return sequence_.get(); }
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

private:
    void nameServed(QWidget* window, const QString& title) const;
    // The Remote Control window once made, else null.
    QWidget* remoteControlWindowWidget() const;

    QMainWindow* window_;
    QMenu* mnuView;
    QAction* mnuBusTrace;
    QAction* mnuOutputMonitor;
    QAction* mnuRemoteControl;
    QAction* mnuSequence;
    QAction* mnuNewInstrumentWindow;
    session::Target instrument_;
    QString servedName_;
    bool connected_ = false;
    std::unique_ptr<BusTraceWindow> busTrace_;
    WindowPluginLoader plugins_;
    std::unique_ptr<PluginWindow> monitor_;
    std::unique_ptr<MissingPluginWindow> monitorMissing_;
    // The remote endpoint, made when first wanted; null when its plugin cannot be had.
    RemoteEndpoint* remoteEndpoint(QString& problem);
    std::unique_ptr<RemoteEndpoint> remote_;
    std::unique_ptr<MissingPluginWindow> remoteMissing_;
    std::unique_ptr<SequenceWindow> sequence_;
};
