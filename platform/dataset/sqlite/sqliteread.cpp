#include "sqliteread.h"

#include "boundedrows.h"
#include "cellio.h"
#include "sqlitefile.h"
#include "sqlitewriter.h"
#include "statementtext.h"

#include <sqlite3.h>

#include <algorithm>

using StatementText::quotedName;

namespace {

// The names under which a table's row key can be asked for, unless a column
// of the table has taken them.
const QStringList &rowKeyNames()
{
    static const QStringList names
        = {QStringLiteral("_rowid_"), QStringLiteral("rowid"), QStringLiteral("oid")};
    return names;
}

// Notes whether the statement being prepared reads any table through a view.
int noteViewReads(void *throughView, int action, const char *, const char *, const char *,
                  const char *view)
{
    if (action == SQLITE_READ && view)
        *static_cast<bool *>(throughView) = true;
    return SQLITE_OK;
}

int prepareNotingViews(Sqlite::Statement &statement, sqlite3 *db, const QString &sql,
                       bool *throughView)
{
    *throughView = false;
    sqlite3_set_authorizer(db, noteViewReads, throughView);
    const int rc = statement.prepare(db, sql);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    return rc;
}

// The one table of the main database that every result column from `first`
// on comes from, or nothing. Virtual tables (full-text search and the like)
// keep their rows in tables of their own, which no save may touch.
QString baseTable(sqlite3 *db, sqlite3_stmt *statement, int first)
{
    const int count = sqlite3_column_count(statement);
    const char *table = count > first ? sqlite3_column_table_name(statement, first) : nullptr;
    for (int c = first; table && c < count; ++c) {
        if (qstrcmp(sqlite3_column_table_name(statement, c), table) != 0
            || qstrcmp(sqlite3_column_database_name(statement, c), "main") != 0)
            return QString();
    }
    const QString name = QString::fromUtf8(table);
    return name.isEmpty() || Sqlite::isVirtualTable(db, name) ? QString() : name;
}

int prepareCount(sqlite3_stmt *statement)
{
    return sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
}

} // namespace

// To write rows back, each row needs its table's key: when every column comes
// from one table (and not through a view, whose rows are the view's: writing
// them to the table behind it would go around the view's own triggers), the
// key is asked for as an extra first column.
Error SqliteRead::prepare(SqliteFile &file, const QString &sql, std::shared_ptr<SqliteRead> *read)
{
    sqlite3 *db = file.handle();
    auto prepared = std::make_shared<SqliteRead>();
    prepared->m_file = &file;
    SqliteRowWriter::Table table;
    QList<Sqlite::TableColumn> columns;
    // One read of the file for all of it: the engine takes and lets go of its
    // lock on the file once, not at each step (on a share, each is a round
    // trip to the server), and where that lock keeps writers out, the schema
    // cannot change in between; a desk whose reads another machine's commits
    // can meet has the retries of SqliteFile::read(). Where a transaction is
    // already open, BEGIN fails and changes nothing.
    Sqlite::Transaction reading(db);
    reading.begin();
    // First: it brings the engine's copy of the schema up to the file's, which
    // the statement and the table's columns are then read against.
    prepared->m_schemaVersion = Sqlite::schemaVersion(db);

    const bool tableRows = StatementText::selectsTableRows(sql);
    bool throughView = false;
    for (const QString &alias : rowKeyNames()) {
        if (!tableRows
            || prepareNotingViews(prepared->m_statement, db,
                                  StatementText::withLeadingColumn(sql, alias), &throughView)
                != SQLITE_OK
            || throughView)
            break;
        table.name = baseTable(db, prepared->m_statement.get(), 0);
        if (table.name.isEmpty())
            break;
        if (columns.isEmpty()) {
            if (Error error = Sqlite::tableColumns(db, table.name, &columns))
                return error;
        }
        if (Sqlite::findColumn(columns, alias))
            continue;
        table.keyColumn = alias;
        table.rowsKeyed = true;
        prepared->m_firstColumn = 1;
        break;
    }

    if (!table.rowsKeyed) {
        table = {};
        columns.clear();
        if (Error error = prepared->prepareUnkeyed(db, sql, tableRows, &table, &columns))
            return error;
    }

    prepared->m_prepareCount = prepareCount(prepared->m_statement.get());
    table.schemaVersion = prepared->m_schemaVersion;
    table.columns = columns;
    prepared->describe(table.name.isEmpty() ? QList<Sqlite::TableColumn>() : columns);
    if (!table.name.isEmpty()) {
        QStringList origins;
        for (const Field &field : prepared->m_fields)
            origins << field.originColumn;
        // Whether rows alike in every field are alike in every column of the table.
        table.wholeRows = std::all_of(columns.begin(), columns.end(), [&](const auto &column) {
            return std::any_of(origins.begin(), origins.end(), [&](const QString &origin) {
                return sameSqlName(origin, column.name);
            });
        });
        prepared->m_writer = std::make_shared<SqliteRowWriter>(&file, table, origins);
    }
    *read = std::move(prepared);
    return {};
}

