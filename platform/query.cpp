/*
 * Runs a statement on SQLite, keeps its rows in memory and writes edits back to their table. Open
 * asks for the table's key as a hidden first column and copies the rows into m_rows; values are
 * then read from there. Edits gather in m_changes for the current row until Post writes them or
 * Cancel drops them, and moving or adding a row finishes a pending edit first. An update or delete
 * matches the key and the values as read, so a row changed elsewhere is reported, not overwritten.
 */
#include "query.h"

#include "connection.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace {

// Without the doubling, a quote inside a name would end the identifier early: a"b has to be
// written "a""b".
QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Visits the statement's text outside quotes and comments.
template<typename Visit>
void scanStatement(const QString &sql, Visit visit)
{
    const qsizetype n = sql.size();
    // visit decides how far to move and has to return a position past the one it got. Callers that
    // read whole words return the word's end, so no word is seen twice or from its middle.
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        QChar close;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            close = c;
        else if (c == QLatin1Char('['))
            close = QLatin1Char(']');
        if (!close.isNull()) {
            const qsizetype end = sql.indexOf(close, i + 1);
            i = end < 0 ? n : end + 1;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end + 1;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            i = visit(i);
        }
    }
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

QStringList parameterNames(const QString &sql)
{
    QStringList names;
    scanStatement(sql, [&](qsizetype i) {
        if (sql[i] != QLatin1Char(':'))
            return i + 1;
        qsizetype end = i + 1;
        while (end < sql.size() && isWordChar(sql[end]))
            ++end;
        // A bare colon adds nothing, and a name used twice is listed once, so that one value
        // serves both places.
        if (end > i + 1 && !names.contains(sql.mid(i + 1, end - i - 1)))
            names << sql.mid(i + 1, end - i - 1);
        return end;
    });
    return names;
}

// Statements whose rows do not stand one-to-one for rows of a table cannot be
// written back through.
bool selectsTableRows(const QString &sql)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*select\\s"),
                                            QRegularExpression::CaseInsensitiveOption);
    // A statement that starts otherwise, even with a comment, is opened without a key, and its
    // fields are read-only.
    if (!leading.match(sql).hasMatch())
        return false;
    // With these words one result row can stand for several table rows, or for none: SELECT
    // DISTINCT city may fold ten rows into one. Whole words are compared, so group_id passes.
    static const QStringList refused = {"group", "distinct", "union", "intersect", "except",
                                        "values", "with", "window", "over"};
    bool ok = true;
    scanStatement(sql, [&](qsizetype i) {
        if (!isWordChar(sql[i]))
            return i + 1;
        qsizetype end = i;
        while (end < sql.size() && isWordChar(sql[end]))
            ++end;
        if (refused.contains(sql.mid(i, end - i).toLower()))
            ok = false;
        return end;
    });
    return ok;
}

// Picks the field type from the declared type's text; the first rule that matches wins, so the
// order of the tests matters. VARCHAR(40) gives a string of size 40, and a declaration without
// parentheses gives size 0.
TFieldType typeFromDeclaration(const QString &declared, int *size)
{
    static const QRegularExpression length(QStringLiteral("\\(\\s*(\\d+)"));
    const QRegularExpressionMatch match = length.match(declared);
    *size = match.hasMatch() ? match.captured(1).toInt() : 0;
    const QString type = declared.toUpper();
    // The engine's own rules for a column's affinity, in its order.
    if (type.contains(QLatin1String("INT")))
        return TFieldType::ftInteger;
    // An expression has no declared type and arrives here as an empty string, so it is handled as
    // text.
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")) || type.isEmpty())
        return TFieldType::ftString;
    if (type.contains(QLatin1String("BLOB")))
        return TFieldType::ftBlob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return TFieldType::ftFloat;
    // Names such as DECIMAL or DATE match no rule above and are handled as text too.
    return TFieldType::ftString;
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

// Writes one value at out and returns where the next one goes. No limit is passed in, so the
// caller must have reserved enough room. The choice follows the value's own type, since SQLite may
// hold text in a column declared as a number.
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
        // The pointer is fetched before the length, the order SQLite asks for, so that the length
        // belongs to the form just fetched.
        const void *data = sqlite3_column_blob(statement, column);
        return TRowStore::writeBlob(out, data, std::size_t(sqlite3_column_bytes(statement, column)));
    }
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return TRowStore::writeText(out, text, std::size_t(sqlite3_column_bytes(statement, column)));
    }
    }
}

