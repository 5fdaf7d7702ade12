#pragma once

#include <QString>

class WindowPlugin;

// Finds the plugin of an added window: one linked into the program (as tests link them), else
// the file in the plugin folder, which lies at lib/orvandel/plugins beside the program's own
// folder: /usr/bin/orvandel finds /usr/lib/orvandel/plugins, build/app/orvandel finds
// build/lib/orvandel/plugins, and a tree moved elsewhere as a whole still finds its own.
class WindowPluginLoader {
public:
    WindowPluginLoader();

    static QString defaultFolder();
    QString folder() const { return folder_; }
    void setFolder(const QString& folder) { folder_ = folder; }

    // The plugin of the window titled `window`, in the file `baseName` (without the system's
    // suffix); null when it cannot be had, and then `problem` says what is missing and where
    // it was looked for.
    WindowPlugin* load(const QString& window, const QString& baseName, QString& problem) const;

private:
    QString folder_;
};
