#include "ui/main/RemotePlugin.h"

#include "plugins/PluginFolder.h"

#include <QDir>

RemotePlugin* loadRemotePlugin(const QString& folder, QString& problem) {
    plugins::Lookup lookup;
    RemotePlugin* plugin =
        plugins::find<RemotePlugin>(QStringLiteral("part"), QStringLiteral("remote endpoint"),
                                    folder, QStringLiteral("remote-control"), lookup);
    const QString reinstall = QStringLiteral(
        "Reinstall the program, or keep the folder lib/orvandel/plugins beside the program's "
        "folder when moving it.");
    switch (lookup.outcome) {
    case plugins::Lookup::Outcome::Found: return plugin; // stays loaded for the rest of the run
    case plugins::Lookup::Outcome::Missing:
        problem = QStringLiteral("The remote endpoint for scripts cannot be used: its plugin %1 "
                                 "is missing (looked for it in the folder %2). %3")
                      .arg(lookup.path, QDir::toNativeSeparators(folder), reinstall);
        break;
    case plugins::Lookup::Outcome::NotLoadable:
        problem = QStringLiteral("The remote endpoint for scripts cannot be used: its plugin %1 "
                                 "could not be loaded: %2. %3")
                      .arg(lookup.path, lookup.loaderError, reinstall);
        break;
    case plugins::Lookup::Outcome::NotIt:
        problem = QStringLiteral("The remote endpoint for scripts cannot be used: the file %1 is "
                                 "not its plugin. %2")
                      .arg(lookup.path, reinstall);
        break;
    }
    return nullptr;
}
