#include "mergetable.h"

#include "mergefailure.h"
#include "statementtext.h"

#include <sqlite3.h>

namespace codedb::merging {

namespace {

// One write that must change exactly one row: OR ABORT, so that the file's own
// conflict clauses cannot turn it into something else.
int stepOneChange(sqlite3 *db, sqlite3_stmt *statement)
{
    const int code = sqlite3_step(statement);
    if (code != SQLITE_DONE)
        return code;
    return sqlite3_changes(db) == 1 ? SQLITE_OK : SQLITE_CONSTRAINT;
}

} // namespace

Error openDatabase(const QString &what, const QString &path, Sqlite::Database::Mode mode,
                   int busyTimeoutMs, Sqlite::Database *db)
{
    const Error error = db->open(path, mode, busyTimeoutMs);
    if (!error)
        return {};
    // The connection names the path in front of the engine's words; here it goes
    // after the file's part in the merge, once.
    QString cause = error.message();
    const QString named = path + QLatin1String(": ");
    if (cause.startsWith(named))
        cause.remove(0, named.size());
    return failure(what, path, cause, error.reason());
}

Error readEdition(const QString &what, const QString &path, sqlite3 *db, int *edition)
{
    Sqlite::Statement statement;
    int code = statement.prepare(db, QStringLiteral("PRAGMA user_version"));
    if (code == SQLITE_OK)
        code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW)
        return failure(what, path, db, code);
    *edition = sqlite3_column_int(statement.get(), 0);
    return {};
}

Error editionOf(const QString &what, const QString &path, int *edition)
{
    Sqlite::Database db;
    if (Error error = openDatabase(what, path, Sqlite::Database::ReadOnly, 0, &db))
        return error;
    return readEdition(what, path, db.get(), edition);
}

Error checkIntact(const QString &what, const QString &path, sqlite3 *db)
{
    Sqlite::Statement check;
    int code = check.prepare(db, QStringLiteral("PRAGMA quick_check"));
    if (code == SQLITE_OK)
        code = sqlite3_step(check.get());
    if (code != SQLITE_ROW)
        return failure(what, path, db, code);
    const QString verdict = Sqlite::columnValue(check.get(), 0).toString();
    if (verdict != QLatin1String("ok"))
        return failure(what, path, QStringLiteral("数据库文件已损坏 (%1)").arg(verdict),
                       Error::Damaged);
    return {};
}

Error readRows(const QString &what, const QString &path, sqlite3 *db, QList<Row> *rows)
{
    QStringList names;
    QStringList own;
    QList<Sqlite::TableColumn> columns;
    if (Error error = Sqlite::tableColumns(db, table, &columns))
        return failure(what, path, error.message());
    for (const Sqlite::TableColumn &column : columns) {
        names << column.name;
        if (!codeColumns.contains(column.name) && !column.primaryKey)
            own << StatementText::quotedName(column.name);
    }
    if (names.isEmpty())
        return failure(what, path, QStringLiteral("没有代码表 abcd"));
    QStringList selected{QStringLiteral("rowid")};
    for (const QString &column : codeColumns) {
        if (!names.contains(column))
            return failure(what, path, QStringLiteral("代码表 abcd 没有“%1”列").arg(column));
        selected << StatementText::quotedName(column);
    }
    selected << own;
    Sqlite::Statement statement;
    int code = statement.prepare(db,
                                 QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                     .arg(selected.join(QLatin1Char(',')), table));
    if (code != SQLITE_OK)
        return failure(what, path, db, code);
    rows->clear();
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        Row row;
        row.rowid = sqlite3_column_int64(statement.get(), 0);
        for (int c = 0; c < codeColumns.size(); ++c)
            row.values << Sqlite::columnValue(statement.get(), c + 1);
        for (int c = 1 + int(codeColumns.size()); c < sqlite3_column_count(statement.get()); ++c) {
            const QVariant value = Sqlite::columnValue(statement.get(), c);
            row.ownColumns = row.ownColumns || !blank(value);
        }
        rows->append(row);
    }
    if (code != SQLITE_DONE)
        return failure(what, path, db, code);
    return {};
}

int apply(sqlite3 *db, const Plan &plan)
{
    QStringList quoted, assignments;
    for (const QString &column : codeColumns) {
        quoted << StatementText::quotedName(column);
        assignments << StatementText::quotedName(column) + QStringLiteral("=?");
    }
    Sqlite::Statement remove, update, insert;
    int code = remove.prepare(db, QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(table));
    if (code == SQLITE_OK)
        code = update.prepare(db,
                              QStringLiteral("UPDATE OR ABORT %1 SET %2 WHERE rowid=?")
                                  .arg(table, assignments.join(QLatin1Char(','))));
    if (code == SQLITE_OK)
        code = insert.prepare(
            db,
            QStringLiteral("INSERT OR ABORT INTO %1 (%2) VALUES (%3)")
                .arg(table, quoted.join(QLatin1Char(',')),
                     QStringList(quoted.size(), QStringLiteral("?")).join(QLatin1Char(','))));
    for (qint64 rowid : plan.deletes) {
        if (code != SQLITE_OK)
            return code;
        sqlite3_reset(remove.get());
        sqlite3_bind_int64(remove.get(), 1, rowid);
        code = stepOneChange(db, remove.get());
    }
    for (const auto &[rowid, values] : plan.updates) {
        if (code != SQLITE_OK)
            return code;
        sqlite3_reset(update.get());
        for (int c = 0; c < values.size(); ++c)
            Sqlite::bind(update.get(), c + 1, values[c]);
        sqlite3_bind_int64(update.get(), int(values.size()) + 1, rowid);
        code = stepOneChange(db, update.get());
    }
    for (const CodeRow &values : plan.inserts) {
        if (code != SQLITE_OK)
            return code;
        sqlite3_reset(insert.get());
        for (int c = 0; c < values.size(); ++c)
            Sqlite::bind(insert.get(), c + 1, values[c]);
        code = stepOneChange(db, insert.get());
    }
    return code;
}

} // namespace codedb::merging