// The same choice as in writeColumn, for a single row: the value is added to the record that
// beginRecord started, with no room to reserve beforehand.
void storeColumn(TRowStore &rows, sqlite3_stmt *statement, int column)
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

int bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    // An invalid QVariant stands for NULL throughout; an empty string is valid and is bound as
    // text.
    if (!value.isValid())
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QByteArray: {
        // The bytes live in a local that is gone after the return, so SQLITE_TRANSIENT makes the
        // engine take its own copy.
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

int bindCell(sqlite3_stmt *statement, int index, const TCell &cell)
{
    // The value is bound in the type it was read with, because rowCriteria compares it with the
    // file: a NULL has to go back as NULL to match.
    switch (cell.type) {
    case TCell::Null:
        return sqlite3_bind_null(statement, index);
    case TCell::Integer:
        return sqlite3_bind_int64(statement, index, cell.integer);
    case TCell::Float:
        return sqlite3_bind_double(statement, index, cell.real);
    case TCell::Text:
        return sqlite3_bind_text64(statement, index, cell.data, cell.size, SQLITE_TRANSIENT, SQLITE_UTF8);
    case TCell::Blob:
        return sqlite3_bind_blob64(statement, index, cell.data, cell.size, SQLITE_TRANSIENT);
    }
    // A cell of no known type fails the statement instead of leaving its parameter unbound, which
    // SQLite would read as NULL.
    return SQLITE_MISUSE;
}

// Finalizes the statement however the scope is left.
class Statement
{
public:
    Statement() = default;
    // Finalizing a null statement does nothing, so an object that was never prepared needs no
    // check.
    ~Statement() { sqlite3_finalize(m_statement); }
    // A copy would finalize the same handle a second time.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int prepare(sqlite3 *db, const QString &sql)
    {
        // One object can be prepared repeatedly, as the loop over key names in TADOQuery::prepare
        // does; the earlier statement is released first. Pointers obtained from it, such as column
        // names, end with it.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        const QByteArray text = sql.toUtf8();
        return sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr);
    }
    sqlite3_stmt *get() const { return m_statement; }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// One snapshot for everything an open reads: the schema, the table's columns
// and the rows, under one shared lock instead of one per statement.
class ReadTransaction
{
public:
    // SQLite refuses a BEGIN inside a transaction, so one is started only in autocommit mode.
    // Otherwise m_open stays false and the destructor leaves the surrounding transaction alone. A
    // BEGIN that fails is not reported; the reads then run without the common snapshot.
    explicit ReadTransaction(sqlite3 *db)
        : m_db(db)
        , m_open(sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
    {
    }
    ~ReadTransaction()
    {
        // If the commit fails, the rollback keeps the connection from staying inside the
        // transaction.
        if (m_open && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    sqlite3 *m_db;
    bool m_open;
};

// A write and the re-read of what it wrote, as one transaction.
class Transaction
{
public:
    explicit Transaction(sqlite3 *db) : m_db(db) {}
    ~Transaction()
    {
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    int begin()
    {
        // IMMEDIATE takes the write lock at once, so a file that another connection is writing to
        // fails here, before any statement has run. m_open is set only on success, so the
        // destructor rolls back nothing it did not begin.
        const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        m_open = rc == SQLITE_OK;
        return rc;
    }
    int commit()
    {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        // After a failed commit m_open stays set, and the destructor rolls the write back.
        if (rc == SQLITE_OK)
            m_open = false;
        return rc;
    }

private:
    sqlite3 *m_db;
    bool m_open = false;
};

// What the table says of its columns, by lower-case name.
TableColumns tableColumns(sqlite3 *db, const QString &table)
{
    TableColumns columns;
    Statement info;
    if (info.prepare(db, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))) != SQLITE_OK)
        return columns;
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        TableColumn column;
        const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 2)));
        column.notNull = sqlite3_column_int(info.get(), 3) != 0;
        column.hasDefault = sqlite3_column_type(info.get(), 4) != SQLITE_NULL;
        // Only the exact type name INTEGER counts: SQLite lets such a key stand for the row's
        // number, while a key declared INT is an ordinary column.
        column.integerKey = sqlite3_column_int(info.get(), 5) != 0
                         && type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 1)));
        columns.insert(name.toLower(), column);
    }
    return columns;
}

} // namespace

