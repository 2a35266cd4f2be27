#include "codedatabase.h"

#include "engineplugin.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QStringDecoder>

namespace CodeDatabase {

namespace {

const QString group = QStringLiteral("database");
const QString key = QStringLiteral("connection");

// The setting as one file holds it. QSettings is not used to read it: it
// takes an unquoted value with a comma for a list, and cuts it at a
// semicolon.
struct Setting
{
    bool found = false;
    QString value;
    QString problem; // why the file or the value cannot be read
};

// A value in double quotes, with \" and \\ inside, as QSettings writes one.
bool unquote(const QString &quoted, QString *value)
{
    value->clear();
    for (qsizetype i = 1; i < quoted.size() - 1; ++i) {
        const QChar c = quoted.at(i);
        if (c == QLatin1Char('"'))
            return false;
        // The bound i + 2 keeps the closing quote from being taken as escaped: in "a\" the
        // backslash stays and the value is a\. A backslash before any other character stays too.
        if (c == QLatin1Char('\\') && i + 2 < quoted.size()
            && (quoted.at(i + 1) == QLatin1Char('"') || quoted.at(i + 1) == QLatin1Char('\\')))
            ++i;
        value->append(quoted.at(i));
    }
    // The size test refuses a lone quote, which would otherwise count as both the opening and the
    // closing one.
    return quoted.size() >= 2 && quoted.endsWith(QLatin1Char('"'));
}

// The last `connection=` line of group [database]; lines that begin with ;
// or # are comments, as in QSettings' files.
Setting readSetting(const QString &path)
{
    Setting setting;
    QFile file(path);
    // A missing file is no problem, only one without the setting, so the search goes on to the
    // next.
    if (!file.exists())
        return setting;
    if (!file.open(QIODevice::ReadOnly)) {
        setting.problem = QStringLiteral("这个文件不能读取（%1），不知道其中是否指定了数据库服务器")
                              .arg(file.errorString());
        return setting;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        setting.problem = QStringLiteral("这个文件不是 UTF-8 文本");
        return setting;
    }
    QString section;
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (section != group || equals < 0 || line.left(equals).trimmed() != key)
            continue;
        setting.found = true;
        // A later line replaces an earlier one entirely, so the problem of an earlier badly quoted
        // value goes with it.
        setting.problem.clear();
        // The cut is at the first equals sign, so a value such as host=db port=5432 keeps its own.
        setting.value = line.mid(equals + 1).trimmed();
        if (setting.value.startsWith(QLatin1Char('"'))) {
            QString unquoted;
            if (unquote(setting.value, &unquoted))
                setting.value = unquoted.trimmed();
            else
                setting.problem = QStringLiteral("值的双引号没有配对");
        }
    }
    return setting;
}

// A connection string that opens nothing and fails at Open with the message.
// The message goes in double quotes and so holds none of its own.
QString refusedConnectionString(const QString &message)
{
    QString quotable = message;
    quotable.replace(QLatin1Char('"'), QLatin1Char('\''));
    return QStringLiteral("Provider=PostgreSQL;Settings Error=\"%1\"").arg(quotable);
}

QString refusal(const QString &path, QString cause)
{
    if (cause.endsWith(QChar(0x3002))) // a sentence of its own: the full stop comes below
        cause.chop(1);
    // All four values go in through one arg() call, so a %1 that happens to stand in a path or a
    // cause is not replaced in turn.
    return QStringLiteral("设置文件 %1 中 [%2] 的 %3 不能使用：%4。程序没有改用本地的 winsys.dll，"
                          "以免在这里做的修改没有存到办公室的服务器上。请改正这个设置；要使用"
                          "本地文件，请删除它。")
        .arg(QDir::toNativeSeparators(path), group, key, cause);
}

} // namespace

QStringList settingsFiles()
{
    const QString application = QStringLiteral("/quorvale/quorvale.conf");
    const QString organisation = QStringLiteral("/quorvale.conf");
    // The user's folder first: $XDG_CONFIG_HOME, or %LOCALAPPDATA% on Windows;
    // then the machine's: $XDG_CONFIG_DIRS, or %PROGRAMDATA% and the program's
    // own folder.
    QStringList machine = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString user = machine.takeFirst();
    machine << QLibraryInfo::path(QLibraryInfo::SettingsPath);

    QStringList files{user + application, user + organisation};
    for (const QString &suffix : {application, organisation}) {
        for (const QString &folder : std::as_const(machine))
            files << folder + suffix;
    }
    files.removeDuplicates();
    return files;
}

QString connectionString()
{
    const QStringList files = settingsFiles();
    for (const QString &path : files) {
        const Setting setting = readSetting(path);
        if (!setting.problem.isEmpty())
            return refusedConnectionString(refusal(path, setting.problem));
        if (!setting.found)
            continue;
        if (setting.value.isEmpty())
            return fileConnectionString();
        Error error;
        if (EnginePlugin *server = EnginePlugins::server(&error))
            error = server->checkSource(setting.value);
        if (error)
            return refusedConnectionString(refusal(path, error.message()));
        return serverConnectionString(setting.value);
    }
    return fileConnectionString();
}

QString serverSetting()
{
    for (const QString &path : settingsFiles()) {
        const Setting setting = readSetting(path);
        // The search stops here as in connectionString(), so that a later file's server is not
        // reported when it is not the one in use.
        if (!setting.problem.isEmpty())
            return {};
        if (setting.found)
            return setting.value;
    }
    return {};
}

// In double quotes: a URI may hold semicolons.
QString serverConnectionString(const QString &uri)
{
    return QStringLiteral("Provider=PostgreSQL;Data Source=\"%1\"").arg(uri);
}
QString fileConnectionString()
{
    return QStringLiteral("Provider=SQLite;"
                          "User ID=Admin;"
                          "Data Source=winsys.dll;"
                          "Mode=Share Deny None;"
                          "Persist Security Info=False;"
                          "Jet OLEDB:Engine Type=5;"
                          "Jet OLEDB:Database Locking Mode=1;"
                          "Jet OLEDB:Global Partial Bulk Ops=2;"
                          "Jet OLEDB:Global Bulk Transactions=1;"
                          "Extended Properties=;"
                          "Jet OLEDB:System database=;"
                          "Jet OLEDB:Registry Path=;"
                          "Jet OLEDB:Database Password=;"
                          "Jet OLEDB:New Database Password=;"
                          "Jet OLEDB:Create System Database=False;"
                          "Jet OLEDB:Encrypt Database=False;"
                          "Jet OLEDB:Don't Copy Locale on Compact=False;"
                          "Jet OLEDB:Compact Without Replica Repair=False;"
                          "Jet OLEDB:SFP=False");
}

} // namespace CodeDatabase
