#pragma once

// A statement of a SQLite file prepared for reading.

#include "engine.h"
#include "sqlite.h"
#include "sqlitewriter.h"

#include <memory>
#include <vector>

class SqliteFile;

// A statement prepared for reading its rows, with what the rows are: their
// fields and, when they are one table's rows, the writer that puts them
// back. Prepared once and run again with other values for as long as the
// file's schema stays as it was.
class SqliteRead
{
public:
    // Prepares the statement. Where every column comes from one table of the
    // file (not through a view, not a virtual table), the table's row key is
    // asked for in front of the columns, under a name no column hides, so
    // that each row can be found again.
    static Error prepare(SqliteFile &file, const QString &sql, std::shared_ptr<SqliteRead> *read);

    // Binds the parameters and reads every row within the ceiling. When the
    // engine had to prepare the statement anew, as the schema changed, the
    // fields no longer hold: nothing is read, and the error says SchemaChanged.
    Error run(const QList<Parameter> &parameters, MemoryCeiling &ceiling, ReadResult *result);

private:
    Error prepareUnkeyed(sqlite3 *db, const QString &sql, bool tableRows,
                         SqliteRowWriter::Table *table, QList<Sqlite::TableColumn> *columns);
    Error bind(const QList<Parameter> &parameters);
    void describe(const QList<Sqlite::TableColumn> &columns);
    Error readRows(MemoryCeiling &ceiling, RowStore *rows, bool *stale);

    SqliteFile *m_file = nullptr;
    Sqlite::Statement m_statement;
    int m_firstColumn = 0; // 1 when each row's key is read in front of its fields
    int m_prepareCount = 0;
    int m_schemaVersion = -1;
    std::vector<Field> m_fields;
    std::shared_ptr<RowWriter> m_writer;
};
