#include "ui/monitor/OutputMonitorPlugin.h"

#include "ui/monitor/OutputMonitorWindow.h"

namespace {

class MonitorHandle final : public PluginWindow {
public:
    QWidget& widget() override { return window_; }
    void setConnected(bool connected) override { window_.setConnected(connected); }
    void setSession(std::shared_ptr<session::Session> session) override {
        window_.setSession(std::move(session));
    }

private:
    OutputMonitorWindow window_;
};

} // namespace

std::unique_ptr<PluginWindow> OutputMonitorPlugin::createWindow() {
    return std::make_unique<MonitorHandle>();
}