// What prepare hands to Open. The statement is finalized when this goes out of scope, so it lasts
// only as long as the Open that reads from it.
struct TADOQuery::Prepared
{
    Statement statement;
    // True when column 0 is the key that prepare added; the visible fields then start at column 1.
    bool keyed = false;
    TableColumns columns;
};

TADOQuery::TADOQuery(QObject *parent)
    : QObject(parent)
{
}

TADOQuery::~TADOQuery() = default;

// The parameters are built anew without values, so values have to be set after this call. Rows
// already open stay as they are: Open does nothing while active, and new text takes effect after a
// Close.
void TADOQuery::setSQL(const QStringList &lines)
{
    m_sql = lines;
    m_parameters.clear();
    for (const QString &name : parameterNames(m_sql.join(QLatin1Char('\n'))))
        m_parameters.append({name, QVariant()});
}

// Takes the name with or without its colon, because SQLite reports ":id" where m_parameters holds
// "id". The pointer leads into m_parameters and is good until the next setSQL; an unknown name
// gives null.
TParameter *TADOQuery::ParamByName(const QString &name)
{
    const QString bare = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (TParameter &parameter : m_parameters) {
        if (parameter.Name.compare(bare, Qt::CaseInsensitive) == 0)
            return &parameter;
    }
    return nullptr;
}

