#include "ui/main/WindowPluginLoader.h"

#include "plugins/PluginFolder.h"
#include "ui/main/WindowPlugin.h"

#include <QDir>

WindowPluginLoader::WindowPluginLoader() : folder_(defaultFolder()) {}

QString WindowPluginLoader::defaultFolder() { return plugins::defaultFolder(); }

WindowPlugin* WindowPluginLoader::load(const QString& window, const QString& baseName,
                                       QString& problem) const {
    plugins::Lookup lookup;
    WindowPlugin* plugin =
        plugins::find<WindowPlugin>(QStringLiteral("window"), window, folder_, baseName, lookup);
    const QString reinstall = QStringLiteral(
        "The rest of the program works without it. Reinstall the program, or keep the folder "
        "lib/orvandel/plugins beside the program's folder when moving it.");
    switch (lookup.outcome) {
    case plugins::Lookup::Outcome::Found: return plugin; // stays loaded for the rest of the session
    case plugins::Lookup::Outcome::Missing:
        problem = QStringLiteral("The %1 cannot be shown: its plugin %2 is missing (looked for it "
                                 "in the folder %3). %4")
                      .arg(window, lookup.path, QDir::toNativeSeparators(folder_), reinstall);
        break;
    case plugins::Lookup::Outcome::NotLoadable:
        problem =
            QStringLiteral("The %1 cannot be shown: its plugin %2 could not be loaded: %3. %4")
                .arg(window, lookup.path, lookup.loaderError, reinstall);
        break;
    case plugins::Lookup::Outcome::NotIt:
        problem = QStringLiteral("The %1 cannot be shown: the file %2 is not its plugin. %3")
                      .arg(window, lookup.path, reinstall);
        break;
    }
    return nullptr;
}
