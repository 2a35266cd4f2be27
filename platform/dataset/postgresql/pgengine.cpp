#include "pgengine.h"

#include "pgread.h"
#include "statementtext.h"

PgEngine::PgEngine(CancelCheck *cancel)
    : m_connection(cancel)
{
}

PgEngine::~PgEngine()
{
    close();
}

Error PgEngine::open(const QString &source, bool readOnly)
{
    return m_connection.open(source, readOnly);
}

void PgEngine::close()
{
    m_statements.clear();
    m_connection.close();
}

Error PgEngine::connected()
{
    const Error error = m_connection.connected();
    forgetEarlierSessions();
    return error;
}

// Statements prepared in an earlier session are gone from the server.
void PgEngine::forgetEarlierSessions()
{
    if (m_connection.session() != m_statementsSession) {
        m_statements.clear();
        m_statementsSession = m_connection.session();
    }
}

Error PgEngine::read(const QString &sql, const QList<Parameter> &parameters, MemoryCeiling &ceiling,
                     ReadResult *result)
{
    if (Error error = connected())
        return error;
    bool reconnected = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<PgRead> prepared = m_statements.find(sql);
        Error error;
        if (!prepared) {
            if (m_statements.isFull()) {
                m_statements.clear();
                PgResult ignored;
                (void)m_connection.link().run(QStringLiteral("DEALLOCATE ALL"), {}, &ignored);
            }
            const QByteArray name = "quorvale_" + QByteArray::number(++m_prepared);
            error = PgRead::prepare(m_connection, sql, name, &prepared);
            if (!error)
                m_statements.insert(sql, prepared);
        }
        if (!error)
            error = prepared->run(parameters, ceiling, result);
        if (!error)
            return {};
        if (error.reason() == Error::Unreachable && !reconnected) {
            // A connection that went while the desk was idle is made again, once.
            reconnected = true;
            const Error failed = m_connection.reconnect();
            forgetEarlierSessions();
            if (failed)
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
