#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QWidget;
class RemoteControlWindow;
class RemoteServer;

namespace session {
class Session;
}

// The loopback endpoint for scripts and its View > Remote Control window need Qt Network: they
// come from a plugin, loaded when the endpoint is first wanted (View > Remote Control, or
// --remote), so that a session without scripts never loads it.
class RemoteEndpoint {
public:
    virtual ~RemoteEndpoint() = default;
    virtual RemoteServer& server() = 0;
    // The server's own, for callers that do not link it.
    virtual bool listen(quint16 port, QString& problem) = 0;
    virtual void closeClient(const QString& reason) = 0;
    virtual void stop() = 0;
    // The window, made at the first call.
    virtual QWidget& window() = 0;
    // The same once made; null before.
    virtual RemoteControlWindow* madeWindow() const = 0;
};

class RemotePlugin {
public:
    virtual ~RemotePlugin() = default;
    // The endpoint for `session`'s supply, on its bus owner, not yet listening.
    virtual std::unique_ptr<RemoteEndpoint>
    createEndpoint(std::shared_ptr<session::Session> session) = 0;
    // Whether `port` on 127.0.0.1 can be listened on now; false with the system's reason.
    virtual bool canListen(quint16 port, QString& problem) = 0;
};

#define ORVANDEL_REMOTE_PLUGIN_IID "org.orvandel.RemotePlugin/1.2"
Q_DECLARE_INTERFACE(RemotePlugin, ORVANDEL_REMOTE_PLUGIN_IID)

// The remote endpoint's plugin: linked in, or its file in `folder`; null when it cannot be
// had, and then `problem` says what is missing and where it was looked for.
RemotePlugin* loadRemotePlugin(const QString& folder, QString& problem);
