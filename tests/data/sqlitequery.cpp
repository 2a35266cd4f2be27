#include "sqlitequery.h"

#include "sqlite/sqlite.h"

#include <sqlite3.h>

Error query(const QString &dbPath, const QString &sql, QList<QStringList> *rows)
{
    rows->clear();
    Sqlite::Database db;
    if (Error error = db.open(dbPath, Sqlite::Database::ReadOnly))
        return error;
    Sqlite::Statement statement;
    int step = statement.prepare(db.get(), sql);
    while (step == SQLITE_OK || step == SQLITE_ROW) {
        step = sqlite3_step(statement.get());
        if (step != SQLITE_ROW)
            break;
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
            const QVariant value = Sqlite::columnValue(statement.get(), i);
            row << (value.isValid() ? value.toString() : nullText);
        }
        *rows << row;
    }
    if (step != SQLITE_DONE)
        return Sqlite::engineFailure(db.get(), step);
    return {};
}
