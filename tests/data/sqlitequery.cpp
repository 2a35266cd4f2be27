#include "sqlitequery.h"

#include "sqlite.h"

#include <QFile>

#include <sqlite3.h>

Error query(const QString &dbPath, const QString &sql, QList<QStringList> *rows)
{
    rows->clear();
    sqlite3 *db = nullptr;
    Error error;
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        error = Error::failure(QString::fromUtf8(sqlite3_errmsg(db)));
    } else {
        Sqlite::Statement statement;
        int step = statement.prepare(db, sql);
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
            error = Error::failure(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    sqlite3_close(db);
    return error;
}