// Without room for the row key in front, or a name for it: the rows of the
// one table are found again by their values, or not at all.
Error SqliteRead::prepareUnkeyed(sqlite3 *db, const QString &sql, bool tableRows,
                                 SqliteRowWriter::Table *table, QList<Sqlite::TableColumn> *columns)
{
    bool throughView = false;
    const int rc = prepareNotingViews(m_statement, db, sql, &throughView);
    if (rc != SQLITE_OK)
        return Sqlite::failure(db, rc);
    // A result as wide as the engine allows has no room for the key: the
    // rows of its one table are found again by their values instead.
    if (tableRows && !throughView && StatementText::readsOneSource(sql)
        && sqlite3_column_count(m_statement.get()) >= sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1)) {
        table->name = baseTable(db, m_statement.get(), 0);
        if (Error error = Sqlite::tableColumns(db, table->name, columns))
            return error;
    }
    for (const QString &alias : rowKeyNames()) {
        if (table->name.isEmpty() || Sqlite::findColumn(*columns, alias))
            continue;
        // A table without row keys has the name for none.
        Sqlite::Statement probe;
        if (probe.prepare(db,
                          QStringLiteral("SELECT %1 FROM %2").arg(alias, quotedName(table->name)))
            == SQLITE_OK)
            table->keyColumn = alias;
        break;
    }
    if (table->keyColumn.isEmpty())
        table->name.clear();
    return {};
}

// Without the columns of a table, every field is read-only.
void SqliteRead::describe(const QList<Sqlite::TableColumn> &columns)
{
    sqlite3_stmt *statement = m_statement.get();
    m_fields.clear();
    for (int c = m_firstColumn; c < sqlite3_column_count(statement); ++c) {
        Field field(QString::fromUtf8(sqlite3_column_name(statement, c)),
                    QString::fromUtf8(sqlite3_column_decltype(statement, c)));
        field.originColumn = QString::fromUtf8(sqlite3_column_origin_name(statement, c));
        const Sqlite::TableColumn *declared = Sqlite::findColumn(columns, field.originColumn);
        // The table hands out integer keys itself, and changing one would
        // move the row: they are shown, not edited, whether declared or
        // asked for under one of the key's own names.
        const bool integerKey = !declared
            || (declared->primaryKey
                && sameSqlName(declared->declaredType, QStringLiteral("INTEGER")));
        field.readOnly = columns.isEmpty() || field.type == FieldType::Blob || integerKey;
        field.required = declared && declared->notNull && !declared->hasDefault && !integerKey;
        m_fields.push_back(field);
    }
}

Error SqliteRead::run(const QList<Parameter> &parameters, MemoryCeiling &ceiling,
                      ReadResult *result)
{
    sqlite3_reset(m_statement.get());
    if (Error error = bind(parameters))
        return error;
    RowStore rows(int(m_fields.size()));
    bool stale = false;
    const Error error = readRows(ceiling, &rows, &stale);
    if (stale) {
        return Error::failure(Error::SchemaChanged,
                              QStringLiteral("数据库文件中表的结构在读出时改变了"));
    }
    sqlite3_reset(m_statement.get());
    sqlite3_clear_bindings(m_statement.get());
    if (error)
        return error;
    result->fields = m_fields;
    result->rows = std::move(rows);
    result->writer = m_writer;
    return {};
}

Error SqliteRead::bind(const QList<Parameter> &parameters)
{
    sqlite3_stmt *statement = m_statement.get();
    for (int i = 1; i <= sqlite3_bind_parameter_count(statement); ++i) {
        const char *name = sqlite3_bind_parameter_name(statement, i);
        const QString bare = QString::fromUtf8(name ? name + 1 : "?");
        const auto parameter
            = std::find_if(parameters.begin(), parameters.end(),
                           [&](const Parameter &p) { return sameSqlName(p.name, bare); });
        if (parameter == parameters.end())
            return Error::failure(QStringLiteral("参数 %1 没有值").arg(bare));
        const int rc = Sqlite::bind(statement, i, parameter->value);
        if (rc != SQLITE_OK)
            return Sqlite::failure(m_file->handle(), rc);
    }
    return {};
}

// Straight from the engine's values into the arena, each value asked for
// once: this loop is what a large listing costs.
Error SqliteRead::readRows(MemoryCeiling &ceiling, RowStore *rows, bool *stale)
{
    sqlite3_stmt *statement = m_statement.get();
    const int columns = sqlite3_column_count(statement);
    std::vector<Cell> cells(std::size_t(columns - m_firstColumn));
    std::int64_t ordinal = 0;
    int rc = sqlite3_step(statement);
    // The engine prepares a statement anew at its first step after the
    // schema changed, and also when a new value for a LIKE pattern may call
    // for another plan.
    if (prepareCount(statement) != m_prepareCount) {
        *stale = Sqlite::schemaVersion(m_file->handle()) != m_schemaVersion;
        if (*stale)
            return {};
        m_prepareCount = prepareCount(statement);
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(statement)) {
        for (std::size_t c = 0; c < cells.size(); ++c)
            cells[c] = CellIo::columnCell(statement, int(c) + m_firstColumn);
        const std::int64_t key = m_firstColumn ? sqlite3_column_int64(statement, 0) : ordinal++;
        if (!BoundedRows::append(*rows, cells, key, ceiling))
            return BoundedRows::resultTooLarge(ceiling);
    }
    return rc == SQLITE_DONE ? Error() : Sqlite::failure(m_file->handle(), rc);
}
