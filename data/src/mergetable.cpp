/*
 * Reads the edition, the engine's verdict on the file and the code table's rows from SQLite files,
 * and writes a Plan back into one. Apart from editionOf, which opens its own connection, the
 * readers and apply work on a connection the caller has opened. The row ids that readRows returns
 * are what a plan's deletes and updates are addressed by, so the table must not change between
 * reading and applying. apply neither begins nor ends a transaction: after a failure its earlier
 * writes stay pending until the caller rolls back.
 */
#include "mergetable.h"

#include "mergefailure.h"
#include "statementtext.h"

#include <sqlite3.h>

namespace CodeDb::Merging {

namespace {

// A row as the messages show it: its values that are not blank.
QString shownValues(const CodeRow &values)
{
    // Blank values are dropped without a mark, so the text does not tell which column a value came
    // from: A, NULL, B shows as "A | B".
    QStringList shown;
    for (const QVariant &value : values) {
        if (!blank(value))
            shown << value.toString();
    }
    return shown.join(QStringLiteral(" | "));
}

// The columns of each UNIQUE index of the code table, by the index's name.
QList<std::pair<QString, QStringList>> uniqueIndexes(sqlite3 *db)
{
    QList<std::pair<QString, QStringList>> indexes;
    Sqlite::Statement list;
    // A query that fails here gives an empty list and no error of its own, as the result only
    // serves to word a failure already at hand. "unique" is quoted because it is an SQL keyword.
    if (list.prepare(
            db,
            QStringLiteral("SELECT name FROM pragma_index_list('%1') WHERE \"unique\"").arg(table))
        != SQLITE_OK)
        return indexes;
    while (sqlite3_step(list.get()) == SQLITE_ROW) {
        const QString name = Sqlite::columnValue(list.get(), 0).toString();
        Sqlite::Statement info;
        QStringList columns;
        // The order by seqno matters: uniqueRule compares this list with the columns in the
        // engine's message, and lists are equal only in the same order.
        if (info.prepare(db, QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"))
            == SQLITE_OK) {
            Sqlite::bind(info.get(), 1, name);
            while (sqlite3_step(info.get()) == SQLITE_ROW)
                columns << Sqlite::columnValue(info.get(), 0).toString();
        }
        indexes.append({name, columns});
    }
    return indexes;
}

// The UNIQUE index that the engine's message "UNIQUE constraint failed: ..."
// speaks of, by its name (an index on expressions) or by its columns
// ("abcd.x, abcd.y"); how the user tells it and drops it, or changes the rows.
QString uniqueRule(sqlite3 *db, const QString &engine)
{
    // Everything after the first ": ", so "UNIQUE constraint failed: abcd.x, abcd.y" leaves
    // "abcd.x, abcd.y".
    const QString failed = engine.section(QStringLiteral(": "), 1);
    QString name;
    QStringList columns;
    if (failed.startsWith(QStringLiteral("index '"))) {
        // Drops the seven characters of "index '" and the closing quote: "index 'foo'" gives
        // "foo". The columns stay empty in this case.
        name = failed.mid(7).chopped(1);
    } else {
        // Cuts the table name off each column, "abcd.x" to "x", as the index lists hold bare
        // column names.
        for (const QString &column : failed.split(QStringLiteral(", ")))
            columns << column.section(QLatin1Char('.'), 1);
        for (const auto &[index, indexed] : uniqueIndexes(db)) {
            if (indexed == columns)
                name = index;
        }
    }
    const QString shownColumns = columns.isEmpty()
        ? QString()
        : QStringLiteral("（列 %1）").arg(columns.join(QStringLiteral("、")));
    // SQLite gives sqlite_autoindex_ names to the indexes behind UNIQUE and PRIMARY KEY
    // constraints in the table's definition. DROP INDEX refuses those, so the advice is to change
    // the row. The name is empty when no index matches, as for an INTEGER PRIMARY KEY, which has
    // none.
    if (name.isEmpty() || name.startsWith(QLatin1String("sqlite_autoindex_"))) {
        return QStringLiteral("表 abcd 自己的唯一约束%1。请改正表中与之重复的那一行")
            .arg(shownColumns);
    }
    // One arg() call fills all three places, so a "%1" inside an index name is not taken for a
    // placeholder.
    return QStringLiteral("你的数据库里的唯一索引“%1”%2。请删除这个索引（用 sqlite3 打开文件，执行 "
                          "DROP INDEX %3;），或者改正表中与之重复的那一行")
        .arg(name, shownColumns, StatementText::quotedName(name));
}

// One write that must change exactly one row, with what it writes for the
// message. The failure is put into words at once: the engine's message is the
// connection's, and goes with the next statement that is reset or finalized.
Error writeOneRow(const QString &what, const QString &path, sqlite3 *db, sqlite3_stmt *statement,
                  const QString &change)
{
    int code = sqlite3_step(statement);
    // sqlite3_changes counts only the rows the statement changed itself, not those changed by
    // triggers. It is 0 when the row id no longer exists or a trigger skipped the write.
    if (code == SQLITE_DONE && sqlite3_changes(db) == 1)
        return {};
    const QString engine = code == SQLITE_DONE
        ? QStringLiteral("改动了 %1 行，而不是一行").arg(sqlite3_changes(db))
        : QString::fromUtf8(sqlite3_errmsg(db));
    // The low byte is the primary result code, so extended codes match too:
    // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Other engine
    // errors, such as a full disk, are not the fault of the file's rules and leave here.
    if (code != SQLITE_DONE && (code & 0xff) != SQLITE_CONSTRAINT)
        return failure(what, path, db, code);
    // Has to be read before uniqueRule runs its queries on the same connection, which would
    // replace the code.
    code = sqlite3_extended_errcode(db);
    const bool unique = code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
    const QString rule = unique
        ? QStringLiteral("与表中已有的一行重复，违反了%1").arg(uniqueRule(db, engine))
        : QStringLiteral("被数据库文件自己的规则（约束或触发器）拒绝了。请改正或删除这条规则");
    return failure(
        what, path,
        QStringLiteral("新版数据%1%2；在此之前，每次启动都会在这里停下，不合并新版数据 (%3)")
            .arg(change, rule, engine),
        Error::FileRules);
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
    // The reason is carried over, so rewording the message does not lose the kind of failure.
    return failure(what, path, cause, error.reason());
}

Error readEdition(const QString &what, const QString &path, sqlite3 *db, int *edition)
{
    Sqlite::Statement statement;
    int code = statement.prepare(db, QStringLiteral("PRAGMA user_version"));
    if (code == SQLITE_OK)
        code = sqlite3_step(statement.get());
    // A failed prepare and a failed step both end here, since neither leaves SQLITE_ROW in code.
    // *edition is written only on success.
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
    // An intact file gives the single row "ok". Otherwise the first row describes a problem, and
    // that one is enough for the message.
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
        // A primary key column that the merge does not know is left out: it normally has a value
        // in every row, and counting it would set ownColumns throughout.
        if (!codeColumns.contains(column.name) && !column.primaryKey)
            own << StatementText::quotedName(column.name);
    }
    if (names.isEmpty())
        return failure(what, path, QStringLiteral("没有代码表 abcd"));
    // The order of this list fixes the result columns read below: the row id at 0, the six code
    // columns at 1 to 6, the user's own columns from 7 on.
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
            // One value that is not blank is enough, and later blank columns do not reset the
            // flag.
            row.ownColumns = row.ownColumns || !blank(value);
        }
        rows->append(row);
    }
    // The loop also stops on an error. Without this check a table read halfway would pass for a
    // whole one, and its unread rows would look deleted.
    if (code != SQLITE_DONE)
        return failure(what, path, db, code);
    return {};
}

