/*
 * Finds the plugin that gives TANGO control systems as the bus, looking for it in the default
 * plugin folder. When none is found, `problem` joins the lookup's account of what was tried and
 * where with advice to install the package that carries it.
 */
#include "bus/ControlSystemPlugin.h"

#include "plugins/PluginFolder.h"

namespace bus {

ControlSystemPlugin* controlSystems(std::string& problem) {
    const QString folder = plugins::defaultFolder();
    plugins::Lookup lookup;
    ControlSystemPlugin* plugin = plugins::find<ControlSystemPlugin>(
        QStringLiteral("part"), QStringLiteral("tango"), folder, QStringLiteral("tango"), lookup);
    // A null plugin is returned as it is, so the caller must check it and show `problem`, which is
    // set only on this path.
    if (plugin == nullptr) {
        problem =
            QStringLiteral("%1. %2")
                .arg(plugins::whyNotFound(lookup, folder,
                                          QStringLiteral("the TANGO control system's plugin")),
                     QStringLiteral("It comes with the package orvandel-tango-server: install "
                                    "it to reach supplies through TANGO."))
                .toStdString();
    }
    return plugin; // a found one stays loaded for the rest of the run
}

} // namespace bus
