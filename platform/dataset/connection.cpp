#include "connection.h"

#include "engineplugin.h"
#include "postgresql/serverpassword.h"
#include "sqlite/sqliteengine.h"

#include <QHash>

namespace {

// Key=Value pairs separated by semicolons; a value in double quotes may hold
// semicolons (a server's URI can).
QHash<QString, QString> parseConnectionString(const QString &text)
{
    QHash<QString, QString> pairs;
    // Starts with one empty part, so that parts.last() is valid from the first character. Quotes
    // stay in the part and come off below.
    QStringList parts(QString{});
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(';') && !quoted)
            parts << QString();
        else
            parts.last() += c;
    }
    for (const QString &part : std::as_const(parts)) {
        // Only the first equals sign divides, so x=a=b gives the key x and the value a=b. A part
        // without one, such as the empty part after a final semicolon, is skipped.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"'))
            && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Keys are stored in lower case, so lookups must use lower case too; of two equal keys the
        // later one wins.
        pairs.insert(part.left(eq).trimmed().toLower(), value);
    }
    return pairs;
}

bool isProvider(const QString &provider, const char *name)
{
    return provider.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

TADOConnection::TADOConnection(QObject *parent)
    : QObject(parent)
{
}

TADOConnection::~TADOConnection()
{
    Close();
}

void TADOConnection::setConnectionString(const QString &connectionString)
{
    if (connectionString == m_connectionString)
        return;
    Close();
    m_connectionString = connectionString;
    const QHash<QString, QString> settings = parseConnectionString(connectionString);
    m_source = settings.value(QStringLiteral("data source"));
    m_readOnly
        = settings.value(QStringLiteral("mode")).compare(QLatin1String("read"), Qt::CaseInsensitive)
        == 0;
    m_settingsError = {};
    const QString provider = settings.value(QStringLiteral("provider"));
    const bool server = isProvider(provider, "PostgreSQL");
    if (!provider.isEmpty() && !isProvider(provider, "SQLite") && !server)
        m_settingsError = Error::failure(QStringLiteral("找不到数据提供程序 \"%1\"").arg(provider));
    if (m_engine && server != m_server)
        m_engine.reset();
    m_server = server;
    // A file has no passwords; refusing one is safer than ignoring it. A
    // server's password has a place of its own, which its refusal names.
    for (const char *key : {"jet oledb:database password", "password"}) {
        if (!settings.value(QLatin1String(key)).isEmpty()) {
            m_settingsError = server ? ServerPassword::refused()
                                     : Error::failure(QStringLiteral("这种数据库文件不支持密码"));
        }
    }
    const QString settingsError = settings.value(QStringLiteral("settings error"));
    if (!settingsError.isEmpty())
        m_settingsError = Error::failure(settingsError);
}

void TADOConnection::setBusyTimeoutMs(int ms)
{
    // Kept here as well, because the engine may not exist yet; engineFor() passes the value on
    // when it makes one.
    m_busyTimeoutMs = ms;
    if (m_engine)
        m_engine->setBusyTimeoutMs(ms);
}

// The server's engine comes from a plugin, which only a desk that uses a
// server loads.
Engine *TADOConnection::engineFor(Error *error)
{
    if (!m_engine) {
        CancelCheck *cancel = this;
        if (!m_server) {
            m_engine = std::make_unique<SqliteEngine>(cancel);
        } else if (EnginePlugin *plugin = EnginePlugins::server(error)) {
            m_engine = plugin->createEngine(cancel);
        } else {
            return nullptr;
        }
        m_engine->setBusyTimeoutMs(m_busyTimeoutMs);
    }
    return m_engine.get();
}

// Connecting to a server may take its time: the watcher hears about it.
Error TADOConnection::Open()
{
    if (m_settingsError)
        return m_settingsError;
    Error error;
    Engine *engine = engineFor(&error);
    if (!engine)
        return error;
    Work work(this);
    return engine->open(m_source, m_readOnly);
}

void TADOConnection::Close()
{
    if (m_engine)
        m_engine->close();
}

QString TADOConnection::readOnlyReason() const
{
    return m_engine ? m_engine->readOnlyReason() : QString();
}

// Without an engine, nothing: Open() then says why there is none.
QString TADOConnection::shownEquals(const QString &table, const QString &column,
                                    const QString &parameter)
{
    Error error;
    Engine *engine = engineFor(&error);
    return engine ? engine->shownEquals(table, column, parameter) : QString();
}

QString TADOConnection::shownLike(const QString &table, const QString &column,
                                  const QString &parameter)
{
    Error error;
    Engine *engine = engineFor(&error);
    return engine ? engine->shownLike(table, column, parameter) : QString();
}

TADOConnection::Work::Work(TADOConnection *connection)
    : m_connection(connection)
{
    // Scopes may nest: the outermost alone starts the clock, so the watcher's elapsed time covers
    // the whole work. With -1 the engine's first question goes straight to the watcher.
    if (m_connection->m_works++ == 0) {
        m_connection->m_workTimer.start();
        m_connection->m_lastAsked = -1;
    }
}

TADOConnection::Work::~Work()
{
    // finished() answers an earlier keepGoing(): work that ended before the watcher was asked ends
    // without telling it.
    if (--m_connection->m_works == 0 && m_connection->m_lastAsked >= 0 && m_connection->m_watcher)
        m_connection->m_watcher->finished();
}

// The engine asks this often; the watcher is asked about forty times a
// second, so that the cost of asking stays out of sight.
bool TADOConnection::keepGoing()
{
    if (m_works == 0 || !m_watcher)
        return true;
    const qint64 now = m_workTimer.elapsed();
    if (m_lastAsked >= 0 && now - m_lastAsked < 25)
        return true;
    m_lastAsked = now;
    return m_watcher->stillWanted(now);
}