// When two columns share a name, the first one is found; no match gives -1.
int TADOQuery::FieldIndex(const QString &name) const
{
    for (int i = 0; i < FieldCount(); ++i) {
        if (m_fields[std::size_t(i)].FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TError TADOQuery::prepare(Prepared *prepared)
{
    sqlite3 *db = m_connection->handle();
    const QString sql = m_sql.join(QLatin1Char('\n'));
    // Both stay empty when the plain statement is used, and describeFields takes an empty
    // m_baseTable to mean that nothing can be edited.
    m_baseTable.clear();
    m_keyColumn.clear();

    // To write rows back, each row needs its table's key: when every column
    // comes from one table, the key is asked for as an extra first column,
    // under a name that no column of that table hides.
    if (selectsTableRows(sql)) {
        static const QRegularExpression leading(QStringLiteral("^\\s*select\\s"),
                                                QRegularExpression::CaseInsensitiveOption);
        // "select name from t" is tried as "SELECT _rowid_, name from t". If the table has a
        // column of that name, the next alias is tried; if all three are taken, the plain
        // statement runs and the result is read-only.
        for (const QString &alias : {QStringLiteral("_rowid_"), QStringLiteral("rowid"), QStringLiteral("oid")}) {
            QString keyedSql = sql;
            keyedSql.replace(leading, QStringLiteral("SELECT %1, ").arg(alias));
            // A failure here is not reported. The key may simply not exist, as in a table made
            // WITHOUT ROWID, and any real mistake in the text shows up again when the plain
            // statement is prepared below.
            if (prepared->statement.prepare(db, keyedSql) != SQLITE_OK)
                break;
            sqlite3_stmt *statement = prepared->statement.get();
            // SQLite offers this function only when built with SQLITE_ENABLE_COLUMN_METADATA. It
            // gives null for a column that is computed rather than read from a table.
            const char *table = sqlite3_column_table_name(statement, 0);
            const int count = sqlite3_column_count(statement);
            bool oneTable = table && count > 1;
            for (int c = 0; oneTable && c < count; ++c) {
                // qstrcmp counts a null as different from any text, so one computed column, such
                // as price * 2 or count(*), makes the whole result read-only. So does a table
                // outside the main database file.
                oneTable = qstrcmp(sqlite3_column_table_name(statement, c), table) == 0
                        && qstrcmp(sqlite3_column_database_name(statement, c), "main") == 0;
            }
            if (!oneTable)
                break;
            const QString baseTable = QString::fromUtf8(table);
            if (prepared->columns.isEmpty())
                prepared->columns = tableColumns(db, baseTable);
            // The column names are stored in lower case, as the aliases are written, so a column
            // declared as ROWID is found too.
            if (prepared->columns.contains(alias))
                continue;
            prepared->keyed = true;
            m_baseTable = baseTable;
            m_keyColumn = alias;
            return {};
        }
    }
    // Columns gathered during a keyed attempt are dropped, so that describeFields does not apply a
    // table's rules to a read-only result.
    prepared->columns.clear();
    const int rc = prepared->statement.prepare(db, sql);
    if (rc != SQLITE_OK)
        return TError::failure(Sqlite::describeError(db, rc));
    return {};
}

TError TADOQuery::bindParameters(sqlite3_stmt *statement)
{
    // SQLite counts parameters from 1 and gives a repeated :id a single number. A plain ? has no
    // name, and @id is not collected by setSQL; both end in the error below.
    for (int i = 1; i <= sqlite3_bind_parameter_count(statement); ++i) {
        const char *name = sqlite3_bind_parameter_name(statement, i);
        const TParameter *parameter = name ? ParamByName(QString::fromUtf8(name)) : nullptr;
        if (!parameter)
            return TError::failure(QStringLiteral("参数 %1 没有值").arg(QString::fromUtf8(name ? name : "?")));
        // A parameter that was never given a value still holds an invalid QVariant and is bound as
        // NULL, not refused.
        const int rc = bindValue(statement, i, parameter->Value);
        if (rc != SQLITE_OK)
            return TError::failure(Sqlite::describeError(m_connection->handle(), rc));
    }
    return {};
}

// Has to run after prepare, which sets m_baseTable. Fields count from 0 whatever firstColumn is:
// in a keyed statement, m_fields[0] describes statement column 1.
void TADOQuery::describeFields(sqlite3_stmt *statement, int firstColumn, const TableColumns &columns)
{
    m_fields.clear();
    for (int c = firstColumn; c < sqlite3_column_count(statement); ++c) {
        TField field;
        field.FieldName = QString::fromUtf8(sqlite3_column_name(statement, c));
        field.DataType = typeFromDeclaration(QString::fromUtf8(sqlite3_column_decltype(statement, c)),
                                             &field.Size);
        switch (field.DataType) {
        // A VARCHAR(40) is shown 40 wide; a TEXT without a length gets 20.
        case TFieldType::ftString: field.DisplayWidth = field.Size > 0 ? field.Size : 20; break;
        case TFieldType::ftInteger: field.DisplayWidth = 10; break;
        case TFieldType::ftFloat: field.DisplayWidth = 12; break;
        case TFieldType::ftBlob: field.DisplayWidth = 8; break;
        }
        // The name in the table, which an alias does not change: for "SELECT name AS n" the field
        // is called n, but writes go to name.
        field.originColumn = QString::fromUtf8(sqlite3_column_origin_name(statement, c));
        const TableColumn info = columns.value(field.originColumn.toLower());
        // The table hands out integer keys itself, and changing one would
        // move the row: they are shown, not edited.
        field.ReadOnly = m_baseTable.isEmpty() || field.DataType == TFieldType::ftBlob || info.integerKey;
        // A column that the engine can fill in itself, by a default or as an integer key, may be
        // left empty.
        field.Required = info.notNull && !info.hasDefault && !info.integerKey;
        m_fields.push_back(field);
    }
}

TError TADOQuery::Open()
{
    if (Active())
        return {};
    if (!m_connection)
        return TError::failure(QStringLiteral("查询没有连接到数据库"));
    if (TError error = m_connection->Open())
        return error;

    // Declared before the statement and so destroyed after it: the statement is finalized first,
    // and the commit then ends the read.
    ReadTransaction transaction(m_connection->handle());
    Prepared prepared;
    if (TError error = prepare(&prepared))
        return error;
    sqlite3_stmt *statement = prepared.statement.get();
    if (TError error = bindParameters(statement))
        return error;

    const int first = prepared.keyed ? 1 : 0;
    describeFields(statement, first, prepared.columns);

    // Failures before this point send no signal. From here on, both the good and the failed path
    // end with reset, so each announcement has its counterpart.
    emit aboutToReset();
    m_rows.clear(FieldCount());
    int rc;
    std::int64_t ordinal = 0;
    const int columns = sqlite3_column_count(statement);
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // Straight from the engine's buffers into the arena: this loop is
        // what a large listing costs.
        std::size_t most = 0;
        // An upper bound for the whole row, so that one reserve covers all its cells and
        // writeColumn can write them one after another.
        for (int c = first; c < columns; ++c)
            most += TRowStore::MostPerCell + std::size_t(sqlite3_column_bytes(statement, c)) + 8;
        char *out = m_rows.reserve(most);
        for (int c = first; c < columns; ++c)
            out = writeColumn(out, statement, c);
        // A row without a table key gets its position, 0, 1, 2 and so on, as its key.
        m_rows.appendReserved(out, prepared.keyed ? sqlite3_column_int64(statement, 0) : ordinal++);
    }
    // Anything but SQLITE_DONE means the rows are incomplete. Those already read are dropped, and
    // the query stays closed instead of showing part of a result.
    if (rc != SQLITE_DONE) {
        const TError error = TError::failure(Sqlite::describeError(m_connection->handle(), rc));
        m_rows.clear(0);
        m_fields.clear();
        m_baseTable.clear();
        emit reset();
        return error;
    }

    m_state = TDataSetState::dsBrowse;
    // An empty result has no current row, which is written as -1.
    m_recNo = RecordCount() > 0 ? 0 : -1;
    clearChanges();
    emit reset();
    emit stateChanged();
    emit currentChanged(m_recNo);
    return {};
}

// A pending edit is dropped here without being written; a caller that wants to keep it has to Post
// first.
void TADOQuery::Close()
{
    if (!Active())
        return;
    emit aboutToReset();
    m_state = TDataSetState::dsInactive;
    m_rows.clear(0);
    m_fields.clear();
    m_changes.clear();
    m_modified = false;
    m_baseTable.clear();
    m_recNo = -1;
    emit reset();
    emit stateChanged();
}

QVariant TADOQuery::value(int row, int column) const
{
    // An unsaved change hides the stored value, for the current row only. The optional tells two
    // cases apart: empty means not changed, while one holding an invalid QVariant means changed to
    // NULL.
    if (row == m_recNo && m_state != TDataSetState::dsBrowse && m_changes[std::size_t(column)])
        return *m_changes[std::size_t(column)];
    return cellValue(m_rows.cell(row, column));
}

QString TADOQuery::displayText(int row, int column) const
{
    return m_fields[std::size_t(column)].displayText(value(row, column));
}

QString TADOQuery::editText(int row, int column) const
{
    return m_fields[std::size_t(column)].editText(value(row, column));
}

// Moves without finishing a pending edit; MoveTo does that before it calls this.
void TADOQuery::setCurrent(int row)
{
    if (row == m_recNo)
        return;
    m_recNo = row;
    emit currentChanged(row);
}

void TADOQuery::setState(TDataSetState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

TError TADOQuery::MoveTo(int row)
{
    if (!Active() || row == m_recNo)
        return {};
    // Cleared first, so that after CheckBrowseMode it tells whether this very move dropped an
    // unposted new row.
    m_droppedRow = -1;
    if (TError error = CheckBrowseMode())
        return error;
    // The rows behind a dropped row move up by one: if the new row stood at 2 and the caller asked
    // for 5, the wanted row is now at 4.
    if (m_droppedRow >= 0 && row > m_droppedRow)
        --row;
    // A row outside the result goes to the nearest end: with 3 rows, 7 becomes 2. With no rows
    // both bounds are -1.
    setCurrent(qBound(RecordCount() > 0 ? 0 : -1, row, RecordCount() - 1));
    return {};
}

// Leaves the edit or insert state. Changes are posted, and an untouched row is cancelled without a
// write. If posting fails, the row stays in editing and the caller has to stop.
TError TADOQuery::CheckBrowseMode()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return {};
    if (m_modified)
        return Post();
    Cancel();
    return {};
}

TError TADOQuery::Edit()
{
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return {};
    if (!Active())
        return TError::failure(QStringLiteral("结果没有打开，不能修改"));
    if (!CanModify())
        return TError::failure(QStringLiteral("这个结果不能修改"));
    // With no row to edit, the first keystroke in an empty result starts a new row.
    if (IsEmpty())
        return Insert();
    clearChanges();
    setState(TDataSetState::dsEdit);
    return {};
}

TError TADOQuery::Insert()
{
    return addNewRow(false);
}

TError TADOQuery::Append()
{
    return addNewRow(true);
}

TError TADOQuery::addNewRow(bool atEnd)
{
    // This comes first because it can remove a row or change m_recNo, and the positions below are
    // computed from both.
    if (TError error = CheckBrowseMode())
        return error;
    if (!CanModify())
        return TError::failure(QStringLiteral("这个结果不能修改"));
    if (atEnd) {
        // The new row goes behind the last one, and cancelling leads back to the row that was
        // current before.
        insertNewRow(RecordCount(), m_recNo);
    } else {
        // The new row takes the current row's place and pushes it down, so after a cancel the same
        // number is the old row again. In an empty result m_recNo is -1 and the new row goes to 0.
        const int row = qMax(m_recNo, 0);
        insertNewRow(row, row);
    }
    return {};
}

void TADOQuery::insertNewRow(int row, int rowAfterCancel)
{
    emit rowAboutToBeInserted(row);
    m_rows.beginRecord();
    for (int c = 0; c < FieldCount(); ++c)
        m_rows.addNull();
    // The key 0 is a placeholder until writeCurrentRow puts in the one SQLite assigned.
    m_rows.insertRecord(row, 0);
    clearChanges();
    m_rowAfterCancel = rowAfterCancel;
    // Set directly and not through setState, so that stateChanged goes out only after the row has
    // been announced and m_recNo points to it.
    m_state = TDataSetState::dsInsert;
    m_recNo = row;
    emit rowInserted(row);
    emit stateChanged();
    emit currentChanged(row);
}

void TADOQuery::removeRow(int row)
{
    emit rowAboutToBeRemoved(row);
    m_rows.removeRow(row);
    emit rowRemoved(row);
}

// Converts before anything is stored: text that does not fit the field's type leaves the row's
// earlier changes as they were. The message counts columns from 1.
TError TADOQuery::setFieldText(int column, const QString &text)
{
    if (column < 0 || column >= FieldCount())
        return TError::failure(QStringLiteral("没有第 %1 列").arg(column + 1));
    QVariant converted;
    if (TError error = m_fields[std::size_t(column)].textToValue(text, &converted))
        return error;
    return setFieldValue(column, converted);
}

// The column has to exist; the range is checked in setFieldText, not here. The row has to be in
// edit or insert state already, since this does not start an edit.
TError TADOQuery::setFieldValue(int column, const QVariant &value)
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return TError::failure(QStringLiteral("这一行不在编辑状态"));
    const TField &field = m_fields[std::size_t(column)];
    if (field.ReadOnly)
        return TError::failure(QStringLiteral("字段 %1 不能修改").arg(field.FieldName));
    // A value equal to the stored one counts as a change too, and its column is written by Post.
    m_changes[std::size_t(column)] = value;
    m_modified = true;
    emit rowChanged(m_recNo);
    return {};
}

int TADOQuery::firstMissingRequired() const
{
    if (m_state == TDataSetState::dsInactive || m_recNo < 0)
        return -1;
    for (int c = 0; c < FieldCount(); ++c) {
        // value includes the pending changes, so this judges the row as it would be saved. NULL
        // counts as missing; an empty string does not.
        if (m_fields[std::size_t(c)].Required && !value(m_recNo, c).isValid())
            return c;
    }
    return -1;
}

// Saves the current row and returns to browsing. On an error the state and the changes are kept,
// so the user can correct the row and post again or cancel.
TError TADOQuery::Post()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return {};
    // A new row that nobody filled in is removed again instead of being inserted empty.
    if (!m_modified) {
        Cancel();
        return {};
    }
    const int missing = firstMissingRequired();
    if (missing >= 0) {
        return TError::failure(QStringLiteral("字段 %1 必须有值")
                                   .arg(m_fields[std::size_t(missing)].FieldName));
    }
    if (TError error = writeCurrentRow())
        return error;
    clearChanges();
    setState(TDataSetState::dsBrowse);
    emit rowChanged(m_recNo);
    return {};
}

