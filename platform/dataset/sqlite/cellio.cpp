/*
 * Carries values between SQLite statements and Cell, keeping the engine's five kinds of value
 * apart without converting between them. columnCell() reads a result column into a Cell that only
 * borrows text and blob bytes, bindCell() hands a Cell to a statement that copies them, and
 * sameAsColumn() compares the two in place. Reading and comparing need a statement that stands on
 * a result row.
 */
#include "cellio.h"

#include <sqlite3.h>

#include <cstring>

namespace CellIo {

// The value, not the column: every column_*() call of the engine takes its
// mutex and checks for a failed allocation, its value_*() calls do neither.
Cell columnCell(sqlite3_stmt *statement, int column)
{
    sqlite3_value *value = sqlite3_column_value(statement, column);
    Cell cell;
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        // A new Cell is already Null, so nothing has to be set.
        break;
    case SQLITE_INTEGER:
        cell.type = Cell::Integer;
        cell.integer = sqlite3_value_int64(value);
        break;
    case SQLITE_FLOAT:
        cell.type = Cell::Float;
        cell.real = sqlite3_value_double(value);
        break;
    case SQLITE_BLOB:
        // The bytes are asked for before their length, as the engine wants.
        cell.type = Cell::Blob;
        cell.data = static_cast<const char *>(sqlite3_value_blob(value));
        cell.size = std::size_t(sqlite3_value_bytes(value));
        break;
    default:
        cell.type = Cell::Text;
        // Asking for the text may convert it to UTF-8, so the length is taken afterwards and
        // counts UTF-8 bytes, not characters.
        cell.data = reinterpret_cast<const char *>(sqlite3_value_text(value));
        cell.size = std::size_t(sqlite3_value_bytes(value));
        break;
    }
    return cell;
}

int bindCell(sqlite3_stmt *statement, int index, const Cell &cell)
{
    // Parameters count from 1, while the result columns in the other two functions count from 0.
    switch (cell.type) {
    case Cell::Null:
        return sqlite3_bind_null(statement, index);
    case Cell::Integer:
        return sqlite3_bind_int64(statement, index, cell.integer);
    case Cell::Float:
        return sqlite3_bind_double(statement, index, cell.real);
    case Cell::Text:
        // The engine copies the bytes, so the record that the cell points into may be replaced
        // before the statement is stepped.
        return sqlite3_bind_text64(statement, index, cell.data, cell.size, SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    case Cell::Blob:
        return sqlite3_bind_blob64(statement, index, cell.data, cell.size, SQLITE_TRANSIENT);
    }
    // Reached only with a type outside the enum, as every case above returns.
    return SQLITE_MISUSE;
}

bool sameAsColumn(const Cell &cell, sqlite3_stmt *statement, int column)
{
    // The kind has to match before the value: an integer 1 and a float 1.0 are different here,
    // although SQL's = calls them equal.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return cell.type == Cell::Null;
    case SQLITE_INTEGER:
        return cell.type == Cell::Integer
            && cell.integer == sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
        return cell.type == Cell::Float && cell.real == sqlite3_column_double(statement, column);
    case SQLITE_BLOB: {
        // The bytes are asked for before their length, as the engine wants.
        const void *data = sqlite3_column_blob(statement, column);
        const std::size_t size = std::size_t(sqlite3_column_bytes(statement, column));
        // The engine gives a null pointer for an empty blob, and memcmp() must not get one even
        // for zero bytes, so equal sizes of 0 settle it first.
        return cell.type == Cell::Blob && cell.size == size
            && (size == 0 || std::memcmp(cell.data, data, size) == 0);
    }
    default: {
        const unsigned char *text = sqlite3_column_text(statement, column);
        const std::size_t size = std::size_t(sqlite3_column_bytes(statement, column));
        // No collation takes part: "a" and "A" differ, and "ab" against "abc" already fails on the
        // sizes 2 and 3.
        return cell.type == Cell::Text && cell.size == size
            && (size == 0 || std::memcmp(cell.data, text, size) == 0);
    }
    }
}

} // namespace CellIo
