#pragma once

#include "rowstore.h"

#include <QVariant>

struct sqlite3_stmt;

// Values between the engine and the row store, without a QVariant on the way
// for whole results: a result column written into a record, a stored cell
// bound as a statement's value, and a stored cell as a value for the views.
namespace CellIo {

// Writes the column of the current result row at `out` (room for
// TRowStore::MostPerCell plus the column's bytes) and returns the end.
char *writeColumn(char *out, sqlite3_stmt *statement, int column);
// Adds the column to the record being built.
void addColumn(TRowStore &rows, sqlite3_stmt *statement, int column);

int bindCell(sqlite3_stmt *statement, int index, const TCell &cell);
QVariant cellValue(const TCell &cell);

} // namespace CellIo
