#pragma once

#include "ui/main/RemotePlugin.h"

#include <QObject>

// The loopback endpoint for scripts and its window as a plugin: the program loads it, and with
// it Qt Network, only when the endpoint is first wanted.
class RemoteControlPlugin final : public QObject, public RemotePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ORVANDEL_REMOTE_PLUGIN_IID FILE "remote-control.json")
    Q_INTERFACES(RemotePlugin)

public:
    std::unique_ptr<RemoteEndpoint>
    createEndpoint(std::shared_ptr<session::Session> session) override;
    bool canListen(quint16 port, QString& problem) override;
};