void TADOQuery::Cancel()
{
    if (m_state == TDataSetState::dsInsert) {
        // Tells a MoveTo in progress which row disappeared, so that it can correct its target.
        m_droppedRow = m_recNo;
        dropCurrentRow(m_rowAfterCancel);
        return;
    }
    if (m_state == TDataSetState::dsEdit) {
        // The stored row was never altered during the edit, so dropping the changes is enough to
        // bring back the old values.
        clearChanges();
        setState(TDataSetState::dsBrowse);
        emit rowChanged(m_recNo);
    }
}

void TADOQuery::clearChanges()
{
    // One empty slot for each field. The fields have to be described before this runs, or value
    // and setFieldValue would index past the end.
    m_changes.assign(m_fields.size(), std::nullopt);
    m_modified = false;
}

void TADOQuery::dropCurrentRow(int rowAfter)
{
    const int row = m_recNo;
    clearChanges();
    // Browsing before the row goes, so that whatever the removal sets off
    // finds no row to finish.
    m_state = TDataSetState::dsBrowse;
    removeRow(row);
    // After the last of 5 rows, row 4, is deleted, 4 rows remain and row 3 becomes current.
    // Removing the only row gives -1.
    m_recNo = qMin(rowAfter, RecordCount() - 1);
    emit stateChanged();
    emit currentChanged(m_recNo);
}

