#include "serverload.h"

#include "codedb.h"
#include "codeschema.h"
#include "field.h"
#include "postgresql/pglink.h"
#include "sqlite/sqlite.h"
#include "statementtext.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace serverload {

namespace {

const QString table = QStringLiteral("abcd");
// The key of a row on the server, where there is no rowid.
const QString keyColumn = QStringLiteral("编号");

struct ConnectionCloser
{
    void operator()(PGconn *connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

struct ResultClearer
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

struct DbCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct Index
{
    QString name;
    QString column;
};

// The single-column indexes of the compiled-in schema, in table order.
QList<Index> schemaIndexes()
{
    sqlite3 *raw = nullptr;
    sqlite3_open(":memory:", &raw);
    Db db(raw);
    QList<Index> indexes;
    Sqlite::Statement statement;
    if (Sqlite::exec(db.get(), QString::fromUtf8(codeSchemaSql)) != SQLITE_OK
        || statement.prepare(db.get(),
                             QStringLiteral("SELECT i.name, c.name FROM sqlite_schema AS i,"
                                            " pragma_index_info(i.name) AS c,"
                                            " pragma_table_info(i.tbl_name) AS t"
                                            " WHERE i.type = 'index' AND i.tbl_name = '%1'"
                                            " AND t.name = c.name ORDER BY t.cid")
                                 .arg(table))
            != SQLITE_OK)
        return indexes;
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        indexes.append({Sqlite::columnValue(statement.get(), 0).toString(),
                        Sqlite::columnValue(statement.get(), 1).toString()});
    }
    return indexes;
}

Error passwordRefused()
{
    return Error::failure(
        Error::InvalidValue,
        QStringLiteral("连接串里不能写密码：它会留在命令的历史记录和进程列表里。请把密码写进 libpq "
                       "的密码文件 ~/.pgpass（权限 0600），或环境变量 PGPASSFILE 指定的文件，"
                       "或者改用 peer、证书或 GSS 认证；连接串里只写服务器、端口、数据库和用户"));
}

// What libpq would read as a password, found in the text itself: a URI whose
// parse fails may still carry one, and libpq's message repeats the whole URI.
bool textCarriesPassword(const QString &connection)
{
    for (const QLatin1String scheme :
         {QLatin1String("postgresql://"), QLatin1String("postgres://")}) {
        if (!connection.startsWith(scheme))
            continue;
        const QString rest = connection.mid(scheme.size());
        const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?]")));
        const QString authority = end < 0 ? rest : rest.left(end);
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        const qsizetype colon = authority.left(at).indexOf(QLatin1Char(':'));
        if (at > 0 && colon >= 0 && colon + 1 < at)
            return true;
    }
    // As a query parameter of a URI, or a key=value pair, however it is encoded.
    static const QRegularExpression key(QStringLiteral("(^|[\\s?&])password\\s*="),
                                        QRegularExpression::CaseInsensitiveOption);
    return key.match(QUrl::fromPercentEncoding(connection.toUtf8())).hasMatch();
}

// libpq's messages run over several lines; ours are one line each.
QString oneLine(const char *message)
{
    return QString::fromUtf8(message).simplified();
}

Error serverFailure(PGconn *connection, const PGresult *result)
{
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
    QString why = primary ? oneLine(primary) : oneLine(PQerrorMessage(connection));
    if (detail)
        why += QStringLiteral("；") + oneLine(detail);
    const QByteArray code(state ? state : "");
    if (code == "42501")
        return Error::failure(Error::ReadOnly, QStringLiteral("没有权限 (%1)").arg(why));
    if (code.startsWith("08") || PQstatus(connection) != CONNECTION_OK)
        return Error::failure(
            QStringLiteral("与数据库服务器的连接断开了，什么也没有载入 (%1)").arg(why));
    return Error::failure(QStringLiteral("服务器拒绝了载入，什么也没有改变 (%1)").arg(why));
}

// Runs one statement with its parameters as text; null when it failed.
Result run(PGconn *connection, const QString &sql, const QStringList &parameters, Error *error)
{
    std::vector<QByteArray> values;
    for (const QString &parameter : parameters)
        values.push_back(parameter.toUtf8());
    std::vector<const char *> pointers;
    for (const QByteArray &value : values)
        pointers.push_back(value.constData());
    Result result(PQexecParams(connection, sql.toUtf8().constData(), int(pointers.size()), nullptr,
                               pointers.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN)
        return result;
    *error = serverFailure(connection, result.get());
    return nullptr;
}

Error connectTo(const QString &connection, Connection *opened)
{
    // The string's own settings override the ones before it and give way to
    // the ones after it: a wait that ends, and text in UTF-8.
    const QByteArray text = connection.toUtf8();
    const char *keywords[]
        = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding", nullptr};
    const char *values[] = {"10", "quorvale-server-load", text.constData(), "UTF8", nullptr};
    opened->reset(PQconnectdbParams(keywords, values, 1));
    PGconn *server = opened->get();
    if (!server)
        return Error::failure(QStringLiteral("不能连接数据库服务器 (内存不足)"));
    if (PQstatus(server) == CONNECTION_OK)
        return PgLink::checkEncoding(server);
    const QString why = oneLine(PQerrorMessage(server));
    if (PQconnectionNeedsPassword(server)) {
        return Error::failure(QStringLiteral("服务器要求密码，但没有找到：请把密码写进 ~/.pgpass"
                                             "（权限 0600）或 PGPASSFILE 指定的文件 (%1)")
                                  .arg(why));
    }
    if (PQconnectionUsedPassword(server))
        return Error::failure(QStringLiteral("服务器拒绝了登录 (%1)").arg(why));
    return Error::failure(Error::NotFound, QStringLiteral("不能连接数据库服务器 (%1)").arg(why));
}

// The code table of the database file, read in file order, its values as
// the lines of a COPY in text format.
class SourceFile
{
public:
    Error open(const QString &path, const QStringList &columns, QStringList *leftOut);
    // The next row as a line of COPY text; false at the end or on failure.
    bool next(QByteArray *line);
    Error error() const { return m_error; }

private:
    Error failure(const QString &reason) const
    {
        return Error::failure(QStringLiteral("文件 %1：%2").arg(m_path, reason));
    }
    bool appendValue(int column, QByteArray *line);

    QString m_path;
    QStringList m_columns;
    Db m_db;
    Sqlite::Statement m_rows;
    qint64 m_row = 0;
    Error m_error;
};

Error SourceFile::open(const QString &path, const QStringList &columns, QStringList *leftOut)
{
    m_path = path;
    m_columns = columns;
    const QFileInfo info(path);
    if (!info.exists())
        return failure(QStringLiteral("不存在"));
    if (info.isDir())
        return failure(QStringLiteral("是文件夹，不是数据库文件"));

    sqlite3 *raw = nullptr;
    int code
        = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    m_db.reset(raw);
    if (code != SQLITE_OK)
        return failure(Sqlite::errorText(raw, code));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    // A file that is no database fails at the first read of its schema.
    Sqlite::Statement probe;
    code = probe.prepare(raw, QStringLiteral("SELECT count(*) FROM sqlite_schema"));
    if (code == SQLITE_OK)
        code = sqlite3_step(probe.get());
    if (code != SQLITE_ROW)
        return failure(Sqlite::errorText(raw, code));

    QList<Sqlite::TableColumn> present;
    if (Error error = Sqlite::tableColumns(raw, table, &present))
        return failure(error.message());
    if (present.isEmpty())
        return failure(QStringLiteral("没有代码表 abcd"));
    QStringList selected;
    for (const QString &column : columns) {
        const auto found = std::find_if(present.begin(), present.end(), [&](const auto &p) {
            return sameColumnName(p.name, column);
        });
        if (found == present.end())
            return failure(QStringLiteral("代码表 abcd 没有“%1”列").arg(column));
        selected << StatementText::quotedName(found->name);
    }
    leftOut->clear();
    for (const Sqlite::TableColumn &p : present) {
        const bool wanted = std::any_of(columns.begin(), columns.end(), [&](const QString &c) {
            return sameColumnName(p.name, c);
        });
        if (!wanted && !p.primaryKey)
            *leftOut << p.name;
    }
    // In the order of the full listing, which is the order the grid shows.
    code = m_rows.prepare(
        raw,
        QStringLiteral("SELECT %1 FROM %2")
            .arg(selected.join(QLatin1Char(',')), StatementText::quotedName(table)));
    if (code != SQLITE_OK)
        return failure(Sqlite::errorText(raw, code));
    return {};
}

bool SourceFile::next(QByteArray *line)
{
    const int code = sqlite3_step(m_rows.get());
    if (code == SQLITE_DONE)
        return false;
    if (code != SQLITE_ROW) {
        m_error = failure(Sqlite::errorText(m_db.get(), code));
        return false;
    }
    ++m_row;
    line->clear();
    for (int c = 0; c < m_columns.size(); ++c) {
        if (c > 0)
            line->append('\t');
        if (!appendValue(c, line))
            return false;
    }
    line->append('\n');
    return true;
}

// A value as the grid shows it, whole: numbers in the grid's text, text as it
// is stored (the server refuses what is not UTF-8, rather than us changing it).
bool SourceFile::appendValue(int column, QByteArray *line)
{
    sqlite3_stmt *statement = m_rows.get();
    QByteArray text;
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        line->append("\\N");
        return true;
    case SQLITE_INTEGER:
        text = QByteArray::number(sqlite3_column_int64(statement, column));
        break;
    case SQLITE_FLOAT:
        text = shownNumber(sqlite3_column_double(statement, column)).toUtf8();
        break;
    case SQLITE_TEXT:
        text = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                          sqlite3_column_bytes(statement, column));
        if (text.contains('\0')) {
            m_error = failure(QStringLiteral("第 %1 行的“%2”含有空字符 (U+0000)，"
                                             "服务器上的文字不能含有它")
                                  .arg(m_row)
                                  .arg(m_columns[column]));
            return false;
        }
        break;
    default:
        m_error = failure(QStringLiteral("第 %1 行的“%2”是二进制数据 (BLOB)，不能作为文字载入")
                              .arg(m_row)
                              .arg(m_columns[column]));
        return false;
    }
    for (const char c : text) {
        switch (c) {
        case '\\':
            line->append("\\\\");
            break;
        case '\t':
            line->append("\\t");
            break;
        case '\n':
            line->append("\\n");
            break;
        case '\r':
            line->append("\\r");
            break;
        default:
            line->append(c);
        }
    }
    return true;
}

