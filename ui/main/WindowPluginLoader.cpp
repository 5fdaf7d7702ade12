#include "ui/main/WindowPluginLoader.h"

#include "plugins/PluginFolder.h"
#include "ui/main/WindowPlugin.h"

WindowPluginLoader::WindowPluginLoader() : folder_(defaultFolder()) {}

QString WindowPluginLoader::defaultFolder() { return plugins::defaultFolder(); }

WindowPlugin* WindowPluginLoader::load(const QString& window, const QString& baseName,
                                       QString& problem) const {
    plugins::Lookup lookup;
    WindowPlugin* plugin =
        plugins::find<WindowPlugin>(QStringLiteral("window"), window, folder_, baseName, lookup);
    if (plugin == nullptr) {
        problem =
            QStringLiteral("The %1 cannot be shown: %2. The rest of the program works "
                           "without it. %3")
                .arg(window, plugins::whyNotFound(lookup, folder_, QStringLiteral("its plugin")),
                     plugins::kReinstallAdvice);
    }
    return plugin; // a found one stays loaded for the rest of the session
}
