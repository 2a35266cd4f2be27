/*
 * Prepares a query on the server, works out whether its rows can be written back, and reads them
 * into a row store. PgRead::prepare describes the statement, looks up the single source table in
 * the catalog and, if that table has a usable key, prepares the statement again with the key in
 * front. The resulting fields, kinds and writer stay in the PgRead, so run only binds parameters
 * and turns each arriving row into cells through pgCell. The same pgCell serves the row writer
 * when it compares and rereads rows, so both sides see a value alike.
 */
#include "pgread.h"

#include "boundedrows.h"
#include "pgconnection.h"
#include "pgwriter.h"
#include "statementtext.h"

#include <libpq-fe.h>

#include <QHash>

namespace {

// Type numbers of the server's built-in types.
enum : unsigned {
    boolType = 16,
    byteaType = 17,
    int8Type = 20,
    int2Type = 21,
    int4Type = 23,
    float4Type = 700,
    float8Type = 701,
};

// What the catalog says of one table: whether it is an ordinary table (not a
// view), its name, its columns by number, and its whole-number primary key.
struct TableInfo
{
    struct Column
    {
        QString name;
        bool notNull = false;
        bool hasDefault = false;
        bool madeByServer = false; // an identity or a generated column
    };

    Error load(PgLink &link, unsigned oid);

    bool isTable = false;
    // Schema-qualified and already quoted by the server, so it goes into SQL as it stands; `key`
    // and the column names are raw and need quoting first.
    QString name;
    // Keyed by attnum, the number that PQftablecol reports for a result column.
    QHash<int, Column> columns;
    QString key;
};

Error TableInfo::load(PgLink &link, unsigned oid)
{
    const QList<PgLink::Value> table{QByteArray::number(oid)};
    PgResult result;
    if (Error error
        = link.run(QStringLiteral("SELECT c.relkind IN ('r', 'p'),"
                                  " quote_ident(n.nspname) || '.' || quote_ident(c.relname)"
                                  " FROM pg_class c JOIN pg_namespace n"
                                  " ON n.oid = c.relnamespace WHERE c.oid = $1"),
                   table, &result))
        return error;
    // A table that is not found is no error: isTable stays false and the key empty, which makes
    // the rows read-only.
    if (PQntuples(result.get()) != 1)
        return {};
    isTable = qstrcmp(PQgetvalue(result.get(), 0, 0), "t") == 0;
    name = QString::fromUtf8(PQgetvalue(result.get(), 0, 1));
    if (Error error
        = link.run(QStringLiteral("SELECT attnum, attname, attnotnull, atthasdef,"
                                  " attidentity <> '' OR attgenerated <> ''"
                                  " FROM pg_attribute"
                                  " WHERE attrelid = $1 AND attnum > 0 AND NOT attisdropped"),
                   table, &result))
        return error;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        const auto yes = [&](int c) { return qstrcmp(PQgetvalue(result.get(), r, c), "t") == 0; };
        columns.insert(QByteArray(PQgetvalue(result.get(), r, 0)).toInt(),
                       {QString::fromUtf8(PQgetvalue(result.get(), r, 1)), yes(2), yes(3), yes(4)});
    }
    // Only a one-column index passes, so a primary key over two columns leaves `key` empty. The
    // numbers 20, 21 and 23 are int8Type, int2Type and int4Type above; the key must be one of them
    // because rows carry it as a 64-bit integer.
    if (Error error
        = link.run(QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a"
                                  " ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0]"
                                  " WHERE i.indrelid = $1 AND i.indisprimary"
                                  " AND i.indnatts = 1 AND a.atttypid IN (20, 21, 23)"),
                   table, &result))
        return error;
    if (PQntuples(result.get()) == 1)
        key = QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
    return {};
}

// The one table that every column of the described result comes from, or 0.
unsigned oneTable(const pg_result *description)
{
    // libpq reports table 0 for a computed column, so `SELECT id, id + 1` mixes a table with 0 and
    // yields 0, as does a result without columns.
    const int columns = PQnfields(description);
    const unsigned table = columns > 0 ? PQftable(description, 0) : 0;
    for (int c = 1; c < columns; ++c) {
        if (PQftable(description, c) != table)
            return 0;
    }
    return table;
}

