#include "cellio.h"

#include <sqlite3.h>

namespace CellIo {

char *writeColumn(char *out, sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return TRowStore::writeNull(out);
    case SQLITE_INTEGER:
        return TRowStore::writeInteger(out, sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return TRowStore::writeFloat(out, sqlite3_column_double(statement, column));
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(statement, column);
        return TRowStore::writeBlob(out, data,
                                    std::size_t(sqlite3_column_bytes(statement, column)));
    }
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return TRowStore::writeText(out, text,
                                    std::size_t(sqlite3_column_bytes(statement, column)));
    }
    }
}

void addColumn(TRowStore &rows, sqlite3_stmt *statement, int column)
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

int bindCell(sqlite3_stmt *statement, int index, const TCell &cell)
{
    switch (cell.type) {
    case TCell::Null:
        return sqlite3_bind_null(statement, index);
    case TCell::Integer:
        return sqlite3_bind_int64(statement, index, cell.integer);
    case TCell::Float:
        return sqlite3_bind_double(statement, index, cell.real);
    case TCell::Text:
        return sqlite3_bind_text64(statement, index, cell.data, cell.size, SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    case TCell::Blob:
        return sqlite3_bind_blob64(statement, index, cell.data, cell.size, SQLITE_TRANSIENT);
    }
    return SQLITE_MISUSE;
}

QVariant cellValue(const TCell &cell)
{
    switch (cell.type) {
    case TCell::Null:
        return QVariant();
    case TCell::Integer:
        return qlonglong(cell.integer);
    case TCell::Float:
        return cell.real;
    case TCell::Text:
        return QString::fromUtf8(cell.data, qsizetype(cell.size));
    case TCell::Blob:
        return cell.bytes();
    }
    return QVariant();
}

} // namespace CellIo
