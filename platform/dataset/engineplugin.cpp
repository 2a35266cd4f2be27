#include "engineplugin.h"

#include <QCoreApplication>
#include <QPluginLoader>

namespace EnginePlugins {

namespace {

// Beside the installed program at a fixed relative place; a program run from
// the build tree takes the plugin the build made.
QString pluginPath()
{
    const QString here = QCoreApplication::applicationDirPath();
    if (here.startsWith(QStringLiteral(QUORVALE_BUILD_DIR "/")))
        return QStringLiteral(QUORVALE_SERVER_PLUGIN_BUILD_FILE);
    return here + QStringLiteral("/" QUORVALE_BIN_TO_PLUGINS "/" QUORVALE_SERVER_PLUGIN_FILE_NAME);
}

struct Loaded
{
    EnginePlugin *plugin = nullptr;
    QString error;
};

} // namespace

EnginePlugin *server(Error *error)
{
    static const Loaded loaded = [] {
        QPluginLoader loader(pluginPath());
        // The engines it made may outlive every loader, up to the last
        // static destructor.
        loader.setLoadHints(QLibrary::PreventUnloadHint);
        Loaded result;
        result.plugin = qobject_cast<EnginePlugin *>(loader.instance());
        if (!result.plugin) {
            result.error = loader.errorString();
            if (loader.isLoaded())
                result.error
                    = QStringLiteral("%1 不是本程序的数据库服务器模块").arg(loader.fileName());
        }
        return result;
    }();
    if (!loaded.plugin) {
        *error = Error::failure(
            QStringLiteral("无法载入连接数据库服务器所需的模块 (%1)。请重新安装本程序；"
                           "不使用服务器时，请删除设置文件里 [database] 的 connection。")
                .arg(loaded.error));
    }
    return loaded.plugin;
}

} // namespace EnginePlugins
