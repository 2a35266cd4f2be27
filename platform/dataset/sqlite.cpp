/*
 * Wraps the SQLite calls that several parts share: quoting names, running and preparing
 * statements, moving values in and out, and turning result codes into errors. The functions keep
 * no state of their own; what lasts sits in Statement, which owns one prepared statement, and
 * Transaction, which remembers whether a BEGIN is still open. A Statement has to be prepared with
 * success before its handle is stepped or read, as the schema queries at the end do.
 */
#include "sqlite.h"

#include <sqlite3.h>

namespace Sqlite {

QString quoted(const QString &identifier)
{
    // Doubling comes before the outer quotes are added, or those would be doubled too: a"b becomes
    // "a""b".
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString errorText(sqlite3 *db, int code)
{
    // Without a connection only the code's general text is available. With one, the message is
    // that of its latest call, so ask before using the connection again.
    const QString engine
        = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    // These two are extended codes and must be compared whole: SQLITE_READONLY_DBMOVED is 1032,
    // and 1032 & 0xff is 8, plain SQLITE_READONLY, which would hide the cause.
    if (code == SQLITE_READONLY_DBMOVED)
        return QStringLiteral("数据库文件在程序运行期间被移动、替换或删除了，不能写入 (%1)")
            .arg(engine);
    if (code == SQLITE_READONLY_DIRECTORY)
        return QStringLiteral("数据库文件所在的文件夹是只读的，不能在其中建立日志文件，"
                              "不能写入 (%1)")
            .arg(engine);
    // The low byte is the primary code, so all extended forms share a case:
    // SQLITE_CONSTRAINT_UNIQUE, 2067, gives 19, SQLITE_CONSTRAINT.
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

Error failure(sqlite3 *db, int code)
{
    // Stays for codes without a case below, SQLITE_IOERR among them, though errorText() has a
    // wording for that one.
    Error::Reason reason = Error::Failed;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        reason = Error::Busy;
        break;
    case SQLITE_READONLY:
        // The switch has dropped the extended part, so the full code is needed again to tell a
        // moved file from a read-only one.
        reason = code == SQLITE_READONLY_DBMOVED ? Error::FileChanged : Error::ReadOnly;
        break;
    case SQLITE_FULL:
        reason = Error::DiskFull;
        break;
    case SQLITE_CONSTRAINT:
        reason = Error::FileRules;
        break;
    case SQLITE_INTERRUPT:
        reason = Error::Cancelled;
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        reason = Error::Damaged;
        break;
    case SQLITE_NOMEM:
        reason = Error::TooLarge;
        break;
    case SQLITE_CANTOPEN:
        reason = Error::NotFound;
        break;
    }
    return Error::failure(reason, errorText(db, code));
}

bool sameName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        // Only A to Z move, by 32, so "ID" matches "id" while "É" and "é" stay different, where
        // Qt's case-insensitive comparison would join them.
        const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; };
        if (fold(x) != fold(y))
            return false;
    }
    return true;
}

int exec(sqlite3 *db, const QString &sql)
{
    // The temporary UTF-8 text lives until the whole call has returned, which is as long as the
    // engine reads it.
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

int bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
    // Only an invalid variant becomes NULL; a valid one holding a null QString goes on to the
    // default case and is bound as empty text.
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
        // SQLITE_TRANSIENT makes the engine take its own copy, needed because the local array is
        // gone before the statement is stepped.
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
        // The text call comes first: it may convert the value to UTF-8, and the byte count must be
        // that of the converted text. The QString is a copy, so it outlives the next step.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
    }
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

int Statement::prepare(sqlite3 *db, const QString &sql)
{
    // A Statement can be prepared again; the earlier statement is finalized first, and finalizing
    // null does nothing. Clearing the pointer keeps the destructor from finalizing it twice.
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

int Transaction::begin(Kind kind)
{
    const int rc = sqlite3_exec(m_db, kind == Immediate ? "BEGIN IMMEDIATE" : "BEGIN", nullptr,
                                nullptr, nullptr);
    // A BEGIN that failed leaves nothing to undo, so the destructor then sends no ROLLBACK.
    m_open = rc == SQLITE_OK;
    return rc;
}

int Transaction::commit()
{
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    // After a failed COMMIT, such as a busy one, the transaction stays marked open: the caller may
    // try again, or the destructor rolls it back.
    if (rc == SQLITE_OK)
        m_open = false;
    return rc;
}

QList<TableColumn> tableColumns(sqlite3 *db, const QString &table)
{
    QList<TableColumn> columns;
    Statement info;
    if (info.prepare(db, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))) != SQLITE_OK)
        return columns;
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        TableColumn column;
        column.name = columnValue(info.get(), 1).toString();
        column.declaredType = columnValue(info.get(), 2).toString();
        column.notNull = sqlite3_column_int(info.get(), 3) != 0;
        column.hasDefault = sqlite3_column_type(info.get(), 4) != SQLITE_NULL;
        // The engine gives the column's place in the key, counted from 1: in a key of two columns
        // they have 1 and 2, and 0 means outside it.
        column.primaryKey = sqlite3_column_int(info.get(), 5) != 0;
        columns << column;
    }
    return columns;
}

bool isVirtualTable(sqlite3 *db, const QString &table)
{
    Statement statement;
    if (statement.prepare(db,
                          QStringLiteral("SELECT sql FROM sqlite_schema"
                                         " WHERE type = 'table' AND name = ?"))
        != SQLITE_OK)
        return false;
    bind(statement.get(), 1, table);
    // No row, as for an unknown name or a view, counts as not virtual.
    return sqlite3_step(statement.get()) == SQLITE_ROW
        && columnValue(statement.get(), 0)
               .toString()
               .startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
}

int schemaVersion(sqlite3 *db)
{
    Statement statement;
    // -1 marks failure, since 0 is a real version, that of a newly made database.
    if (statement.prepare(db, QStringLiteral("PRAGMA schema_version")) != SQLITE_OK
        || sqlite3_step(statement.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int(statement.get(), 0);
}

} // namespace Sqlite
