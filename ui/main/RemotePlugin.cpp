#include "ui/main/RemotePlugin.h"

#include "plugins/PluginFolder.h"

RemotePlugin* loadRemotePlugin(const QString& folder, QString& problem) {
    plugins::Lookup lookup;
    RemotePlugin* plugin =
        plugins::find<RemotePlugin>(QStringLiteral("part"), QStringLiteral("remote endpoint"),
                                    folder, QStringLiteral("remote-control"), lookup);
    if (plugin == nullptr) {
        problem = QStringLiteral("The remote endpoint for scripts cannot be used: %1. %2")
                      .arg(plugins::whyNotFound(lookup, folder, QStringLiteral("its plugin")),
                           plugins::kReinstallAdvice);
    }
    return plugin; // a found one stays loaded for the rest of the run
}
