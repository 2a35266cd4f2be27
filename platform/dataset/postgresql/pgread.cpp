#include "pgread.h"

#include "memorylimit.h"
#include "pgengine.h"
#include "pgwriter.h"
#include "statementtext.h"

#include <libpq-fe.h>

#include <QHash>

#include <limits>

namespace {

// Views count rows in int, and an insert adds one.
constexpr int maxRows = std::numeric_limits<int>::max() - 1;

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
    QString name;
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
        cell.integer = QByteArray::fromRawData(text, length).toLongLong(&ok);
        cell.type = Cell::Integer;
        break;
    case PgKind::Float:
        cell.real = QByteArray::fromRawData(text, length).toDouble(&ok);
        cell.type = Cell::Float;
        break;
    case PgKind::Bytes: {
        std::size_t size = 0;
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
    if (!ok) {
        cell.type = Cell::Text;
        cell.data = text;
        cell.size = std::size_t(length);
    }
    return cell;
}

Error PgRead::prepare(PgEngine &engine, const QString &sql, const QByteArray &name,
                      std::shared_ptr<PgRead> *read)
{
    PgLink &link = engine.link();
    auto prepared = std::make_shared<PgRead>();
    prepared->name = name;
    prepared->parameterNames = StatementText::parameterNames(sql);
    const int parameters = int(prepared->parameterNames.size());
    const QString numbered = StatementText::withNumberedParameters(sql);

    PgResult description;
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
        writable
            = !link.prepare(name, StatementText::withLeadingColumn(numbered, StatementText::quotedName(table.key)),
                            parameters, &description);
    }
    if (!writable) {
        if (Error error = link.prepare(name, numbered, parameters, &description))
            return error;
    }
    prepared->firstColumn = writable ? 1 : 0;
    if (table.isTable && table.key.isEmpty()) {
        prepared->readOnlyReason
            = QStringLiteral("服务器上的表 %1 没有由一个整数列构成的主键，找不到要写回的行，"
                             "所以只能查看，不能修改。")
                  .arg(table.name);
    }

    QStringList origins;
    for (int c = prepared->firstColumn; c < PQnfields(description.get()); ++c) {
        const PgKind kind = pgKind(PQftype(description.get(), c));
        Field field(QString::fromUtf8(PQfname(description.get(), c)), declaredType(kind));
        const TableInfo::Column column = table.columns.value(PQftablecol(description.get(), c));
        field.originColumn = column.name;
        field.readOnly = !writable || kind == PgKind::Bytes || column.name.isEmpty()
            || column.madeByServer || column.name == table.key;
        field.required = column.notNull && !column.hasDefault && !column.madeByServer;
        origins << column.name;
        prepared->fields.push_back(field);
        prepared->kinds.push_back(kind);
    }
    if (writable) {
        prepared->writer = std::make_shared<PgRowWriter>(&engine, table.name, StatementText::quotedName(table.key),
                                                         origins, prepared->kinds);
    }
    *read = std::move(prepared);
    return {};
}

Error PgRead::run(PgEngine &engine, const QList<Parameter> &parameters, MemoryCeiling &ceiling,
                  ReadResult *result) const
{
    QList<PgLink::Value> values;
    for (const QString &name : parameterNames) {
        PgLink::Value value;
        for (const Parameter &parameter : parameters) {
            if (sameSqlName(parameter.name, name) && parameter.value.isValid())
                value = parameter.value.toString().toUtf8();
        }
        values << value;
    }

    RowStore rows(int(fields.size()));
    std::vector<Cell> cells(fields.size());
    std::vector<QByteArray> bytes(fields.size());
    std::int64_t ordinal = 0;
    const auto describe = [this](const pg_result *columns) {
        if (PQnfields(columns) == firstColumn + int(fields.size()))
            return Error();
        return Error::failure(Error::SchemaChanged, QStringLiteral("表的结构在服务器上改变了"));
    };
    const auto row = [&](const pg_result *one) {
        std::size_t most = 0;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            cells[c] = pgCell(one, 0, int(c) + firstColumn, kinds[c], &bytes[c]);
            most += RowStore::mostFor(cells[c]);
        }
        if (!ceiling.allows(rows.bytesHeld() + most) || rows.rowCount() == maxRows) {
            return Error::failure(Error::TooLarge,
                                  QStringLiteral("查询结果太大，超出了能够容纳的内存（约 %1 MB），"
                                                 "已停止读取，结果为空。请缩小查询范围。")
                                      .arg(ceiling.bytes() >> 20));
        }
        char *out = rows.reserve(most);
        for (const Cell &cell : cells)
            out = RowStore::writeCell(out, cell);
        rows.appendReserved(
            out, firstColumn ? QByteArray(PQgetvalue(one, 0, 0)).toLongLong() : ordinal++);
        return Error();
    };
    if (Error error = engine.link().runPrepared(name, values, describe, row))
        return error;
    result->fields = fields;
    result->rows = std::move(rows);
    result->writer = writer;
    result->readOnlyReason = readOnlyReason;
    return {};
}
