#include "ui/main/ViewWindows.h"

#include "ui/main/MissingPluginWindow.h"
#include "ui/main/RemotePlugin.h"
#include "ui/main/WindowPlugin.h"
#include "ui/sequence/SequenceWindow.h"
#include "ui/trace/BusTraceWindow.h"

#include <cstdio>

void ViewWindow::closeAll() {
    if (QWidget* shown = window()) {
        shown->close();
    }
}

namespace {

class BusTraceView final : public ViewWindow {
public:
    QWidget& open() override {
        if (!window_) {
            window_ = std::make_unique<BusTraceWindow>();
        }
        return *window_;
    }
    QWidget* window() const override { return window_.get(); }

private:
    std::unique_ptr<BusTraceWindow> window_;
};

class SequenceView final : public ViewWindow {
public:
    explicit SequenceView(const ViewContext& context) : context_(context) {}
    QWidget& open() override {
        if (!window_) {
            window_ = std::make_unique<SequenceWindow>();
            window_->setSession(context_.session);
            window_->setConnected(*context_.connected);
        }
        return *window_;
    }
    QWidget* window() const override { return window_.get(); }
    void setConnected(bool connected) override {
        if (window_) {
            window_->setConnected(connected); // a run stops before the object goes
        }
    }
    void closeAll() override {
        setConnected(false);
        ViewWindow::closeAll();
    }

private:
    ViewContext context_;
    std::unique_ptr<SequenceWindow> window_;
};

// Says on standard error, and in a window of the kind's own caption, why a plugin's window
// cannot be had.
class StandIn {
public:
    QWidget& explain(const QString& caption, const QString& problem) {
        if (!window_) {
            window_ = std::make_unique<MissingPluginWindow>(caption);
        }
        window_->explain(problem);
        std::fprintf(stderr, "orvandel: %s\n", qPrintable(problem));
        return *window_;
    }
    void reset() { window_.reset(); }
    QWidget* window() const { return window_.get(); }

private:
    std::unique_ptr<MissingPluginWindow> window_;
};

class OutputMonitorView final : public ViewWindow {
public:
    explicit OutputMonitorView(const ViewContext& context) : context_(context) {}
    QWidget& open() override {
        if (!monitor_) {
            // Tried again at each opening: the plugin may have been installed meanwhile.
            QString problem;
            WindowPlugin* plugin = context_.plugins->load(
                kOutputMonitorView, QStringLiteral("output-monitor"), problem);
            if (plugin == nullptr) {
                return standIn_.explain(kOutputMonitorView, problem);
            }
            monitor_ = plugin->createWindow();
            monitor_->setSession(context_.session);
            monitor_->setConnected(*context_.connected);
            standIn_.reset();
        }
        return monitor_->widget();
    }
    QWidget* window() const override { return monitor_ ? &monitor_->widget() : standIn_.window(); }
    void setConnected(bool connected) override {
        if (monitor_) {
            monitor_->setConnected(connected);
        }
    }

private:
    ViewContext context_;
    std::unique_ptr<PluginWindow> monitor_;
    StandIn standIn_;
};

class RemoteControlView final : public ViewWindow {
public:
    explicit RemoteControlView(const ViewContext& context) : context_(context) {}
    RemoteEndpoint* endpoint(QString& problem) {
        if (!endpoint_) {
            // Tried again at each want: the plugin may have been installed meanwhile.
            if (RemotePlugin* plugin = loadRemotePlugin(context_.plugins->folder(), problem)) {
                endpoint_ = plugin->createEndpoint(context_.session);
            }
        }
        return endpoint_.get();
    }
    RemoteEndpoint* made() const { return endpoint_.get(); }
    QWidget& open() override {
        QString problem;
        if (RemoteEndpoint* made = endpoint(problem)) {
            standIn_.reset();
            return made->window();
        }
        return standIn_.explain(kRemoteControlView, problem);
    }
    QWidget* window() const override {
        if (endpoint_ && endpoint_->madeWindow() != nullptr) {
            return &endpoint_->window();
        }
        return standIn_.window();
    }
    void setConnected(bool connected) override {
        if (!connected && endpoint_) {
            endpoint_->closeClient(QStringLiteral("not connected")); // before the object goes
        }
    }
    void closeAll() override {
        if (endpoint_) {
            endpoint_->stop(); // the client first: nothing half-run is left on the bus
        }
        ViewWindow::closeAll();
    }

private:
    ViewContext context_;
    std::unique_ptr<RemoteEndpoint> endpoint_;
    StandIn standIn_;
};

} // namespace

RemoteEndpoint* remoteEndpointOf(ViewWindow& view, QString& problem) {
    auto* remote = dynamic_cast<RemoteControlView*>(&view);
    return remote ? remote->endpoint(problem) : nullptr;
}

RemoteEndpoint* madeRemoteEndpointOf(const ViewWindow& view) {
    const auto* remote = dynamic_cast<const RemoteControlView*>(&view);
    return remote ? remote->made() : nullptr;
}

const std::vector<ViewKind>& viewKinds() {
    static const std::vector<ViewKind> kinds{
        {kBusTraceView, "mnuBusTrace", false, false,
         [](const ViewContext&) { return std::make_unique<BusTraceView>(); }},
        {kOutputMonitorView, "mnuOutputMonitor", true, true,
         [](const ViewContext& context) { return std::make_unique<OutputMonitorView>(context); }},
        {kSequenceView, "mnuSequence", false, true,
         [](const ViewContext& context) { return std::make_unique<SequenceView>(context); }},
        {kRemoteControlView, "mnuRemoteControl", false, true,
         [](const ViewContext& context) { return std::make_unique<RemoteControlView>(context); }},
    };
    return kinds;
}
