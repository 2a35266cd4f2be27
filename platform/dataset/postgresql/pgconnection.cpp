/*
 * Keeps one server link usable: open() records the target, connected() links only when needed, and
 * both it and reconnect() finish through start(), which applies the session settings.
 */
#include "pgconnection.h"

PgConnection::PgConnection(CancelCheck *cancel)
    : m_link(cancel)
{
}

Error PgConnection::open(const QString &uri, bool readOnly)
{
    if (uri.isEmpty())
        return Error::failure(QStringLiteral("连接字符串没有指定数据库服务器 (Data Source)"));
    if (uri == m_uri && readOnly == m_readOnly)
        return connected();
    close();
    m_uri = uri;
    m_readOnly = readOnly;
    ++m_openSerial;
    return connected();
}

void PgConnection::close()
{
    // The URI stays, so opening the same one again keeps the open serial.
    m_link.disconnect();
}

Error PgConnection::connected()
{
    if (m_link.isConnected())
        return {};
    // Counted before the attempt, so even a failed one outdates earlier prepared statements.
    ++m_session;
    if (Error error = m_link.connect(m_uri))
        return error;
    return start();
}

Error PgConnection::reconnect()
{
    ++m_session;
    if (Error error = m_link.reconnect())
        return error;
    return start();
}

Error PgConnection::start()
{
    PgResult ignored;
    // Sent only at session start; a timeout changed later waits for the next connection.
    QString settings = QStringLiteral("SET lock_timeout = %1").arg(m_lockTimeoutMs);
    if (m_readOnly)
        settings += QStringLiteral("; SET default_transaction_read_only = on");
    return m_link.run(settings, {}, &ignored);
}