// Streams the rows into a COPY that the server has accepted; the rows it took.
Error copyRows(PGconn *server, SourceFile *source, qint64 *rows)
{
    QByteArray chunk;
    QByteArray line;
    bool sent = true;
    while (sent && source->next(&line)) {
        chunk += line;
        if (chunk.size() >= 1 << 16) {
            sent = PQputCopyData(server, chunk.constData(), int(chunk.size())) == 1;
            chunk.clear();
        }
    }
    if (sent && !chunk.isEmpty())
        sent = PQputCopyData(server, chunk.constData(), int(chunk.size())) == 1;
    const Error readFailure = source->error();
    // Ending the copy with a message makes the server throw the rows away.
    if (sent)
        PQputCopyEnd(server, readFailure ? "the file could not be read" : nullptr);
    Result result(PQgetResult(server));
    // The statement's end: nothing more comes.
    while (Result(PQgetResult(server))) {}
    if (readFailure)
        return readFailure;
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        return serverFailure(server, result.get());
    *rows = QByteArray(PQcmdTuples(result.get())).toLongLong();
    return {};
}

} // namespace

Error checkConnectionString(const QString &connection)
{
    if (textCarriesPassword(connection))
        return passwordRefused();
    char *message = nullptr;
    PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), &message);
    if (!options) {
        const QString why = message ? oneLine(message) : QString();
        PQfreemem(message);
        return Error::failure(Error::InvalidValue, QStringLiteral("连接串无效 (%1)").arg(why));
    }
    bool password = false;
    for (const PQconninfoOption *option = options; option->keyword; ++option)
        password = password || (qstrcmp(option->keyword, "password") == 0 && option->val);
    PQconninfoFree(options);
    return password ? passwordRefused() : Error();
}