TError TADOQuery::Delete()
{
    if (!Active() || IsEmpty())
        return {};
    // A row not yet posted exists only in memory, so cancelling it is all that is needed.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return {};
    }
    if (!CanModify())
        return TError::failure(QStringLiteral("这个结果不能修改"));
    if (TError error = deleteCurrentRow())
        return error;
    // The row leaves memory only after the file has let it go. Its number is kept, so the row that
    // followed becomes current.
    dropCurrentRow(m_recNo);
    return {};
}

// "column IS value" for every column, against the values as they were read:
// a row that another connection changed or deleted since matches nothing.
QString TADOQuery::rowCriteria() const
{
    // For fields a and b this gives: _rowid_ = ? AND "a" IS ? COLLATE BINARY AND "b" IS ? COLLATE
    // BINARY. IS matches NULL with NULL, which = does not, and BINARY notices a change from Abc to
    // abc even in a column that ignores case.
    QString criteria = QStringLiteral("%1 = ?").arg(m_keyColumn);
    for (const TField &field : m_fields)
        criteria += QStringLiteral(" AND %1 IS ? COLLATE BINARY").arg(quoted(field.originColumn));
    return criteria;
}

// Has to follow the order of rowCriteria: the key at firstIndex, then the fields. In an UPDATE of
// two columns the key is parameter 3 and the fields start at 4. The values come from m_rows,
// because pending changes are not in the file yet.
int TADOQuery::bindRowCriteria(sqlite3_stmt *statement, int row, int firstIndex) const
{
    int rc = sqlite3_bind_int64(statement, firstIndex, m_rows.key(row));
    for (int c = 0; rc == SQLITE_OK && c < FieldCount(); ++c)
        rc = bindCell(statement, firstIndex + 1 + c, m_rows.cell(row, c));
    return rc;
}

