#pragma once

#include "ui/main/WindowPluginLoader.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class RemoteEndpoint;

namespace session {
class Session;
}

// One kind of window of the View menu, for one instrument window: made when first opened,
// told of its supply's connection, closed with the instrument window.
class ViewWindow {
public:
    virtual ~ViewWindow() = default;
    // The window to show, made now if it was not; what stands in for it when it cannot be had.
    virtual QWidget& open() = 0;
    // The window once made (or what stands in for it), else null.
    virtual QWidget* window() const = 0;
    // Connected (after a Connect that answered 1), or about to be disconnected.
    virtual void setConnected(bool connected) { (void)connected; }
    // The instrument window closes: nothing of it is left running.
    virtual void closeAll();
};

// What a kind of View window needs to be made.
struct ViewContext {
    std::shared_ptr<session::Session> session; // the instrument window's supply
    WindowPluginLoader* plugins = nullptr;
    const bool* connected = nullptr; // the supply's state as the instrument window told it
};

struct ViewKind {
    QString name;           // its menu command and its title ("Output Monitor")
    const char* command;    // the menu command's object name ("mnuOutputMonitor")
    bool needsConnection;   // its menu command is enabled only while connected
    bool namesServedWindow; // its title names the instrument window once there are several
    std::function<std::unique_ptr<ViewWindow>(const ViewContext&)> make;
};

// The kinds, in their menu order.
const std::vector<ViewKind>& viewKinds();

// The remote endpoint behind a Remote Control view, made when first wanted; null (with the
// reason) when its plugin cannot be had.
RemoteEndpoint* remoteEndpointOf(ViewWindow& view, QString& problem);
// The same once made, else null.
RemoteEndpoint* madeRemoteEndpointOf(const ViewWindow& view);

inline const QString kBusTraceView = QStringLiteral("Bus Trace");
inline const QString kOutputMonitorView = QStringLiteral("Output Monitor");
inline const QString kSequenceView = QStringLiteral("Sequence");
inline const QString kRemoteControlView = QStringLiteral("Remote Control");
