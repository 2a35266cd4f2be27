#pragma once

// A statement prepared on a PostgreSQL server for reading, and how the
// server's values become cells.

#include "engine.h"
#include "pglink.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class PgConnection;

// How a value of the server's arrives as text, and what it becomes in the
// row store: whole numbers, floating-point numbers, bytes, or text (all
// else, exact numerics too, so that nothing is rounded).
enum class PgKind { Integer, Float, Bytes, Text };
PgKind pgKind(unsigned oid);
// The value at (row, column) of a result as a cell, for the row store; the
// bytes of an unescaped byte string live in `bytes`.
Cell pgCell(const pg_result *result, int row, int column, PgKind kind, QByteArray *bytes);

// A statement prepared on the server for reading its rows, with what the
// rows are: their fields and, when they are the rows of one table with a
// whole-number primary key, the writer that puts them back. The key is then
// asked for in front of the columns.
class PgRead
{
public:
    // Prepares the statement on the server under the name.
    static Error prepare(PgConnection &connection, const QString &sql, const QByteArray &name,
                         std::shared_ptr<PgRead> *read);

    // Runs it with the parameters and reads every row within the ceiling.
    // A table changed on the server since it was prepared fails as
    // SchemaChanged.
    Error run(const QList<Parameter> &parameters, MemoryCeiling &ceiling, ReadResult *result) const;

private:
    PgConnection *m_connection = nullptr;
    QByteArray m_name;            // of the statement on the server
    QStringList m_parameterNames; // in the order of their numbers
    int m_firstColumn = 0;        // 1 when the key is read in front of the fields
    std::vector<Field> m_fields;
    std::vector<PgKind> m_kinds; // of the fields
    std::shared_ptr<RowWriter> m_writer;
    QString m_readOnlyReason;
};
