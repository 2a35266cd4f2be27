#include "sqliteengine.h"

#include "sqlite.h"
#include "sqliteread.h"
#include "statementtext.h"

#include <sqlite3.h>

SqliteEngine::SqliteEngine(CancelCheck *cancel)
    : m_file(cancel)
{
    // Statements prepared on the handle, and conditions written for its
    // schema, go before it closes.
    m_file.setBeforeClose([this] { forgetStatements(); });
}

SqliteEngine::~SqliteEngine()
{
    close();
}

Error SqliteEngine::open(const QString &path, bool readOnly)
{
    return m_file.open(path, readOnly);
}

void SqliteEngine::close()
{
    m_file.close();
}

void SqliteEngine::forgetStatements()
{
    m_statements.clear();
    m_conditions.clear();
}

Error SqliteEngine::read(const QString &sql, const QList<Parameter> &parameters,
                         MemoryCeiling &ceiling, ReadResult *result)
{
    return m_file.read([&] { return readOnce(sql, parameters, ceiling, result); });
}

Error SqliteEngine::readOnce(const QString &sql, const QList<Parameter> &parameters,
                             MemoryCeiling &ceiling, ReadResult *result)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::shared_ptr<SqliteRead> prepared = m_statements.find(sql);
        if (!prepared) {
            if (Error error = SqliteRead::prepare(m_file, sql, &prepared))
                return error;
            m_statements.insert(sql, prepared);
        }
        const Error error = prepared->run(parameters, ceiling, result);
        if (error.reason() != Error::SchemaChanged) {
            m_file.noteFileSeen();
            return error;
        }
        // The schema changed since the statement was described.
        m_statements.remove(sql);
    }
    return Error::failure(
        Error::SchemaChanged,
        QStringLiteral("数据库文件中表的结构正在被别的程序改变，请稍后重新查询。"));
}

// A column of TEXT affinity turns every number stored in it into text, so
// the engine's comparison is already the shown one, and exact matches keep
// to the column's index. Elsewhere a file made by another program may hold
// numbers, which the views show in a text of their own: the column is
// compared as shown (as_shown).
// A schema that cannot be read now counts as holding anything.
bool SqliteEngine::holdsTextOnly(const QString &table, const QString &column) const
{
    QList<Sqlite::TableColumn> columns;
    const Sqlite::TableColumn *declared = nullptr;
    if (!Sqlite::tableColumns(m_file.handle(), table, &columns))
        declared = Sqlite::findColumn(columns, column);
    return declared && Sqlite::hasTextAffinity(declared->declaredType);
}

// Exact matches ignore trailing blanks (RTRIM) whatever collation the file's
// columns were declared with. Where numbers may be stored, the values in the
// IN list let an index of that collation find the stored texts and numbers
// that can match, and the shown text then decides.
QString SqliteEngine::shownEquals(const QString &table, const QString &column,
                                  const QString &parameter)
{
    return condition(table, column, parameter, true);
}

QString SqliteEngine::shownLike(const QString &table, const QString &column,
                                const QString &parameter)
{
    return condition(table, column, parameter, false);
}

// Written once for each open file: the window asks for the same few again
// and again.
QString SqliteEngine::condition(const QString &table, const QString &column,
                                const QString &parameter, bool exact)
{
    const QString key = table + QLatin1Char('\x1f') + column + QLatin1Char('\x1f') + parameter
        + (exact ? QLatin1Char('=') : QLatin1Char('~'));
    QString &condition = m_conditions[key];
    if (!condition.isEmpty())
        return condition;
    const QString name = StatementText::quotedName(column);
    const bool textOnly = m_file.isOpen() && holdsTextOnly(table, column);
    if (exact && textOnly) {
        condition = QStringLiteral("%1 = :%2 COLLATE RTRIM").arg(name, parameter);
    } else if (exact) {
        condition = QStringLiteral("%1 COLLATE RTRIM IN (:%2, CAST(:%2 AS INTEGER),"
                                   " CAST(:%2 AS REAL)) AND as_shown(%1) = :%2 COLLATE RTRIM")
                        .arg(name, parameter);
    } else if (textOnly) {
        condition = QStringLiteral("%1 LIKE :%2").arg(name, parameter);
    } else {
        // as_shown only where the engine's text of a value differs from the
        // shown one: for REAL values.
        condition = QStringLiteral("(CASE WHEN typeof(%1) = 'real' THEN as_shown(%1) ELSE %1 END)"
                                   " LIKE :%2")
                        .arg(name, parameter);
    }
    // Before a file is open nothing is known of its columns.
    return m_file.isOpen() ? condition : m_conditions.take(key);
}