// Called when the full criteria matched no row. Looking up the key alone tells a row that was
// changed from one that was deleted.
TError TADOQuery::staleRowError(std::int64_t key, bool deleting) const
{
    Statement exists;
    bool stillThere = false;
    if (exists.prepare(m_connection->handle(), QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                                                    .arg(quoted(m_baseTable), m_keyColumn)) == SQLITE_OK) {
        sqlite3_bind_int64(exists.get(), 1, key);
        stillThere = sqlite3_step(exists.get()) == SQLITE_ROW;
    }
    const QString action = deleting ? QStringLiteral("没有删除") : QStringLiteral("没有保存");
    if (stillThere)
        return TError::failure(QStringLiteral("这一行在读出之后已被别人修改，%1。请取消编辑后重新查询。").arg(action));
    return TError::failure(QStringLiteral("这一行在读出之后已被别人删除，%1。请取消编辑后重新查询。").arg(action));
}

TError TADOQuery::writeCurrentRow()
{
    if (TError error = m_connection->Open())
        return error;
    sqlite3 *db = m_connection->handle();
    const bool inserting = m_state == TDataSetState::dsInsert;

    // Columns that were not changed stay out of the statement: an INSERT then lets the table fill
    // in their defaults, and an UPDATE leaves them alone. Post calls this only with at least one
    // change, so the list is never empty.
    QStringList columns;
    std::vector<QVariant> values;
    for (int c = 0; c < FieldCount(); ++c) {
        if (m_changes[std::size_t(c)]) {
            columns << quoted(m_fields[std::size_t(c)].originColumn);
            values.push_back(*m_changes[std::size_t(c)]);
        }
    }

    QString sql;
    if (inserting) {
        // Two changed columns give INSERT INTO "t" ("a", "b") VALUES (?, ?).
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(m_baseTable), columns.join(QLatin1String(", ")),
                       QStringList(columns.size(), QStringLiteral("?")).join(QLatin1String(", ")));
    } else {
        QStringList assignments;
        for (const QString &column : columns)
            assignments << column + QLatin1String(" = ?");
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                  .arg(quoted(m_baseTable), assignments.join(QLatin1String(", ")), rowCriteria());
    }

    // Every return before the commit rolls the write back through the destructor. The statement is
    // declared later and so is finalized before that happens.
    Transaction transaction(db);
    int rc = transaction.begin();
    Statement statement;
    if (rc == SQLITE_OK)
        rc = statement.prepare(db, sql);
    // Each step runs only while rc is still SQLITE_OK, so the first error is the one reported.
    for (int i = 0; rc == SQLITE_OK && i < int(values.size()); ++i)
        rc = bindValue(statement.get(), i + 1, values[std::size_t(i)]);
    if (rc == SQLITE_OK && !inserting)
        rc = bindRowCriteria(statement.get(), m_recNo, int(values.size()) + 1);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement.get()) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    if (rc != SQLITE_OK)
        return TError::failure(Sqlite::describeError(db, rc));

    std::int64_t key = m_rows.key(m_recNo);
    if (inserting) {
        key = sqlite3_last_insert_rowid(db);
    } else if (sqlite3_changes(db) != 1) {
        return staleRowError(key, false);
    }
    // Read back what the file now holds: the engine may have converted a
    // value, or filled in a default, and later writes compare against it.
    // The row takes it only once the write is committed.
    if (TError error = readBackRow(key))
        return error;
    rc = transaction.commit();
    if (rc != SQLITE_OK)
        return TError::failure(Sqlite::describeError(db, rc));
    // The position stays and the key is replaced, so a new row loses its placeholder 0 and can be
    // updated or deleted from now on.
    m_rows.replaceRecord(m_recNo, key);
    return {};
}

