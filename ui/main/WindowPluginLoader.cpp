#include "ui/main/WindowPluginLoader.h"

#include "ui/main/WindowPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

namespace {

QString windowOf(const QJsonObject& metaData) {
    return metaData.value(QStringLiteral("MetaData"))
        .toObject()
        .value(QStringLiteral("window"))
        .toString();
}

} // namespace

WindowPluginLoader::WindowPluginLoader() : folder_(defaultFolder()) {}

QString WindowPluginLoader::defaultFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" ORVANDEL_PLUGIN_FOLDER_FROM_PROGRAM));
}

WindowPlugin* WindowPluginLoader::load(const QString& window, const QString& baseName,
                                       QString& problem) const {
    for (const QStaticPlugin& linked : QPluginLoader::staticPlugins()) {
        if (windowOf(linked.metaData()) == window) {
            if (auto* plugin = qobject_cast<WindowPlugin*>(linked.instance())) {
                return plugin;
            }
        }
    }
    const QString path =
        QDir(folder_).filePath(baseName + QStringLiteral(ORVANDEL_PLUGIN_FILE_SUFFIX));
    const QString nativePath = QDir::toNativeSeparators(path);
    const QString reinstall = QStringLiteral(
        "The rest of the program works without it. Reinstall the program, or keep the folder "
        "lib/orvandel/plugins beside the program's folder when moving it.");
    if (!QFileInfo(path).isFile()) {
        problem = QStringLiteral("The %1 cannot be shown: its plugin %2 is missing (looked for it "
                                 "in the folder %3). %4")
                      .arg(window, nativePath, QDir::toNativeSeparators(folder_), reinstall);
        return nullptr;
    }
    QPluginLoader loader(path);
    if (!loader.load()) {
        problem =
            QStringLiteral("The %1 cannot be shown: its plugin %2 could not be loaded: %3. %4")
                .arg(window, nativePath, loader.errorString(), reinstall);
        return nullptr;
    }
    auto* plugin = qobject_cast<WindowPlugin*>(loader.instance());
    if (plugin == nullptr || windowOf(loader.metaData()) != window) {
        problem = QStringLiteral("The %1 cannot be shown: the file %2 is not its plugin. %3")
                      .arg(window, nativePath, reinstall);
        return nullptr;
    }
    return plugin; // stays loaded for the rest of the session
}
