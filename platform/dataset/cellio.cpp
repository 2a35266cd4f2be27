/*
 * Moves single values between SQLite statements and the row store's cells. Reading switches on the
 * column's storage class and either writes at a raw position or adds to a record under
 * construction; binding and conversion for the views switch on the cell's own type. No value
 * changes its kind between engine and store, which lets a stored cell be compared with a freshly
 * read column.
 */
#include "cellio.h"

#include <sqlite3.h>

#include <cstring>

namespace CellIo {

char *writeColumn(char *out, sqlite3_stmt *statement, int column)
{
    // The type is asked before any value is fetched, because SQLite's column functions may convert
    // the value and leave the type undefined afterwards.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return RowStore::writeNull(out);
    case SQLITE_INTEGER:
        return RowStore::writeInteger(out, sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return RowStore::writeFloat(out, sqlite3_column_double(statement, column));
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(statement, column);
        return RowStore::writeBlob(out, data, std::size_t(sqlite3_column_bytes(statement, column)));
    }
    // SQLite has five storage classes, so what remains here is text. Its length is asked after the
    // pointer, since fetching the text may convert it to UTF-8 and change the byte count.
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return RowStore::writeText(out, text, std::size_t(sqlite3_column_bytes(statement, column)));
    }
    }
}

void addColumn(RowStore &rows, sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        rows.addNull();
        break;
    case SQLITE_INTEGER:
        rows.addInteger(sqlite3_column_int64(statement, column));
        break;
    case SQLITE_FLOAT:
        rows.addFloat(sqlite3_column_double(statement, column));
        break;
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(statement, column);
        rows.addBlob(data, std::size_t(sqlite3_column_bytes(statement, column)));
        break;
    }
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        rows.addText(text, std::size_t(sqlite3_column_bytes(statement, column)));
        break;
    }
    }
}

// Parameter indexes start at 1, whereas the column numbers elsewhere here start at 0. The result
// is SQLite's own code, SQLITE_OK on success.
int bindCell(sqlite3_stmt *statement, int index, const Cell &cell)
{
    switch (cell.type) {
    case Cell::Null:
        return sqlite3_bind_null(statement, index);
    case Cell::Integer:
        return sqlite3_bind_int64(statement, index, cell.integer);
    case Cell::Float:
        return sqlite3_bind_double(statement, index, cell.real);
    case Cell::Text:
        // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the statement doesn't
        // depend on the cell's memory staying in place.
        return sqlite3_bind_text64(statement, index, cell.data, cell.size, SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    case Cell::Blob:
        return sqlite3_bind_blob64(statement, index, cell.data, cell.size, SQLITE_TRANSIENT);
    }
    return SQLITE_MISUSE;
}

bool sameAsColumn(const Cell &cell, sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return cell.type == Cell::Null;
    case SQLITE_INTEGER:
        // Kinds must agree before values are compared: a stored integer 1 does not match a column
        // holding 1.0, though SQL would call them equal.
        return cell.type == Cell::Integer
            && cell.integer == sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
        return cell.type == Cell::Float && cell.real == sqlite3_column_double(statement, column);
    case SQLITE_BLOB: {
        // The bytes are asked for before their length, as the engine wants.
        const void *data = sqlite3_column_blob(statement, column);
        const std::size_t size = std::size_t(sqlite3_column_bytes(statement, column));
        // SQLite returns a null pointer for an empty blob, which memcmp() must not be given; equal
        // sizes of 0 already settle the match.
        return cell.type == Cell::Blob && cell.size == size
            && (size == 0 || std::memcmp(cell.data, data, size) == 0);
    }
    default: {
        const unsigned char *text = sqlite3_column_text(statement, column);
        const std::size_t size = std::size_t(sqlite3_column_bytes(statement, column));
        return cell.type == Cell::Text && cell.size == size
            && (size == 0 || std::memcmp(cell.data, text, size) == 0);
    }
    }
}

QVariant cellValue(const Cell &cell)
{
    switch (cell.type) {
    case Cell::Null:
        return QVariant();
    case Cell::Integer:
        return qlonglong(cell.integer);
    case Cell::Float:
        return cell.real;
    case Cell::Text:
        // Bytes that aren't valid UTF-8 become replacement characters here, so the converted text
        // need not lead back to the stored bytes.
        return QString::fromUtf8(cell.data, qsizetype(cell.size));
    case Cell::Blob:
        return cell.bytes();
    }
    return QVariant();
}

} // namespace CellIo
