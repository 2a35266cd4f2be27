#pragma once

// Saves and deletions of rows read from one table of a SQLite file.

#include "engine.h"
#include "sqlite.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class SqliteFile;
struct sqlite3;
struct sqlite3_stmt;

// Writes rows of one table of a SQLite file back, as RowWriter promises.
// Each save or deletion is one transaction that finds the row by its key
// and checks every value as it was read, writes it with ABORT for any
// conflict (the file's REPLACE would delete other rows, its IGNORE would
// drop the write without a word), holds the write to having changed exactly
// its own row, reads the row back, and commits only if the file is still
// the one the rows were read from.
class SqliteRowWriter : public RowWriter
{
public:
    struct Table
    {
        QString name;
        QString keyColumn;      // the name under which the row key is asked for
        bool rowsKeyed = false; // each row holds its key; else rows are found by their values
        bool wholeRows = false; // the fields show every column of the table
        int schemaVersion = -1; // the file's schema as the rows were read under it
        QList<Sqlite::TableColumn> columns; // the table's columns under that schema
    };

    // `columns`: the table's column behind each field, in field order.
    SqliteRowWriter(SqliteFile *file, const Table &table, const QStringList &columns);

    Error save(RowStore &rows, int row, bool inserting, const RowChanges &changes,
               MemoryCeiling &ceiling) override;
    Error remove(const RowStore &rows, int row) override;

private:
    template<typename Write>
    Error inWriteTransaction(Write write);
    Error checkSchema(sqlite3 *db);
    Error findRowAsRead(const RowStore &rows, int row, std::int64_t *key, bool deleting) const;
    QString rowCriteria(const RowStore &rows, int row, int first, int end) const;
    QString selectRowSql() const;
    Error stepWrite(sqlite3_stmt *statement, std::int64_t *insertedKey, std::int64_t key,
                    bool deleting) const;
    Error readBack(std::int64_t key, RowStore &rows, MemoryCeiling &ceiling) const;

    SqliteFile *m_file;
    int m_openSerial; // the file's opening that the rows were read under
    Table m_table;
    QStringList m_columns;
};
