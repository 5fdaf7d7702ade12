#pragma once

#include <QtPlugin>

#include <memory>

class QWidget;

namespace session {
class Session;
}

// A window the program adds beside its forms whose code lives in a plugin, loaded when the
// operator first opens the window, so that what only that window needs (Qt Charts, say) is
// never loaded by a session that does not open it.
class PluginWindow {
public:
    virtual ~PluginWindow() = default;
    virtual QWidget& widget() = 0;
    // The instrument was connected, or is about to be disconnected, in the main window.
    virtual void setConnected(bool connected) = 0;
    // Which supply it serves: that of the instrument window whose View menu opened it.
    virtual void setSession(std::shared_ptr<session::Session> session) = 0;
};

// What such a plugin offers: its window, made anew. The plugin's metadata names the window
// ({"window": "Output Monitor"}), so that a file in the plugin folder under the wrong name is
// refused rather than shown as another window.
class WindowPlugin {
public:
    virtual ~WindowPlugin() = default;
    virtual std::unique_ptr<PluginWindow> createWindow() = 0;
};

#define ORVANDEL_WINDOW_PLUGIN_IID "org.orvandel.WindowPlugin/1.2"
Q_DECLARE_INTERFACE(WindowPlugin, ORVANDEL_WINDOW_PLUGIN_IID)
