#include "pgwriter.h"

#include "boundedrows.h"
#include "pgconnection.h"
#include "rowrefusals.h"
#include "statementtext.h"

#include <libpq-fe.h>

#include <cstring>

namespace {

PgLink::Value textOf(const QVariant &value)
{
    return value.isValid() ? value.toString().toUtf8() : PgLink::Value();
}

// Whether the server holds the value as it was read.
bool sameValue(const Cell &read, const pg_result *result, int column, PgKind kind)
{
    QByteArray bytes;
    const Cell now = pgCell(result, 0, column, kind, &bytes);
    if (now.type != read.type)
        return false;
    switch (now.type) {
    case Cell::Null:
        return true;
    case Cell::Integer:
        return now.integer == read.integer;
    case Cell::Float:
        return now.real == read.real;
    case Cell::Text:
    case Cell::Blob:
        return now.size == read.size
            && (now.size == 0 || std::memcmp(now.data, read.data, now.size) == 0);
    }
    return false;
}

} // namespace

PgRowWriter::PgRowWriter(PgConnection *connection, const QString &table, const QString &key,
                         const QStringList &columns, const std::vector<PgKind> &kinds)
    : m_connection(connection)
    , m_openSerial(connection->openSerial())
    , m_table(table)
    , m_key(key)
    , m_kinds(kinds)
{
    for (const QString &column : columns)
        m_columns << StatementText::quotedName(column);
}

QString PgRowWriter::columnList() const
{
    return m_columns.join(QLatin1String(", "));
}

Error PgRowWriter::save(RowStore &rows, int row, bool inserting, const RowChanges &changes,
                        MemoryCeiling &ceiling)
{
    QStringList assigned;
    QList<PgLink::Value> values;
    for (std::size_t c = 0; c < changes.size(); ++c) {
        if (changes[c]) {
            assigned << m_columns[qsizetype(c)];
            values << textOf(*changes[c]);
        }
    }
    QStringList markers;
    for (int i = 1; i <= int(values.size()); ++i)
        markers << QLatin1Char('$') + QString::number(i);

    QString sql;
    if (inserting && assigned.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2, %3")
                  .arg(m_table, m_key, columnList());
    } else if (inserting) {
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4, %5")
                  .arg(m_table, assigned.join(QLatin1String(", ")),
                       markers.join(QLatin1String(", ")), m_key, columnList());
    } else {
        QStringList sets;
        for (int i = 0; i < assigned.size(); ++i)
            sets << assigned[i] + QLatin1String(" = ") + markers[i];
        values << QByteArray::number(rows.key(row));
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4 RETURNING %3, %5")
                  .arg(m_table, sets.join(QLatin1String(", ")), m_key)
                  .arg(values.size())
                  .arg(columnList());
    }

    std::int64_t key = 0;
    const Error error = inTransaction([&] {
        if (!inserting) {
            if (Error error = lockRowAsRead(rows, row, false))
                return error;
        }
        PgResult result;
        if (Error error = m_connection->link().run(sql, values, &result))
            return error;
        // A BEFORE trigger that returns nothing drops the write without a word.
        if (PQntuples(result.get()) != 1) {
            return Error::failure(Error::FileRules,
                                  QStringLiteral("数据库服务器的规则（触发器）忽略了这一行的保存，"
                                                 "表没有改变。"));
        }
        return readBack(result.get(), rows, ceiling, &key);
    });
    if (!error)
        rows.replaceRecord(row, key);
    return error;
}

Error PgRowWriter::remove(const RowStore &rows, int row)
{
    return inTransaction([&] {
        if (Error error = lockRowAsRead(rows, row, true))
            return error;
        PgResult result;
        if (Error error = m_connection->link().run(
                QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(m_table, m_key),
                {QByteArray::number(rows.key(row))}, &result))
            return error;
        if (qstrcmp(PQcmdTuples(result.get()), "1") != 0) {
            return Error::failure(Error::FileRules,
                                  QStringLiteral("数据库服务器的规则（触发器）忽略了这一行的删除，"
                                                 "表没有改变。"));
        }
        return Error();
    });
}

// One transaction, on the connection the rows were read through or one made
// again to the same server; rolled back unless the write and the commit both
// went through. A connection lost while committing leaves it open whether
// the commit arrived: the row stays as typed, and a second save of it finds
// out (the row has then changed).
template<typename Write>
Error PgRowWriter::inTransaction(Write write)
{
    if (m_connection->openSerial() != m_openSerial) {
        return Error::failure(Error::FileChanged,
                              QStringLiteral("这些行读出之后，程序连接了另一个数据库，不能写回，"
                                             "没有改变。请重新查询。"));
    }
    if (Error error = m_connection->connected())
        return error;
    PgLink &link = m_connection->link();
    PgResult ignored;
    // A connection that went while the desk was idle (the server restarted)
    // is made again: nothing of the write has been sent yet.
    Error begun = link.run(QStringLiteral("BEGIN"), {}, &ignored);
    if (begun.reason() == Error::Unreachable && !(begun = m_connection->reconnect()))
        begun = link.run(QStringLiteral("BEGIN"), {}, &ignored);
    if (begun)
        return begun;
    Error error = write();
    if (!error) {
        error = link.run(QStringLiteral("COMMIT"), {}, &ignored);
        if (error.reason() == Error::Unreachable) {
            return Error::failure(Error::Unreachable,
                                  QStringLiteral("与数据库服务器的连接在提交这一行时中断了，"
                                                 "无法确定它是否已经保存。请重新查询核对。"));
        }
    }
    if (error && link.isConnected())
        (void)link.run(QStringLiteral("ROLLBACK"), {}, &ignored);
    return error;
}

// The row as it was read, locked until the transaction ends: another desk's
// save of it waits, and one that came first shows here.
Error PgRowWriter::lockRowAsRead(const RowStore &rows, int row, bool deleting)
{
    PgResult result;
    if (Error error
        = m_connection->link().run(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1 FOR UPDATE")
                                       .arg(columnList(), m_table, m_key),
                                   {QByteArray::number(rows.key(row))}, &result))
        return error;
    if (PQntuples(result.get()) == 0)
        return RowRefusal::deleted(deleting);
    for (int c = 0; c < m_columns.size(); ++c) {
        if (!sameValue(rows.cell(row, c), result.get(), c, m_kinds[std::size_t(c)]))
            return RowRefusal::changed(deleting);
    }
    return {};
}

// Into the record being built: the key, then the row as the server stored it.
Error PgRowWriter::readBack(const pg_result *result, RowStore &rows, MemoryCeiling &ceiling,
                            std::int64_t *key) const
{
    *key = QByteArray(PQgetvalue(result, 0, 0)).toLongLong();
    std::vector<QByteArray> bytes(m_kinds.size());
    std::vector<Cell> cells;
    for (std::size_t c = 0; c < m_kinds.size(); ++c)
        cells.push_back(pgCell(result, 0, int(c) + 1, m_kinds[c], &bytes[c]));
    return BoundedRows::addSavedRecord(rows, cells, ceiling, QStringLiteral("表"));
}
