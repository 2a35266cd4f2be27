/*
 * Wraps the engine's C interface: opens and closes connections, runs statements and transactions,
 * carries values between QVariant and the engine, and reads facts about the schema. Result codes
 * come back raw from the low-level calls and become an Error, a reason plus a text, through
 * failure() or engineFailure(). Database, Statement and Transaction clean up in their destructors,
 * so an early return leaves nothing open. A Transaction or ChangeWatch uses its connection again
 * when it is destroyed, so it must go before that connection is closed.
 */
#include "sqlite.h"

#include "field.h"
#include "statementtext.h"

#include <QFile>

#include <sqlite3.h>

#include <utility>

namespace Sqlite {

// The engine's message belongs to the connection's latest call, so this must run before anything
// else is called on the same connection. The two read-only cases are compared whole and come
// first: masked to the low byte they would fall under the general one, as 1032
// (SQLITE_READONLY_DBMOVED) & 0xff gives 8, SQLITE_READONLY.
QString errorText(sqlite3 *db, int code)
{
    const QString engine
        = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    if (code == SQLITE_READONLY_DBMOVED)
        return QStringLiteral("数据库文件在程序运行期间被移动、替换或删除了，不能写入 (%1)")
            .arg(engine);
    if (code == SQLITE_READONLY_DIRECTORY)
        return QStringLiteral("数据库文件所在的文件夹是只读的，不能在其中建立日志文件，"
                              "不能写入 (%1)")
            .arg(engine);
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("数据库文件正被另一个程序使用，等待后仍未释放 (%1)").arg(engine);
    case SQLITE_READONLY:
        return QStringLiteral("数据库文件是只读的，不能写入 (%1)").arg(engine);
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满或数据库文件不能再增大 (%1)").arg(engine);
    case SQLITE_IOERR:
        return QStringLiteral("读写数据库文件时出错 (%1)").arg(engine);
    case SQLITE_CONSTRAINT:
        return QStringLiteral("数据库文件自己的规则拒绝了这次修改，文件没有改变 (%1)").arg(engine);
    case SQLITE_INTERRUPT:
        return QStringLiteral("操作已被取消，文件没有改变 (%1)").arg(engine);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("数据库文件已损坏或不是数据库 (%1)").arg(engine);
    default:
        return engine;
    }
}

namespace {

Error::Reason reasonOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Error::Busy;
    case SQLITE_READONLY:
        // Told apart only while the connection gives extended result codes, which Database::open()
        // switches on.
        return code == SQLITE_READONLY_DBMOVED ? Error::FileChanged : Error::ReadOnly;
    case SQLITE_FULL:
        return Error::DiskFull;
    case SQLITE_CONSTRAINT:
        return Error::FileRules;
    case SQLITE_INTERRUPT:
        return Error::Cancelled;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Error::Damaged;
    case SQLITE_NOMEM:
        return Error::TooLarge;
    case SQLITE_CANTOPEN:
        return Error::NotFound;
    }
    return Error::Failed;
}

// as_shown(x): only numbers differ from the stored value, as the engine's
// own text of a floating-point number is not the one shown.
void asShown(sqlite3_context *context, int, sqlite3_value **arguments)
{
    // Text, blobs and NULL pass through unchanged, so a caller still gets a blob as a blob.
    switch (sqlite3_value_type(arguments[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const QByteArray text = sqlite3_value_type(arguments[0]) == SQLITE_INTEGER
            ? QByteArray::number(sqlite3_value_int64(arguments[0]))
            : shownNumber(sqlite3_value_double(arguments[0])).toUtf8();
        sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        sqlite3_result_value(context, arguments[0]);
    }
}

} // namespace

Error failure(sqlite3 *db, int code)
{
    return Error::failure(reasonOf(code), errorText(db, code));
}

// Gives the same reason as failure(), but the engine's bare message without the sentence for the
// user around it.
Error engineFailure(sqlite3 *db, int code)
{
    return Error::failure(reasonOf(code),
                          db ? QString::fromUtf8(sqlite3_errmsg(db))
                             : QString::fromUtf8(sqlite3_errstr(code)));
}

void addFunctions(sqlite3 *db)
{
    // Functions belong to one connection, so each connection whose SQL calls as_shown() needs this
    // first. Deterministic lets the engine reuse a result for equal arguments.
    sqlite3_create_function_v2(db, "as_shown", 1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               asShown, nullptr, nullptr, nullptr);
}

int exec(sqlite3 *db, const QString &sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

// Only an invalid QVariant binds as NULL. A valid one that holds a null string or byte array binds
// as empty text or an empty blob. Types not listed, such as an unsigned 64-bit number, are bound
// as their text. SQLITE_TRANSIENT makes the engine copy the bytes, which are gone when this
// returns.
int bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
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
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(),
                                   sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// The type is asked for first, as reading a column in another form may convert it. The byte count
// is passed along, so a zero byte inside a value does not cut it short.
QVariant columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return QByteArray(data, sqlite3_column_bytes(statement, column));
    }
    default: {
        // Text before length: the first call settles the UTF-8 form that the second one measures.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
    }
    }
}

