#include "tablechoice.h"

#include "codedatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace TableChoices {

namespace {

QString quoted(const QString &value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// The launcher's folder: ${XDG_DATA_HOME:-$HOME/.local/share}/quorvale.
QString usersCopy()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/quorvale/winsys.dll");
}

// The launcher's way: the default database lies at a fixed place relative to
// the program, so that a staged tree works as well as the installed one.
QString installedDefault()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QStringLiteral(QUORVALE_BIN_TO_DATA) + QStringLiteral("/winsys.dll"));
}

} // namespace

TableChoice file(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return {QStringLiteral("Provider=SQLite;Mode=Read;Data Source=") + quoted(absolute),
            QStringLiteral("数据库文件 %1").arg(absolute)};
}

TableChoice server(const QString &uri)
{
    return {CodeDatabase::serverConnectionString(uri),
            QStringLiteral("服务器上的代码表 %1").arg(uri)};
}

TableChoice startedFromMenu()
{
    // A setting that cannot be used is never passed over for a file: its
    // connection string fails at Open with the reason.
    const QString connection = CodeDatabase::connectionString();
    if (connection != CodeDatabase::fileConnectionString()) {
        return {connection,
                QStringLiteral("设置中的服务器上的代码表 %1").arg(CodeDatabase::serverSetting())};
    }
    if (QFileInfo::exists(usersCopy())) {
        TableChoice choice = file(usersCopy());
        choice.description = QStringLiteral("你的数据库 %1").arg(usersCopy());
        return choice;
    }
    TableChoice choice = file(installedDefault());
    choice.description = QStringLiteral("安装的默认数据库 %1").arg(installedDefault());
    return choice;
}

} // namespace TableChoices
