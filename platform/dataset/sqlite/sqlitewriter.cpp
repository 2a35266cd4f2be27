#include "sqlitewriter.h"

#include "boundedrows.h"
#include "cellio.h"
#include "rowrefusals.h"
#include "sqlite.h"
#include "sqlitefile.h"
#include "statementtext.h"

#include <sqlite3.h>

using StatementText::quotedName;

SqliteRowWriter::SqliteRowWriter(SqliteFile *file, const Table &table, const QStringList &columns)
    : m_file(file)
    , m_openSerial(file->openSerial())
    , m_table(table)
    , m_columns(columns)
{
}

Error SqliteRowWriter::save(RowStore &rows, int row, bool inserting, const RowChanges &changes,
                            MemoryCeiling &ceiling)
{
    QStringList columns;
    std::vector<QVariant> values;
    for (std::size_t c = 0; c < changes.size(); ++c) {
        if (changes[c]) {
            columns << quotedName(m_columns[qsizetype(c)]);
            values.push_back(*changes[c]);
        }
    }

    QString sql;
    if (inserting) {
        sql = QStringLiteral("INSERT OR ABORT INTO %1 (%2) VALUES (%3)")
                  .arg(quotedName(m_table.name), columns.join(QLatin1String(", ")),
                       QStringList(columns.size(), QStringLiteral("?")).join(QLatin1String(", ")));
    } else {
        QStringList assignments;
        for (const QString &column : columns)
            assignments << column + QLatin1String(" = ?");
        sql = QStringLiteral("UPDATE OR ABORT %1 SET %2 WHERE %3 = ?")
                  .arg(quotedName(m_table.name), assignments.join(QLatin1String(", ")),
                       m_table.keyColumn);
    }

    std::int64_t key = 0;
    const Error error = inWriteTransaction([&](sqlite3 *db) {
        if (!inserting) {
            if (Error error = findRowAsRead(rows, row, &key, false))
                return error;
        }
        Sqlite::Statement statement;
        int rc = statement.prepare(db, sql);
        for (int i = 0; rc == SQLITE_OK && i < int(values.size()); ++i)
            rc = Sqlite::bind(statement.get(), i + 1, values[std::size_t(i)]);
        if (rc == SQLITE_OK && !inserting)
            rc = sqlite3_bind_int64(statement.get(), int(values.size()) + 1, key);
        if (rc != SQLITE_OK)
            return Sqlite::failure(db, rc);
        if (Error error = stepWrite(statement.get(), inserting ? &key : nullptr, key, false))
            return error;
        // Read back what the file now holds: the engine may have converted a
        // value, or filled in a default, and later writes compare against it.
        // The row takes it only once the write is committed.
        return readBack(key, rows, ceiling);
    });
    if (!error)
        rows.replaceRecord(row, key);
    return error;
}

Error SqliteRowWriter::remove(const RowStore &rows, int row)
{
    return inWriteTransaction([&](sqlite3 *db) {
        std::int64_t key = 0;
        if (Error error = findRowAsRead(rows, row, &key, true))
            return error;
        Sqlite::Statement statement;
        int rc = statement.prepare(db,
                                   QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                       .arg(quotedName(m_table.name), m_table.keyColumn));
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(statement.get(), 1, key);
        if (rc != SQLITE_OK)
            return Sqlite::failure(db, rc);
        return stepWrite(statement.get(), nullptr, key, true);
    });
}

