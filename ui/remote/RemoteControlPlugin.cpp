/*
 * Wraps a RemoteServer and its window in an endpoint handed out by this plugin, and probes a port
 * before the real listen. createEndpoint builds the server on the session's bus owner first and
 * then hands it the session.
 */
#include "ui/remote/RemoteControlPlugin.h"

#include "remote/RemoteServer.h"
#include "session/Session.h"
#include "ui/remote/RemoteControlWindow.h"

#include <QNetworkProxy>
#include <QTcpServer>

namespace {

class Endpoint final : public RemoteEndpoint {
public:
    explicit Endpoint(session::BusOwner& owner) : server_(owner) {}
    RemoteServer& server() override { return server_; }
    bool listen(quint16 port, QString& problem) override { return server_.listen(port, problem); }
    void closeClient(const QString& reason) override { server_.closeClient(reason); }
    void stop() override { server_.stop(); }
    QWidget& window() override {
        // The window is built on first request only, so an endpoint that is never shown makes
        // none, and madeWindow returns null until then.
        if (!window_) {
            window_ = std::make_unique<RemoteControlWindow>(server_);
        }
        return *window_;
    }
    RemoteControlWindow* madeWindow() const override { return window_.get(); }

private:
    RemoteServer server_; // outlives its window
    std::unique_ptr<RemoteControlWindow> window_;
};

} // namespace

std::unique_ptr<RemoteEndpoint>
RemoteControlPlugin::createEndpoint(std::shared_ptr<session::Session> session) {
    auto endpoint = std::make_unique<Endpoint>(session->owner());
    endpoint->server().setSession(std::move(session));
    return endpoint;
}

bool RemoteControlPlugin::canListen(quint16 port, QString& problem) {
    // Binds the loopback port only to test it; the probe releases it when it goes out of scope.
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.listen(QHostAddress::LocalHost, port)) {
        problem = probe.errorString();
        return false;
    }
    return true;
}