QString declaredType(PgKind kind)
{
    switch (kind) {
    case PgKind::Integer:
        return QStringLiteral("INTEGER");
    case PgKind::Float:
        return QStringLiteral("REAL");
    case PgKind::Bytes:
        return QStringLiteral("BLOB");
    case PgKind::Text:
        break;
    }
    return QStringLiteral("TEXT");
}

} // namespace

PgKind pgKind(unsigned oid)
{
    switch (oid) {
    case int2Type:
    case int4Type:
    case int8Type:
        return PgKind::Integer;
    case float4Type:
    case float8Type:
        return PgKind::Float;
    case byteaType:
        return PgKind::Bytes;
    default:
        return PgKind::Text;
    }
}

// The server sends "Infinity" and "NaN" for floats that the views have no
// number for: those stay text.
Cell pgCell(const pg_result *result, int row, int column, PgKind kind, QByteArray *bytes)
{
    Cell cell;
    if (PQgetisnull(result, row, column))
        return cell;
    const char *text = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    bool ok = false;
    switch (kind) {
    case PgKind::Integer:
        // fromRawData reads the result's buffer without copying it. If the conversion fails, `ok`
        // stays false and the type set here is replaced by Text below.
        cell.integer = QByteArray::fromRawData(text, length).toLongLong(&ok);
        cell.type = Cell::Integer;
        break;
    case PgKind::Float:
        cell.real = QByteArray::fromRawData(text, length).toDouble(&ok);
        cell.type = Cell::Float;
        break;
    case PgKind::Bytes: {
        std::size_t size = 0;
        // libpq allocates the unescaped bytes, so they are copied into `bytes` and released with
        // PQfreemem. The cell points into `bytes`, which must therefore outlive it unchanged.
        unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
        *bytes = QByteArray(reinterpret_cast<const char *>(raw), qsizetype(size));
        PQfreemem(raw);
        cell.type = Cell::Blob;
        cell.data = bytes->constData();
        cell.size = std::size_t(bytes->size());
        return cell;
    }
    case PgKind::Text:
        break;
    }
    // Reached with `ok` false for text and for numbers that did not parse. The cell points into
    // the result itself and is valid only until that result is cleared.
    if (!ok) {
        cell.type = Cell::Text;
        cell.data = text;
        cell.size = std::size_t(length);
    }
    return cell;
}

Error PgRead::prepare(PgConnection &connection, const QString &sql, const QByteArray &name,
                      std::shared_ptr<PgRead> *read)
{
    PgLink &link = connection.link();
    auto prepared = std::make_shared<PgRead>();
    prepared->m_connection = &connection;
    prepared->m_name = name;
    prepared->m_parameterNames = StatementText::parameterNames(sql);
    const int parameters = int(prepared->m_parameterNames.size());
    const QString numbered = StatementText::withNumberedParameters(sql);

    PgResult description;
    // The empty name is the server's unnamed statement, which a later prepare may replace. This
    // first round only serves to learn the columns and leaves `name` free for the final statement.
    if (Error error = link.prepare(QByteArray(), numbered, parameters, &description))
        return error;
    // The rows of a join are no one table's rows, even when all the columns
    // shown come from one.
    TableInfo table;
    const unsigned oid = oneTable(description.get());
    if (oid && StatementText::selectsTableRows(sql) && StatementText::readsOneSource(sql)) {
        if (Error error = table.load(link, oid))
            return error;
    }
    bool writable = table.isTable && !table.key.isEmpty();
    if (writable) {
        // An error here is not passed on: the statement is prepared below without the key instead,
        // and its rows become read-only.
        writable = !link.prepare(
            name, StatementText::withLeadingColumn(numbered, StatementText::quotedName(table.key)),
            parameters, &description);
    }
    if (!writable) {
        if (Error error = link.prepare(name, numbered, parameters, &description))
            return error;
    }
    // With the key in front, `SELECT id, name` comes back as key, id, name: the fields start at
    // column 1 and the key is at 0.
    prepared->m_firstColumn = writable ? 1 : 0;
    if (table.isTable && table.key.isEmpty()) {
        prepared->m_readOnlyReason
            = QStringLiteral("服务器上的表 %1 没有由一个整数列构成的主键，找不到要写回的行，"
                             "所以只能查看，不能修改。")
                  .arg(table.name);
    }

    QStringList origins;
    for (int c = prepared->m_firstColumn; c < PQnfields(description.get()); ++c) {
        const PgKind kind = pgKind(PQftype(description.get(), c));
        Field field(QString::fromUtf8(PQfname(description.get(), c)), declaredType(kind));
        // A column number that was not loaded, or a table that was never looked up, gives a
        // default Column whose empty name makes the field read-only.
        const TableInfo::Column column = table.columns.value(PQftablecol(description.get(), c));
        field.originColumn = column.name;
        // The key column cannot be edited even when the query shows it, since the writer finds the
        // row by the key it was read with.
        field.readOnly = !writable || kind == PgKind::Bytes || column.name.isEmpty()
            || column.madeByServer || column.name == table.key;
        // The server can fill in a default, identity or generated value itself; only a NOT NULL
        // column without one needs input.
        field.required = column.notNull && !column.hasDefault && !column.madeByServer;
        // Origins, fields and kinds grow together, because the writer matches a change to its
        // column and kind by position.
        origins << column.name;
        prepared->m_fields.push_back(field);
        prepared->m_kinds.push_back(kind);
    }
    if (writable) {
        // The writer notes the connection's open serial when it is built and refuses to save once
        // that serial differs.
        prepared->m_writer = std::make_shared<PgRowWriter>(&connection, table.name,
                                                           StatementText::quotedName(table.key),
                                                           origins, prepared->m_kinds);
    }
    *read = std::move(prepared);
    return {};
}

