/*
 * Loads the server engine's plugin on the first call and hands the same instance to later ones.
 * The outcome is kept in a static, so a failed load is not tried again while the program runs;
 * each call then only builds its error anew.
 */
#include "engineplugin.h"

#include "modulefile.h"

#include <QPluginLoader>

namespace EnginePlugins {

namespace {

struct Loaded
{
    EnginePlugin *plugin = nullptr;
    QString file;
    QString error;
};

} // namespace

EnginePlugin *server(Error *error)
{
    static const Loaded loaded = [] {
        Loaded result;
        result.file = ModuleFile::path(QStringLiteral(QUORVALE_SERVER_PLUGIN_BUILD_FILE),
                                       QStringLiteral(QUORVALE_SERVER_PLUGIN_FILE_NAME));
        QPluginLoader loader(result.file);
        // The engines it made may outlive every loader, up to the last
        // static destructor.
        loader.setLoadHints(QLibrary::PreventUnloadHint);
        // Null both when loading failed and when the library's root object lacks this interface;
        // isLoaded() tells the two apart.
        result.plugin = qobject_cast<EnginePlugin *>(loader.instance());
        if (!result.plugin)
            result.error
                = loader.isLoaded() ? QStringLiteral("不是本程序的模块") : loader.errorString();
        return result;
    }();
    if (!loaded.plugin) {
        *error = Error::failure(
            QStringLiteral("无法载入连接数据库服务器所需的模块 \"%1\"（%2）。请重新安装本程序。")
                .arg(loaded.file, loaded.error));
    }
    return loaded.plugin;
}

} // namespace EnginePlugins
