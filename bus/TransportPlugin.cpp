/*
 * Finds the plugin that gives "++" controllers and VXI-11 gateways, looking for it in the default
 * plugin folder. When none is found, `problem` joins the lookup's account of what was tried and
 * where with the shared reinstall advice.
 */
#include "bus/TransportPlugin.h"

#include "plugins/PluginFolder.h"

namespace bus {

TransportPlugin* transports(std::string& problem) {
    const QString folder = plugins::defaultFolder();
    plugins::Lookup lookup;
    TransportPlugin* plugin =
        plugins::find<TransportPlugin>(QStringLiteral("part"), QStringLiteral("transports"), folder,
                                       QStringLiteral("transports"), lookup);
    // A null plugin is returned as it is, and `problem` is set only on this path, so callers check
    // the pointer before reading it.
    if (plugin == nullptr) {
        problem = QStringLiteral("%1. %2")
                      .arg(plugins::whyNotFound(
                               lookup, folder,
                               QStringLiteral("the plugin of the \"++\" controllers and VXI-11 "
                                              "gateways")),
                           plugins::kReinstallAdvice)
                      .toStdString();
    }
    return plugin; // a found one stays loaded for the rest of the run
}

} // namespace bus