// Runs a write as one transaction, which commits only when the write
// succeeded and the file is still the one the rows were read from (through
// the same opening of it), unchanged behind the engine's back and with the
// same schema. The file is checked once the transaction holds the write lock
// and before anything is read through the engine's cache, which trusts the
// file not to change behind its back.
template<typename Write>
Error SqliteRowWriter::inWriteTransaction(Write write)
{
    if (!m_file->isOpen() || m_file->openSerial() != m_openSerial) {
        return Error::failure(
            Error::FileChanged,
            QStringLiteral("这些行读出之后，数据库文件已关闭或重新打开，不能写回，"
                           "文件没有改变。请重新查询。"));
    }
    // Whether the bytes were rewritten is told only under the write lock: other
    // programs' writes come to an end there.
    if (Error error = m_file->checkFile(true))
        return error;
    sqlite3 *db = m_file->handle();
    Error error;
    {
        Sqlite::Transaction transaction(db);
        const int rc = transaction.begin(Sqlite::Transaction::Immediate);
        if (rc != SQLITE_OK)
            return Sqlite::failure(db, rc);
        // A file changed behind the engine's back is never noted as seen.
        if (Error changed = m_file->checkFile())
            return changed;
        error = checkSchema(db);
        if (!error)
            error = write(db);
        if (!error)
            error = m_file->checkFile(true);
        if (!error && transaction.commit() != SQLITE_OK)
            error = Sqlite::failure(db, sqlite3_extended_errcode(db));
    } // rolled back unless committed
    if (!error)
        m_file->emptyLog();
    m_file->noteFileSeen();
    return error;
}

// Another program may have changed the schema since the rows were read: an
// index made, a column added, the file vacuumed. That is no reason to refuse
// the save, unless the columns it writes and reads back, or the row key,
// are no longer what they were.
Error SqliteRowWriter::checkSchema(sqlite3 *db)
{
    const int version = Sqlite::schemaVersion(db);
    if (version == m_table.schemaVersion)
        return {};
    QList<Sqlite::TableColumn> columns;
    if (Error error = Sqlite::tableColumns(db, m_table.name, &columns))
        return error;
    // Rows found by their values need every column as it was to be told apart.
    bool fits = m_table.rowsKeyed || columns == m_table.columns;
    fits = fits && !columns.isEmpty() && !Sqlite::findColumn(columns, m_table.keyColumn);
    for (const QString &name : m_columns) {
        const Sqlite::TableColumn *was = Sqlite::findColumn(m_table.columns, name);
        const Sqlite::TableColumn *now = Sqlite::findColumn(columns, name);
        fits = fits && was && now && *was == *now;
    }
    if (!fits) {
        return Error::failure(Error::SchemaChanged,
                              QStringLiteral("这些行读出之后，数据库文件中表的结构被别的程序"
                                             "改变了，不能写回，文件没有改变。请重新查询。"));
    }
    m_table.schemaVersion = version;
    return {};
}

// The row of the file that the row was read from, found inside the write's
// transaction: it must still hold every value as it was read, or another
// connection changed or deleted it since.
Error SqliteRowWriter::findRowAsRead(const RowStore &rows, int row, std::int64_t *key,
                                     bool deleting) const
{
    sqlite3 *db = m_file->handle();
    const int fields = int(m_columns.size());
    Sqlite::Statement statement;
    if (!m_table.rowsKeyed) {
        int rc = statement.prepare(db,
                                   QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIMIT 2")
                                       .arg(m_table.keyColumn, quotedName(m_table.name),
                                            rowCriteria(rows, row, 0, fields)));
        for (int c = 0; rc == SQLITE_OK && c < fields; ++c)
            rc = CellIo::bindCell(statement.get(), c + 1, rows.cell(row, c));
        if (rc == SQLITE_OK)
            rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW)
            *key = sqlite3_column_int64(statement.get(), 0);
        if (rc == SQLITE_ROW && !m_table.wholeRows && sqlite3_step(statement.get()) == SQLITE_ROW) {
            return Error::failure(
                Error::AmbiguousRow,
                QStringLiteral("文件中有几行与这一行的各列都相同，无法确定是哪一行，%1。")
                    .arg(RowRefusal::notDone(deleting)));
        }
        if (rc == SQLITE_DONE)
            return RowRefusal::changedOrDeleted(deleting);
        return rc == SQLITE_ROW ? Error() : Sqlite::failure(db, rc);
    }

    *key = rows.key(row);
    int rc = statement.prepare(db, selectRowSql());
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(statement.get(), 1, *key);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return Sqlite::failure(db, rc);
    if (rc == SQLITE_DONE)
        return RowRefusal::deleted(deleting);
    for (int c = 0; c < fields; ++c) {
        if (!CellIo::sameAsColumn(rows.cell(row, c), statement.get(), c))
            return RowRefusal::changed(deleting);
    }
    return {};
}

