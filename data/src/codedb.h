#pragma once

#include "csv.h"
#include "error.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace CodeDb {

// The columns of the code table, in table order, read from the compiled-in schema.
Error tableColumns(QStringList *columns);

// Rows to load: each row holds one value per entry of `columns`, which must all be
// columns of the table; columns not named stay NULL. A null or empty QString is
// stored as NULL, so "unknown" has one spelling in the database.
struct Rows
{
    QStringList columns;
    std::vector<QStringList> values;
};

// Maps a parsed CSV onto the table by header name. Unknown and repeated names are
// errors ("FILE:1: ..."), so a misspelt header cannot silently drop a column.
Error rowsFromCsv(const CsvTable &csv, const QString &fileName, Rows *rows);

// Reads the edition given on a command line: a whole number from 0 to 2147483647,
// which is what PRAGMA user_version holds.
Error editionFromText(const QString &text, int *edition);

// Writes a new database file at outPath holding the schema and `rows`, in order,
// with `edition` as its PRAGMA user_version (the edition of the data; 0 for none).
// The file is built beside outPath under a temporary name and renamed into place
// only when complete, so outPath is either untouched or whole. An existing outPath
// is an error unless `replace` is set. The same rows and edition always give the
// same bytes: fixed page size and encoding, one transaction, no journal file.
Error writeDatabase(const QString &outPath, const Rows &rows, int edition, bool replace);

} // namespace CodeDb
