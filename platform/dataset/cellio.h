#pragma once

#include "rowstore.h"

#include <QVariant>

struct sqlite3_stmt;

// Values between the engine and the row store, without a QVariant on the way
// for whole results: a result column written into a record, a stored cell
// bound as a statement's value, and a stored cell as a value for the views.
namespace CellIo {

// Writes the column of the current result row at `out` (room for
// RowStore::mostPerCell plus the column's bytes) and returns the end.
char *writeColumn(char *out, sqlite3_stmt *statement, int column);
// Adds the column to the record being built.
void addColumn(RowStore &rows, sqlite3_stmt *statement, int column);

int bindCell(sqlite3_stmt *statement, int index, const Cell &cell);
// Whether the column of the current result row is the stored cell: the same
// kind of value and the same value, texts and blobs byte for byte.
bool sameAsColumn(const Cell &cell, sqlite3_stmt *statement, int column);
QVariant cellValue(const Cell &cell);

} // namespace CellIo
