#include "serverload.h"

#include "codedb.h"
#include "codeschema.h"
#include "field.h"
#include "postgresql/pglink.h"
#include "sqlite/sqlite.h"
#include "statementtext.h"

#include <QFileInfo>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>

namespace ServerLoad {

namespace {

const QString table = QStringLiteral("abcd");
// The key of a row on the server, where there is no rowid.
const QString keyColumn = QStringLiteral("编号");

// The name is used again on the server, where load() looks it up to see whether the index is there
// already.
struct Index
{
    QString name;
    QString column;
};

// The single-column indexes of the compiled-in schema, in table order.
QList<Index> schemaIndexes()
{
    Sqlite::Database db;
    QList<Index> indexes;
    Sqlite::Statement statement;
    if (db.open(QStringLiteral(":memory:"), Sqlite::Database::Create)
        || db.exec(QString::fromUtf8(codeSchemaSql))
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

// The code table of the database file, read in file order, its values as
// the lines of a COPY in text format.
class SourceFile
{
public:
    // Must succeed before next() is called. The order of `columns` becomes the order of the values
    // in each line.
    Error open(const QString &path, const QStringList &columns, QStringList *leftOut);
    // The next row as a line of COPY text; false at the end or on failure.
    bool next(QByteArray *line);
    // Tells the end of the rows from a failure once next() has returned false.
    Error error() const { return m_error; }

private:
    Error failure(const QString &reason) const
    {
        return Error::failure(QStringLiteral("文件 %1：%2").arg(m_path, reason));
    }
    bool appendValue(int column, QByteArray *line);

    QString m_path;
    QStringList m_columns;
    Sqlite::Database m_db;
    Sqlite::Statement m_rows;
    // The number of the current row, counted from 1, for messages.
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

    // The opener's message names the file already.
    if (Error error = m_db.open(path, Sqlite::Database::ReadOnly))
        return Error::failure(error.reason(), QStringLiteral("文件 ") + error.message());
    sqlite3 *raw = m_db.get();
    // A file that is no database fails at the first read of its schema.
    Sqlite::Statement probe;
    int code = probe.prepare(raw, QStringLiteral("SELECT count(*) FROM sqlite_schema"));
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
        const auto found = std::find_if(present.begin(), present.end(),
                                        [&](const auto &p) { return sameSqlName(p.name, column); });
        if (found == present.end())
            return failure(QStringLiteral("代码表 abcd 没有“%1”列").arg(column));
        selected << StatementText::quotedName(found->name);
    }
    leftOut->clear();
    for (const Sqlite::TableColumn &p : present) {
        const bool wanted = std::any_of(columns.begin(), columns.end(),
                                        [&](const QString &c) { return sameSqlName(p.name, c); });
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
    // A value that fails leaves a part of a row in the line. The caller must drop it when false
    // comes back, as copyRows() does.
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
    // SQLite types each value, not the column, so one column may hold text in one row and a number
    // in the next.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        // Returns before the escaping below, which would double the backslash and turn the NULL
        // marker into the two characters of a text. An empty text adds nothing to the line and so
        // stays distinct from NULL.
        line->append("\\N");
        return true;
    case SQLITE_INTEGER:
        text = QByteArray::number(sqlite3_column_int64(statement, column));
        break;
    case SQLITE_FLOAT:
        text = shownNumber(sqlite3_column_double(statement, column)).toUtf8();
        break;
    case SQLITE_TEXT:
        // The length comes from SQLite, not from a search for the terminator, so a U+0000 inside
        // the text is kept and found by the test below instead of cutting the value short.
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
    // COPY's text format separates values by tabs and rows by line ends, and escapes with a
    // backslash, so these four bytes may not appear bare: a tab inside a value goes out as \t, and
    // one backslash as two. Going byte by byte is sound in UTF-8, where every byte of a multibyte
    // character is 0x80 or above.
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

// The statement that makes the server's table: the code table's text
// columns in its order, then a key column.
QString createTableStatement(const QStringList &columns)
{
    QStringList definitions;
    for (const QString &column : columns)
        definitions << StatementText::quotedName(column) + QStringLiteral(" text");
    // The COPY does not name this column, so the server numbers the rows as they arrive.
    definitions << StatementText::quotedName(keyColumn)
            + QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    // The arg() with two texts fills both places in one pass, so a '%' in a column name is not
    // read as a place marker.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(table, definitions.join(QStringLiteral(", ")));
}

} // namespace

// Gives one statement for each entry of schemaIndexes(), in the same order; load() pairs the two
// lists by position.
QStringList createIndexStatements()
{
    QStringList statements;
    for (const Index &index : schemaIndexes()) {
        // The index is on the expression, so PostgreSQL can use it only for queries that compare
        // the same rtrim(column, ' ').
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (rtrim(%3, ' '))")
                          .arg(StatementText::quotedName(index.name), table,
                               StatementText::quotedName(index.column));
    }
    return statements;
}

namespace {

// Whether the server knows a table or index of that (quoted) name.
Error relationExists(PgLink &link, const QString &quotedName, bool *exists)
{
    PgResult result;
    if (Error error = link.run(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"),
                               {quotedName.toUtf8()}, &result))
        return error;
    *exists = qstrcmp(PQgetvalue(result.get(), 0, 0), "t") == 0;
    return {};
}

// Only what is missing is made: a role that may fill the table need not own
// it. Desks wait with their writes until the load is over, so the count holds.
Error prepareTable(PgLink &link, const QStringList &columns)
{
    const QString tableName = StatementText::quotedName(table);
    bool exists = false;
    if (Error error = relationExists(link, tableName, &exists))
        return error;
    PgResult result;
    if (!exists) {
        if (Error error = link.run(createTableStatement(columns), {}, &result))
            return error;
    }
    if (Error error = link.run(
            QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table), {}, &result))
        return error;
    if (Error error
        = link.run(QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = "
                                  "to_regclass($1) AND attnum > 0 AND NOT attisdropped"),
                   {tableName.toUtf8()}, &result))
        return error;
    QStringList serverColumns;
    for (int r = 0; r < PQntuples(result.get()); ++r)
        serverColumns << QString::fromUtf8(PQgetvalue(result.get(), r, 0));
    for (const QString &column : columns) {
        if (!serverColumns.contains(column)) {
            return Error::failure(
                QStringLiteral("服务器上的表 abcd 没有“%1”列，什么也没有载入").arg(column));
        }
    }

    const QList<Index> indexes = schemaIndexes();
    const QStringList makeIndexes = createIndexStatements();
    for (int i = 0; i < indexes.size(); ++i) {
        if (Error error = relationExists(link, StatementText::quotedName(indexes[i].name), &exists))
            return error;
        if (!exists) {
            if (Error error = link.run(makeIndexes[i], {}, &result))
                return error;
        }
    }
    return {};
}

// A table that holds rows is emptied only when asked to be.
Error emptyTable(PgLink &link, bool replace, qint64 *held)
{
    PgResult count;
    if (Error error = link.run(QStringLiteral("SELECT count(*) FROM %1").arg(table), {}, &count))
        return error;
    *held = QByteArray(PQgetvalue(count.get(), 0, 0)).toLongLong();
    if (*held > 0 && !replace) {
        return Error::failure(QStringLiteral("服务器上的表 abcd 已有 %1 行，没有改动。"
                                             "要用文件中的行替换它们，请加上 --replace")
                                  .arg(*held));
    }
    PgResult deleted;
    if (*held > 0)
        return link.run(QStringLiteral("DELETE FROM %1").arg(table), {}, &deleted);
    return {};
}

// The rows go in chunks of some 64 KiB, few enough round trips for a fast load.
// A statement is never stepped again after its end, which would start it over.
Error copyRows(PgLink &link, SourceFile &source, const QStringList &columns, qint64 *rows)
{
    QStringList quoted;
    for (const QString &column : columns)
        quoted << StatementText::quotedName(column);
    bool more = true;
    const auto chunk = [&](QByteArray *chunkRows) {
        QByteArray line;
        while (more && chunkRows->size() < 1 << 16) {
            more = source.next(&line);
            if (more)
                *chunkRows += line;
        }
        return source.error();
    };
    return link.copyIn(
        QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, quoted.join(QLatin1Char(','))), chunk,
        rows);
}

} // namespace

Error load(const QString &connection, const QString &file, bool replace, Loaded *loaded)
{
    // Refused before the file is even read, and before anything is sent.
    if (Error error = PgLink::checkUri(connection))
        return error;
    QStringList columns;
    if (Error error = CodeDb::tableColumns(&columns))
        return error;
    SourceFile source;
    if (Error error = source.open(file, columns, &loaded->leftOut))
        return error;

    PgLink link(nullptr);
    if (Error error = link.connect(connection))
        return error;
    // Each step stops the load; the transaction ends with the connection.
    PgResult result;
    if (Error error = link.run(QStringLiteral("BEGIN"), {}, &result))
        return error;
    if (Error error = prepareTable(link, columns))
        return error;
    qint64 held = 0;
    if (Error error = emptyTable(link, replace, &held))
        return error;
    qint64 rows = 0;
    if (Error error = copyRows(link, source, columns, &rows))
        return error;
    if (Error error = link.run(QStringLiteral("COMMIT"), {}, &result))
        return error;

    loaded->rows = rows;
    loaded->replaced = held;
    loaded->database = QString::fromUtf8(PQdb(link.get()));
    loaded->server
        = QStringLiteral("%1，端口 %2")
              .arg(QString::fromUtf8(PQhost(link.get())), QString::fromUtf8(PQport(link.get())));
    return {};
}

QString summaryLine(const Loaded &loaded)
{
    // The number goes in first; server and database then go in together, so a '%' in the server's
    // text cannot be taken for the database's place.
    QString line = QStringLiteral("已把 %1 行载入服务器 %2 上数据库 %3 的表 abcd")
                       .arg(loaded.rows)
                       .arg(loaded.server, loaded.database);
    if (loaded.replaced > 0)
        line += QStringLiteral("，替换了原有的 %1 行").arg(loaded.replaced);
    return line;
}

} // namespace ServerLoad
