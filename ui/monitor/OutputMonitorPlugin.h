#pragma once

#include "ui/main/WindowPlugin.h"

#include <QObject>

// The Output Monitor as a plugin: the program loads it, and with it Qt Charts, only when the
// operator first opens View > Output Monitor.
class OutputMonitorPlugin final : public QObject, public WindowPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ORVANDEL_WINDOW_PLUGIN_IID FILE "output-monitor.json")
    Q_INTERFACES(WindowPlugin)

public:
    std::unique_ptr<PluginWindow> createWindow() override;
};
