#pragma once

// Values between SQLite statements and the row store.

#include "rowstore.h"

#include <QVariant>

struct sqlite3_stmt;

// Values between SQLite and the row store, without a QVariant on the way: a
// result column as a cell or added to a record, a stored cell bound as a
// statement's value or compared with a result column.
namespace CellIo {

// The column of the current result row as the engine holds it, asked for
// once: text and blob point into the engine's buffers until the next step.
Cell columnCell(sqlite3_stmt *statement, int column);

int bindCell(sqlite3_stmt *statement, int index, const Cell &cell);
// Whether the column of the current result row is the stored cell: the same
// kind of value and the same value, texts and blobs byte for byte.
bool sameAsColumn(const Cell &cell, sqlite3_stmt *statement, int column);

} // namespace CellIo