Error apply(const QString &what, const QString &path, sqlite3 *db, const Plan &plan)
{
    // The assignments follow codeColumns, so in the UPDATE the values are parameters 1 to 6 and
    // the row id is parameter 7.
    QStringList quoted, assignments;
    for (const QString &column : codeColumns) {
        quoted << StatementText::quotedName(column);
        assignments << StatementText::quotedName(column) + QStringLiteral("=?");
    }
    // OR ABORT, so that the file's own conflict clauses cannot turn a write
    // into something else.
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
    if (code != SQLITE_OK)
        return failure(what, path, db, code);
    // Deletes run first, then updates, then inserts. SQLite checks UNIQUE indexes at each write,
    // so a new row can take over a value only once the row that held it is gone.
    for (qint64 rowid : plan.deletes) {
        // A statement that has been stepped must be reset before it takes new bindings; otherwise
        // sqlite3_bind fails with SQLITE_MISUSE.
        sqlite3_reset(remove.get());
        sqlite3_bind_int64(remove.get(), 1, rowid);
        if (Error error = writeOneRow(what, path, db, remove.get(),
                                      QStringLiteral("删除的一行（第 %1 行）").arg(rowid)))
            return error;
    }
    for (const auto &[rowid, values] : plan.updates) {
        sqlite3_reset(update.get());
        // A reset keeps the old bindings, so each row must bring all six values. With fewer, the
        // row id would also land on the wrong parameter.
        for (int c = 0; c < values.size(); ++c)
            Sqlite::bind(update.get(), c + 1, values[c]);
        sqlite3_bind_int64(update.get(), int(values.size()) + 1, rowid);
        if (Error error = writeOneRow(what, path, db, update.get(),
                                      QStringLiteral("更新的一行（%1）").arg(shownValues(values))))
            return error;
    }
    for (const CodeRow &values : plan.inserts) {
        sqlite3_reset(insert.get());
        for (int c = 0; c < values.size(); ++c)
            Sqlite::bind(insert.get(), c + 1, values[c]);
        if (Error error = writeOneRow(what, path, db, insert.get(),
                                      QStringLiteral("新增的一行（%1）").arg(shownValues(values))))
            return error;
    }
    return {};
}

} // namespace CodeDb::Merging