QString createTableStatement(const QStringList &columns)
{
    QStringList definitions;
    for (const QString &column : columns)
        definitions << StatementText::quotedName(column) + QStringLiteral(" text");
    definitions << StatementText::quotedName(keyColumn)
            + QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(table, definitions.join(QStringLiteral(", ")));
}

QStringList createIndexStatements()
{
    QStringList statements;
    for (const Index &index : schemaIndexes()) {
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (rtrim(%3, ' '))")
                          .arg(StatementText::quotedName(index.name), table,
                               StatementText::quotedName(index.column));
    }
    return statements;
}

Error load(const QString &connection, const QString &file, bool replace, Loaded *loaded)
{
    if (Error error = checkConnectionString(connection))
        return error;
    QStringList columns;
    if (Error error = codedb::tableColumns(&columns))
        return error;
    SourceFile source;
    if (Error error = source.open(file, columns, &loaded->leftOut))
        return error;

    Connection opened;
    if (Error error = connectTo(connection, &opened))
        return error;
    PGconn *server = opened.get();
    Error error;
    // Each step stops the load; the transaction ends with the connection.
    const auto step = [&](const QString &sql, const QStringList &parameters = {}) {
        return run(server, sql, parameters, &error);
    };
    if (!step(QStringLiteral("BEGIN")))
        return error;

    // Only what is missing is made: a role that may fill the table need not own it.
    const QString tableName = StatementText::quotedName(table);
    Result exists = step(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {tableName});
    if (!exists)
        return error;
    if (qstrcmp(PQgetvalue(exists.get(), 0, 0), "t") != 0 && !step(createTableStatement(columns)))
        return error;
    // Desks wait with their writes until the load is over, so the count holds.
    if (!step(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table)))
        return error;
    Result present = step(QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = "
                                         "to_regclass($1) AND attnum > 0 AND NOT attisdropped"),
                          {tableName});
    if (!present)
        return error;
    QStringList serverColumns;
    for (int r = 0; r < PQntuples(present.get()); ++r)
        serverColumns << QString::fromUtf8(PQgetvalue(present.get(), r, 0));
    for (const QString &column : columns) {
        if (!serverColumns.contains(column)) {
            return Error::failure(
                QStringLiteral("服务器上的表 abcd 没有“%1”列，什么也没有载入").arg(column));
        }
    }

    const QList<Index> indexes = schemaIndexes();
    const QStringList makeIndexes = createIndexStatements();
    for (int i = 0; i < indexes.size(); ++i) {
        Result index = step(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"),
                            {StatementText::quotedName(indexes[i].name)});
        if (!index)
            return error;
        if (qstrcmp(PQgetvalue(index.get(), 0, 0), "t") != 0 && !step(makeIndexes[i]))
            return error;
    }

    Result count = step(QStringLiteral("SELECT count(*) FROM %1").arg(table));
    if (!count)
        return error;
    const qint64 held = QByteArray(PQgetvalue(count.get(), 0, 0)).toLongLong();
    if (held > 0 && !replace) {
        return Error::failure(QStringLiteral("服务器上的表 abcd 已有 %1 行，没有改动。"
                                             "要用文件中的行替换它们，请加上 --replace")
                                  .arg(held));
    }
    if (held > 0 && !step(QStringLiteral("DELETE FROM %1").arg(table)))
        return error;

    QStringList quoted;
    for (const QString &column : columns)
        quoted << StatementText::quotedName(column);
    if (!step(QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, quoted.join(QLatin1Char(',')))))
        return error;
    qint64 rows = 0;
    if (Error failed = copyRows(server, &source, &rows))
        return failed;
    if (!step(QStringLiteral("COMMIT")))
        return error;

    loaded->rows = rows;
    loaded->replaced = held;
    loaded->database = QString::fromUtf8(PQdb(server));
    loaded->server = QStringLiteral("%1，端口 %2")
                         .arg(QString::fromUtf8(PQhost(server)), QString::fromUtf8(PQport(server)));
    return {};
}

QString summaryLine(const Loaded &loaded)
{
    QString line = QStringLiteral("已把 %1 行载入服务器 %2 上数据库 %3 的表 abcd")
                       .arg(loaded.rows)
                       .arg(loaded.server, loaded.database);
    if (loaded.replaced > 0)
        line += QStringLiteral("，替换了原有的 %1 行").arg(loaded.replaced);
    return line;
}

} // namespace serverload
