#include "bus/TransportPlugin.h"

#include "plugins/PluginFolder.h"

#include <QDir>

namespace bus {

TransportPlugin* transports(std::string& problem) {
    const QString folder = plugins::defaultFolder();
    plugins::Lookup lookup;
    TransportPlugin* plugin =
        plugins::find<TransportPlugin>(QStringLiteral("part"), QStringLiteral("transports"), folder,
                                       QStringLiteral("transports"), lookup);
    const QString reinstall = QStringLiteral(
        "reinstall the program, or keep the folder lib/orvandel/plugins beside the program's "
        "folder when moving it");
    QString why;
    switch (lookup.outcome) {
    case plugins::Lookup::Outcome::Found: return plugin; // stays loaded for the rest of the run
    case plugins::Lookup::Outcome::Missing:
        why = QStringLiteral("the plugin of the \"++\" controllers and VXI-11 gateways %1 is "
                             "missing (looked for it in the folder %2); %3")
                  .arg(lookup.path, QDir::toNativeSeparators(folder), reinstall);
        break;
    case plugins::Lookup::Outcome::NotLoadable:
        why = QStringLiteral("the plugin of the \"++\" controllers and VXI-11 gateways %1 could "
                             "not be loaded: %2; %3")
                  .arg(lookup.path, lookup.loaderError, reinstall);
        break;
    case plugins::Lookup::Outcome::NotIt:
        why = QStringLiteral("the file %1 is not the plugin of the \"++\" controllers and VXI-11 "
                             "gateways; %2")
                  .arg(lookup.path, reinstall);
        break;
    }
    problem = why.toStdString();
    return nullptr;
}

} // namespace bus