Error PgRead::run(const QList<Parameter> &parameters, MemoryCeiling &ceiling,
                  ReadResult *result) const
{
    QList<PgLink::Value> values;
    for (const QString &name : m_parameterNames) {
        PgLink::Value value;
        for (const Parameter &parameter : parameters) {
            // A name without a valid value leaves `value` a null QByteArray, which is sent as
            // NULL; if a name is given twice, the last valid one wins.
            if (sameSqlName(parameter.name, name) && parameter.value.isValid())
                value = parameter.value.toString().toUtf8();
        }
        values << value;
    }

    RowStore rows(int(m_fields.size()));
    std::vector<Cell> cells(m_fields.size());
    // One buffer for each column, so that two byte strings in the same row do not overwrite each
    // other before the row is appended.
    std::vector<QByteArray> bytes(m_fields.size());
    std::int64_t ordinal = 0;
    // Called once before the first row, or with the final result when there are no rows. Two
    // fields behind a key must arrive as three columns; another count would shift the cells.
    const auto describe = [this](const pg_result *columns) {
        if (PQnfields(columns) == m_firstColumn + int(m_fields.size()))
            return Error();
        return Error::failure(Error::SchemaChanged, QStringLiteral("表的结构在服务器上改变了"));
    };
    const auto row = [&](const pg_result *one) {
        // Rows arrive in single-row mode, so the row index is 0 each time. The link frees the
        // result after this call, and the cells' text pointers end with it.
        for (std::size_t c = 0; c < cells.size(); ++c)
            cells[c] = pgCell(one, 0, int(c) + m_firstColumn, m_kinds[c], &bytes[c]);
        // Without a key column the rows are numbered 0, 1, 2 and so on in the order of arrival.
        const std::int64_t key
            = m_firstColumn ? QByteArray(PQgetvalue(one, 0, 0)).toLongLong() : ordinal++;
        // Returning an error makes the link cancel the statement and drop the remaining rows, so
        // the connection stays usable if the server answers in time.
        if (!BoundedRows::append(rows, cells, key, ceiling))
            return BoundedRows::resultTooLarge(ceiling);
        return Error();
    };
    if (Error error = m_connection->link().runPrepared(m_name, values, describe, row))
        return error;
    // Filled only after the whole read succeeded, so a failed or cancelled run leaves the caller's
    // result untouched.
    result->fields = m_fields;
    result->rows = std::move(rows);
    result->writer = m_writer;
    result->readOnlyReason = m_readOnlyReason;
    return {};
}
