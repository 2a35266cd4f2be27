#pragma once

// Saves and deletions of rows read from one table on a PostgreSQL server.

#include "engine.h"
#include "pglink.h"
#include "pgread.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class PgConnection;

// Writes rows of one table on a PostgreSQL server back, as RowWriter
// promises. Each save or deletion is one transaction: the row is found by
// its key and locked (so that no other desk changes it until the end), every
// value is checked as it was read, the write changes that one row and hands
// back what the server stored, and only then is it committed. A row another
// desk changed or deleted meanwhile, the server's own constraints and
// triggers, a lost connection: each refuses the write, and nothing of it is
// kept. The table's triggers are the server's: a save counts the rows the
// statement changed, not what triggers do elsewhere.
class PgRowWriter : public RowWriter
{
public:
    // `table` and `key` as they are written in a statement; `columns`: the
    // table's column behind each field, and `kinds`, the field's kind.
    PgRowWriter(PgConnection *connection, const QString &table, const QString &key,
                const QStringList &columns, const std::vector<PgKind> &kinds);

    Error save(RowStore &rows, int row, bool inserting, const RowChanges &changes,
               MemoryCeiling &ceiling) override;
    Error remove(const RowStore &rows, int row) override;

private:
    template<typename Write>
    Error inTransaction(Write write);
    Error lockRowAsRead(const RowStore &rows, int row, bool deleting);
    Error readBack(const pg_result *result, RowStore &rows, MemoryCeiling &ceiling,
                   std::int64_t *key) const;
    QString columnList() const;

    PgConnection *m_connection;
    int m_openSerial;
    QString m_table;
    QString m_key;
    QStringList m_columns; // quoted
    std::vector<PgKind> m_kinds;
};
