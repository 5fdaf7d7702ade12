#pragma once

#include <QObject>
#include <QString>

// The program's plugins: what only some sessions need (Qt Charts, Qt Network, Qt Serial Port)
// is loaded when first wanted. A plugin linked into the program (as the tests and the lab
// server link them) is taken first; else its file in the plugin folder, which lies at
// lib/orvandel/plugins beside the program's own folder: /usr/bin/orvandel finds
// /usr/lib/orvandel/plugins, build/app/orvandel finds build/lib/orvandel/plugins, and a tree
// moved elsewhere as a whole still finds its own.
namespace plugins {

QString defaultFolder();

struct Lookup {
    enum class Outcome { Found, Missing, NotLoadable, NotIt };
    Outcome outcome = Outcome::Missing;
    void* plugin = nullptr; // the interface asked for, when found
    QString path;           // the file looked for, in the system's separators
    QString loaderError;    // why the file could not be loaded
};

// The plugin that offers the interface `iid` and whose metadata names it `name` under `key`
// ({"window": "Output Monitor"}), so that a file under the wrong name is refused: linked in,
// else the file `baseName` (without the system's suffix) in `folder`. A loaded file stays
// loaded for the rest of the run.
Lookup find(const char* iid, const QString& key, const QString& name, const QString& folder,
            const QString& baseName);

// Why the plugin could not be had, for a lookup that did not find it: "PLUGIN PATH is missing
// (looked for it in the folder FOLDER)", "PLUGIN PATH could not be loaded: WHY" or "the file
// PATH is not PLUGIN", where PLUGIN names it ("its plugin").
QString whyNotFound(const Lookup& lookup, const QString& folder, const QString& plugin);
// What the operator can do about it.
inline const QString kReinstallAdvice = QStringLiteral(
    "Reinstall the program, or keep the folder lib/orvandel/plugins beside the program's folder "
    "when moving it.");

// The same, as the interface itself.
template <class Interface>
Interface* find(const QString& key, const QString& name, const QString& folder,
                const QString& baseName, Lookup& lookup) {
    lookup = find(qobject_interface_iid<Interface*>(), key, name, folder, baseName);
    return static_cast<Interface*>(lookup.plugin);
}

} // namespace plugins