// "column IS value" for the fields from `first` up to `end`, each value as the
// row holds it, joined as a balanced tree: a chain of one AND per column of a
// wide table would be deeper than the engine allows. The values are compared
// as stored: "+" keeps the column's type from converting the value (a text
// '0571' to the number 571), and numbers must be of the same kind.
QString SqliteRowWriter::rowCriteria(const RowStore &rows, int row, int first, int end) const
{
    if (end - first == 1) {
        const QString column = quotedName(m_columns[first]);
        switch (rows.cell(row, first).type) {
        case Cell::Integer:
            return QStringLiteral("(+%1 IS ? AND typeof(%1) = 'integer')").arg(column);
        case Cell::Float:
            return QStringLiteral("(+%1 IS ? AND typeof(%1) = 'real')").arg(column);
        default:
            return QStringLiteral("+%1 IS ? COLLATE BINARY").arg(column);
        }
    }
    const int middle = first + (end - first) / 2;
    return QStringLiteral("(%1 AND %2)")
        .arg(rowCriteria(rows, row, first, middle), rowCriteria(rows, row, middle, end));
}

QString SqliteRowWriter::selectRowSql() const
{
    QStringList columns;
    for (const QString &column : m_columns)
        columns << quotedName(column);
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
        .arg(columns.join(QLatin1String(", ")), quotedName(m_table.name), m_table.keyColumn);
}

// Steps a bound write of the row with this key, or of a new row whose key it
// gives in *insertedKey, and holds it to having changed that row alone: the
// file's own rules (triggers, conflict clauses) may have done otherwise
// without an error.
Error SqliteRowWriter::stepWrite(sqlite3_stmt *statement, std::int64_t *insertedKey,
                                 std::int64_t key, bool deleting) const
{
    sqlite3 *db = m_file->handle();
    Sqlite::ChangeWatch watch(db);
    if (sqlite3_step(statement) != SQLITE_DONE)
        return Sqlite::failure(db, sqlite3_extended_errcode(db));
    // Only a write that added a row leaves its key here.
    if (insertedKey && sqlite3_changes(db) == 1) {
        *insertedKey = sqlite3_last_insert_rowid(db);
        key = *insertedKey;
    }
    const QString action = deleting ? QStringLiteral("删除") : QStringLiteral("保存");
    if (sqlite3_changes(db) != 1) {
        return Error::failure(Error::FileRules,
                              QStringLiteral("数据库文件自己的规则（触发器或冲突处理）忽略了"
                                             "这一行的%1，文件没有改变。")
                                  .arg(action));
    }
    if (!watch.onlyRow(m_table.name, key)) {
        return Error::failure(Error::FileRules,
                              QStringLiteral("数据库文件自己的规则（触发器）会同时改动文件中的"
                                             "其他行，为保护这些行，没有%1，文件没有改变。")
                                  .arg(action));
    }
    return {};
}

// Into the record being built. The row as saved is held beside the one it
// replaces until the save commits: it needs room of its own.
Error SqliteRowWriter::readBack(std::int64_t key, RowStore &rows, MemoryCeiling &ceiling) const
{
    sqlite3 *db = m_file->handle();
    Sqlite::Statement statement;
    int rc = statement.prepare(db, selectRowSql());
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(statement.get(), 1, key);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) {
        return Error::failure(Error::FileRules,
                              QStringLiteral("数据库文件自己的规则（触发器）删除了要保存的行，"
                                             "没有保存，文件没有改变。"));
    }
    if (rc != SQLITE_ROW)
        return Sqlite::failure(db, rc);
    std::vector<Cell> cells;
    for (int c = 0; c < m_columns.size(); ++c)
        cells.push_back(CellIo::columnCell(statement.get(), c));
    return BoundedRows::addSavedRecord(rows, cells, ceiling, QStringLiteral("文件"));
}
