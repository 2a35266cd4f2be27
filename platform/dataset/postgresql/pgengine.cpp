#include "pgengine.h"

#include "pgread.h"
#include "statementtext.h"

#include <libpq-fe.h>

namespace {

// Statements prepared on the server kept at once: the window has a handful.
constexpr int keptStatements = 16;

} // namespace

PgEngine::PgEngine(WorkMonitor *monitor)
    : m_link(monitor)
{
}

PgEngine::~PgEngine()
{
    close();
}

void PgEngine::setBusyTimeoutMs(int ms)
{
    m_lockTimeoutMs = ms;
}

// The same server again keeps the opening: rows read before a connection was
// lost may still be saved, as the save checks them against the server anyway.
Error PgEngine::open(const QString &source, bool readOnly)
{
    if (source.isEmpty())
        return Error::failure(QStringLiteral("连接字符串没有指定数据库服务器 (Data Source)"));
    if (source == m_uri && readOnly == m_readOnly)
        return connected();
    close();
    m_uri = source;
    m_readOnly = readOnly;
    ++m_openSerial;
    return connected();
}

void PgEngine::close()
{
    m_statements.clear();
    m_link.disconnect();
}

Error PgEngine::reconnect()
{
    m_link.disconnect();
    return connected();
}

Error PgEngine::connected()
{
    if (m_link.isConnected())
        return {};
    m_statements.clear();
    if (Error error = m_link.connect(m_uri))
        return error;
    return start(m_readOnly);
}

// What every session of ours starts with: a row another desk holds is waited
// on for a while, as a locked file is, and a read-only connection stays so.
Error PgEngine::start(bool readOnly)
{
    PgResult ignored;
    QString settings = QStringLiteral("SET lock_timeout = %1").arg(m_lockTimeoutMs);
    if (readOnly)
        settings += QStringLiteral("; SET default_transaction_read_only = on");
    return m_link.run(settings, {}, &ignored);
}

Error PgEngine::read(const QString &sql, const QList<Parameter> &parameters, MemoryCeiling &ceiling,
                     ReadResult *result)
{
    if (Error error = connected())
        return error;
    bool reconnected = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<PgRead> prepared = m_statements.value(sql);
        Error error;
        if (!prepared) {
            if (m_statements.size() >= keptStatements) {
                m_statements.clear();
                PgResult ignored;
                (void)m_link.run(QStringLiteral("DEALLOCATE ALL"), {}, &ignored);
            }
            const QByteArray name = "quorvale_" + QByteArray::number(++m_prepared);
            error = PgRead::prepare(*this, sql, name, &prepared);
            if (!error)
                m_statements.insert(sql, prepared);
        }
        if (!error)
            error = prepared->run(*this, parameters, ceiling, result);
        if (!error)
            return {};
        if (error.reason() == Error::Unreachable && !reconnected) {
            // A connection that went while the desk was idle is made again, once.
            reconnected = true;
            if (Error failed = reconnect())
                return failed;
        } else if (error.reason() == Error::SchemaChanged) {
            // The table changed on the server since the statement was prepared.
            m_statements.remove(sql);
        } else {
            return error;
        }
    }
    return Error::failure(Error::SchemaChanged,
                          QStringLiteral("表的结构正在服务器上被改变，请稍后重新查询。"));
}

Error PgEngine::execute(const QString &sql)
{
    if (Error error = connected())
        return error;
    PgResult ignored;
    return m_link.run(sql, {}, &ignored);
}

// Trailing blanks are left out of both sides, and the comparison is the
// server's equality of texts, byte for byte under a deterministic collation;
// an index on rtrim(column, ' ') serves it. A column of another type is
// compared in the server's text of its values.
QString PgEngine::shownEquals(const QString &, const QString &column, const QString &parameter)
{
    return QStringLiteral("rtrim(CAST(%1 AS text), ' ') = rtrim(:%2, ' ')")
        .arg(StatementText::quotedName(column), parameter);
}

// LIKE without its escape character, with ASCII letters folded on both
// sides, as the file's engine compares; it also reads U+FFFE and U+FFFF as
// U+FFFD there.
QString PgEngine::shownLike(const QString &, const QString &column, const QString &parameter)
{
    static const QString upper = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ\uFFFE\uFFFF");
    static const QString lower = QStringLiteral("abcdefghijklmnopqrstuvwxyz\uFFFD\uFFFD");
    return QStringLiteral("translate(CAST(%1 AS text), '%3', '%4')"
                          " LIKE translate(:%2, '%3', '%4') ESCAPE ''")
        .arg(StatementText::quotedName(column), parameter, upper, lower);
}