// Leaves the row as a record begun in m_rows, which replaceRecord then puts in place. It runs
// inside the write's transaction, so it sees the row before the commit.
TError TADOQuery::readBackRow(std::int64_t key)
{
    sqlite3 *db = m_connection->handle();
    QStringList columns;
    for (const TField &field : m_fields)
        columns << quoted(field.originColumn);
    Statement statement;
    int rc = statement.prepare(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                       .arg(columns.join(QLatin1String(", ")), quoted(m_baseTable), m_keyColumn));
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(statement.get(), 1, key);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement.get());
    // SQLITE_DONE means that no row has this key. It is no error code in itself, so
    // SQLITE_NOTFOUND is reported in its place.
    if (rc != SQLITE_ROW)
        return TError::failure(Sqlite::describeError(db, rc == SQLITE_DONE ? SQLITE_NOTFOUND : rc));
    m_rows.beginRecord();
    // The select lists the columns in the order of m_fields and without the key, so statement
    // column c belongs to field c.
    for (int c = 0; c < FieldCount(); ++c)
        storeColumn(m_rows, statement.get(), c);
    return {};
}

// Deletes in the file only; Delete then removes the row from memory. A single statement with
// nothing to read back needs no transaction of its own.
TError TADOQuery::deleteCurrentRow()
{
    if (TError error = m_connection->Open())
        return error;
    sqlite3 *db = m_connection->handle();
    Statement statement;
    int rc = statement.prepare(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoted(m_baseTable), rowCriteria()));
    if (rc == SQLITE_OK)
        rc = bindRowCriteria(statement.get(), m_recNo, 1);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement.get()) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    if (rc != SQLITE_OK)
        return TError::failure(Sqlite::describeError(db, rc));
    // As with an update, no matching row means that it was changed or deleted since it was read.
    if (sqlite3_changes(db) != 1)
        return staleRowError(m_rows.key(m_recNo), true);
    return {};
}