Database::~Database()
{
    // Unlike sqlite3_close(), this accepts statements that are not yet finalized; the connection
    // then goes away with the last of them.
    sqlite3_close_v2(m_db);
}

Database::Database(Database &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{
}

Database &Database::operator=(Database &&other) noexcept
{
    // The connection held here until now passes to the other object, whose destructor closes it.
    std::swap(m_db, other.m_db);
    return *this;
}

// Any earlier connection is closed first, so after a failure the object holds none rather than the
// old one.
Error Database::open(const QString &path, Mode mode, int busyTimeoutMs)
{
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // One thread uses a connection: the engine's own locking is not needed.
    const int flags = SQLITE_OPEN_NOMUTEX
        | (mode == ReadOnly        ? SQLITE_OPEN_READONLY
               : mode == ReadWrite ? SQLITE_OPEN_READWRITE
                                   : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands back a handle; it carries the message and must be
        // closed, in that order.
        const Error error = engineFailure(db, rc);
        sqlite3_close(db);
        return Error::failure(error.reason(), path + QLatin1String(": ") + error.message());
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    m_db = db;
    return {};
}

Error Database::close()
{
    // Refused while a statement is not finalized. The connection then stays in m_db, so the caller
    // can finalize the statement and try again.
    if (m_db && sqlite3_close(m_db) != SQLITE_OK)
        return engineFailure(m_db, sqlite3_errcode(m_db));
    m_db = nullptr;
    return {};
}

Error Database::exec(const QString &sql)
{
    const int rc = Sqlite::exec(m_db, sql);
    return rc == SQLITE_OK ? Error() : engineFailure(m_db, rc);
}

// A connection has a single update hook: a second watch on it would replace this one, and the
// first to be destroyed would remove the hook for both. The engine keeps the address of this
// object until then.
ChangeWatch::ChangeWatch(sqlite3 *db)
    : m_db(db)
    , m_before(sqlite3_total_changes64(db))
{
    sqlite3_update_hook(db, &ChangeWatch::changed, this);
}

ChangeWatch::~ChangeWatch()
{
    sqlite3_update_hook(m_db, nullptr, nullptr);
}

// The hook is not told of every change, for instance in WITHOUT ROWID tables, so its count is
// checked against the engine's total. If an update reports one row while a trigger changes two
// rows the hook does not see, the total grows by 3, not 1, and the answer is false. With no
// reported change the answer is false too.
bool ChangeWatch::onlyRow(const QString &table, std::int64_t key) const
{
    return m_reported > 0 && m_oneRow && m_key == key && m_database == "main" && m_table == table
        && sqlite3_total_changes64(m_db) - m_before == m_reported;
}

// The first change sets the row that later ones are compared with. The hook runs in the middle of
// a statement, so it must not use the connection.
void ChangeWatch::changed(void *watch, int, const char *database, const char *table, long long key)
{
    auto self = static_cast<ChangeWatch *>(watch);
    if (self->m_reported++ == 0) {
        self->m_database = database;
        self->m_table = QString::fromUtf8(table);
        self->m_key = key;
    } else if (key != self->m_key || self->m_database != database
               || self->m_table != QString::fromUtf8(table)) {
        self->m_oneRow = false;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

// Compiles only the first statement in the text. After a failure there is no statement to step,
// and the result code is the only sign of it.
int Statement::prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    const QByteArray text = sql.toUtf8();
    return sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr);
}

Transaction::~Transaction()
{
    if (m_open)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Immediate takes the write lock here, so a busy file shows up before any work is done; a plain
// BEGIN puts off locking until the first read or write.
int Transaction::begin(Kind kind)
{
    const int rc = sqlite3_exec(m_db, kind == Immediate ? "BEGIN IMMEDIATE" : "BEGIN", nullptr,
                                nullptr, nullptr);
    m_open = rc == SQLITE_OK;
    return rc;
}

int Transaction::commit()
{
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    // A commit refused because the file is busy leaves the transaction open: it may be tried
    // again, and otherwise the destructor rolls it back.
    if (rc == SQLITE_OK)
        m_open = false;
    return rc;
}

// A table that does not exist gives no rows, hence success with an empty list. On an error the
// columns read so far are dropped, so the list is never partial.
Error tableColumns(sqlite3 *db, const QString &table, QList<TableColumn> *columns)
{
    columns->clear();
    Statement info;
    int rc = info.prepare(
        db, QStringLiteral("PRAGMA table_info(%1)").arg(StatementText::quotedName(table)));
    while (rc == SQLITE_OK && (rc = sqlite3_step(info.get())) == SQLITE_ROW) {
        TableColumn column;
        column.name = columnValue(info.get(), 1).toString();
        column.declaredType = columnValue(info.get(), 2).toString();
        column.notNull = sqlite3_column_int(info.get(), 3) != 0;
        // The default comes as its SQL text, so DEFAULT NULL counts as a default, and only a
        // missing clause gives NULL here.
        column.hasDefault = sqlite3_column_type(info.get(), 4) != SQLITE_NULL;
        column.primaryKey = sqlite3_column_int(info.get(), 5) != 0;
        *columns << column;
        // The loop goes on only from SQLITE_OK; left at SQLITE_ROW it would end after one column
        // and report an error.
        rc = SQLITE_OK;
    }
    if (rc == SQLITE_DONE)
        return {};
    columns->clear();
    return failure(db, rc);
}

// The result points into the caller's list and is valid only while that list is alive and
// unchanged.
const TableColumn *findColumn(const QList<TableColumn> &columns, const QString &name)
{
    for (const TableColumn &column : columns) {
        if (sameSqlName(column.name, name))
            return &column;
    }
    return nullptr;
}

// The engine's rules for a column's affinity, in its order.
bool hasTextAffinity(const QString &declaredType)
{
    // INT is tested first and wins: "VARCHAR(20)" gives true, "CHARINT" false, and so does an
    // empty type.
    const QString type = declaredType.toUpper();
    return !type.contains(QLatin1String("INT"))
        && (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
            || type.contains(QLatin1String("TEXT")));
}

// The name is compared exactly, so "notes" does not find a table created as "Notes". A failed
// query also answers false.
bool isVirtualTable(sqlite3 *db, const QString &table)
{
    Statement statement;
    if (statement.prepare(db,
                          QStringLiteral("SELECT sql FROM sqlite_schema"
                                         " WHERE type = 'table' AND name = ?"))
        != SQLITE_OK)
        return false;
    bind(statement.get(), 1, table);
    return sqlite3_step(statement.get()) == SQLITE_ROW
        && columnValue(statement.get(), 0)
               .toString()
               .startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
}

int schemaVersion(sqlite3 *db)
{
    // Reading the schema table checks the engine's copy against the file, and
    // reads it anew when another program changed it; the pragma does not.
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    Statement statement;
    if (statement.prepare(db, QStringLiteral("PRAGMA schema_version")) != SQLITE_OK
        || sqlite3_step(statement.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int(statement.get(), 0);
}

} // namespace Sqlite
