#include "plugins/PluginFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

namespace plugins {
namespace {

QString nameIn(const QJsonObject& metaData, const QString& key) {
    return metaData.value(QStringLiteral("MetaData")).toObject().value(key).toString();
}

} // namespace

QString defaultFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" ORVANDEL_PLUGIN_FOLDER_FROM_PROGRAM));
}

Lookup find(const char* iid, const QString& key, const QString& name, const QString& folder,
            const QString& baseName) {
    Lookup lookup;
    for (const QStaticPlugin& linked : QPluginLoader::staticPlugins()) {
        if (nameIn(linked.metaData(), key) == name) {
            if (void* plugin = linked.instance()->qt_metacast(iid)) {
                lookup.outcome = Lookup::Outcome::Found;
                lookup.plugin = plugin;
                return lookup;
            }
        }
    }
    const QString path =
        QDir(folder).filePath(baseName + QStringLiteral(ORVANDEL_PLUGIN_FILE_SUFFIX));
    lookup.path = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        lookup.outcome = Lookup::Outcome::Missing;
        return lookup;
    }
    QPluginLoader loader(path);
    if (!loader.load()) {
        lookup.outcome = Lookup::Outcome::NotLoadable;
        lookup.loaderError = loader.errorString();
        return lookup;
    }
    QObject* instance = loader.instance();
    lookup.plugin = instance != nullptr && nameIn(loader.metaData(), key) == name
                        ? instance->qt_metacast(iid)
                        : nullptr;
    lookup.outcome = lookup.plugin != nullptr ? Lookup::Outcome::Found : Lookup::Outcome::NotIt;
    return lookup;
}

QString whyNotFound(const Lookup& lookup, const QString& folder, const QString& plugin) {
    switch (lookup.outcome) {
    case Lookup::Outcome::Found: break;
    case Lookup::Outcome::Missing:
        return QStringLiteral("%1 %2 is missing (looked for it in the folder %3)")
            .arg(plugin, lookup.path, QDir::toNativeSeparators(folder));
    case Lookup::Outcome::NotLoadable:
        return QStringLiteral("%1 %2 could not be loaded: %3")
            .arg(plugin, lookup.path, lookup.loaderError);
    case Lookup::Outcome::NotIt:
        return QStringLiteral("the file %1 is not %2").arg(lookup.path, plugin);
    }
    return {};
}

} // namespace plugins
