#pragma once

#include "error.h"
#include "mergeplan.h"
#include "mergerows.h"
#include "sqlite/sqlite.h"

#include <QList>
#include <QString>

// What the merge reads of the three files and writes into the user's: editions, the
// code table's rows, and the plan made of them. Failures name the file by `what`,
// its part in the merge.
namespace CodeDb::Merging {

// Opens an existing file; never makes one.
Error openDatabase(const QString &what, const QString &path, Sqlite::Database::Mode mode,
                   int busyTimeoutMs, Sqlite::Database *db);

// The edition of the data, PRAGMA user_version.
Error readEdition(const QString &what, const QString &path, sqlite3 *db, int *edition);
// The same of a file opened for the purpose, read-only.
Error editionOf(const QString &what, const QString &path, int *edition);

// Fails on a file whose pages the engine finds damaged, so that nothing is merged
// into it.
Error checkIntact(const QString &what, const QString &path, sqlite3 *db);

// The code table's rows in row id order; fails where the table or one of the code
// columns is missing.
Error readRows(const QString &what, const QString &path, sqlite3 *db, QList<Row> *rows);

// Makes the plan's changes in the transaction the caller holds. Every statement
// must change exactly one row, or nothing counts; a write that the file's own
// rules refuse names the rule (a UNIQUE index by its name), the row, and what
// the user can do.
Error apply(const QString &what, const QString &path, sqlite3 *db, const Plan &plan);

} // namespace CodeDb::Merging
