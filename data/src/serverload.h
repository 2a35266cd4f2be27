#pragma once

#include "error.h"

#include <QString>
#include <QStringList>

// Loading the code table of a database file into table abcd on a PostgreSQL
// server, where an office shares it (quorvale-server-load).
namespace ServerLoad {

// The statements that make the server's lookup indexes, as the loader runs
// them where they are missing: an index of each looked-up column with
// trailing blanks ignored, as the server engine compares them.
QStringList createIndexStatements();

struct Loaded
{
    qint64 rows = 0;
    qint64 replaced = 0;
    QString database;
    QString server;
    // Columns of the file's table beyond those of the code table: not loaded.
    QStringList leftOut;
};

// Loads every row of table abcd of the database file into table abcd of the
// server, in file order and in one transaction, making the table where it is
// missing. The connection string (a libpq URI or key=value text) is checked
// first, by PgLink::checkUri(). Values go as text, as the grid shows them;
// NULL stays NULL. A table that already holds rows is left alone unless
// `replace` is set; then its rows are deleted in the same transaction. The
// server's table is locked against other writers meanwhile.
Error load(const QString &connection, const QString &file, bool replace, Loaded *loaded);

// The one line that says what load() did, naming no user or password.
QString summaryLine(const Loaded &loaded);

} // namespace ServerLoad
