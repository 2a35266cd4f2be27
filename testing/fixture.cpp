/*
 * Builds SQLite files for tests and reads them back through connections separate from the DataSet
 * under test. Set-up steps go through check, which ends the process on failure, while
 * DataSet::open returns its error for the test to judge. The free functions open the file afresh
 * for a call; OtherConnection keeps its database open between calls, so a transaction begun in one
 * exec can last until a later one.
 */
#include "fixture.h"

#include "codeschema.h"
#include "statementtext.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace Fixture {

namespace {

void check(const Error &error, const QString &what)
{
    // The texts are passed as arguments, so a % in a statement is not read as a format.
    if (error)
        qFatal("%s: %s", qPrintable(what), qPrintable(error.message()));
}

Sqlite::Database openFile(const QString &path)
{
    Sqlite::Database database;
    check(database.open(path, Sqlite::Database::Create), path);
    return database;
}

void prepare(Sqlite::Database &database, Sqlite::Statement &statement, const QString &sql)
{
    const int rc = statement.prepare(database.get(), sql);
    // prepare gives an engine result code, which is turned into an Error for check.
    check(rc == SQLITE_OK ? Error() : Sqlite::engineFailure(database.get(), rc), sql);
}

} // namespace

TemporaryCurrentDirectory::TemporaryCurrentDirectory()
    : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

TemporaryCurrentDirectory::~TemporaryCurrentDirectory()
{
    // The body runs before m_dir is destroyed, so the folder is no longer the current directory
    // when it is removed; some platforms refuse to remove it otherwise.
    QDir::setCurrent(m_previous);
}

QString codeSchema()
{
    return QString::fromUtf8(codeSchemaSql);
}

QList<QVariantList> numberedRows(int count)
{
    QList<QVariantList> rows;
    for (int i = 0; i < count; ++i) {
        // Number 7 gives 地区7, postal code 100007 and id7; the other columns are the same in every
        // row.
        rows << QVariantList{QStringLiteral("地区%1").arg(i), QStringLiteral("省"),
                             QString::number(100000 + i),     QStringLiteral("010"),
                             QStringLiteral("所属"),          QStringLiteral("id%1").arg(i)};
    }
    return rows;
}

void makeCodeDatabase(const QString &path, const QList<QVariantList> &rows, const QString &schema)
{
    // Starts from nothing, so tables of an earlier file cannot clash with the schema.
    QFile::remove(path);
    Sqlite::Database database = openFile(path);
    check(database.exec(schema), schema);
    // One transaction for the rows; otherwise each insert would be committed on its own, which is
    // slow.
    check(database.exec(QStringLiteral("BEGIN")), path);
    QStringList columns;
    // The names come from the table itself, so the schema may name its columns freely. Without
    // rows the schema need not have a table abcd.
    if (!rows.isEmpty()) {
        Sqlite::Statement all;
        prepare(database, all, QStringLiteral("SELECT * FROM abcd"));
        for (int c = 0; c < sqlite3_column_count(all.get()); ++c)
            columns << StatementText::quotedName(
                QString::fromUtf8(sqlite3_column_name(all.get(), c)));
    }
    // Rows may leave out the last columns, which then stay NULL.
    for (const QVariantList &row : rows) {
        Sqlite::Statement insert;
        // A row of two values names the first two columns and gets "?,?". Both places are filled
        // by one arg call, so a column name holding %2 is left as it is.
        prepare(database, insert,
                QStringLiteral("INSERT INTO abcd (%1) VALUES (%2)")
                    .arg(columns.mid(0, row.size()).join(','),
                         QStringList(row.size(), QStringLiteral("?")).join(',')));
        // SQLite numbers its parameters from 1, the row from 0.
        for (int i = 0; i < row.size(); ++i)
            Sqlite::bind(insert.get(), i + 1, row[i]);
        const int rc = sqlite3_step(insert.get());
        check(rc == SQLITE_DONE ? Error() : Sqlite::engineFailure(database.get(), rc),
              QStringLiteral("insert into ") + path);
    }
    check(database.exec(QStringLiteral("COMMIT")), path);
    check(database.close(), path);
}

DataSet::DataSet(const QString &path)
    : DataSet(ConnectionString{QStringLiteral("Data Source=") + path})
{
}

DataSet::DataSet(const ConnectionString &connectionString)
{
    connection.setConnectionString(connectionString.text);
    connection.setBusyTimeoutMs(100);
    // The query is given the connection's address; connection is declared first and so is
    // destroyed after it.
    query.setConnection(&connection);
}

Error DataSet::open(const QString &sql)
{
    query.Close();
    query.setSQL({sql});
    return query.Open();
}

void exec(const QString &path, const QString &sql)
{
    Sqlite::Database database = openFile(path);
    check(database.exec(sql), sql);
}

QList<QVariantList> select(const QString &path, const QString &sql)
{
    Sqlite::Database database = openFile(path);
    Sqlite::Statement statement;
    prepare(database, statement, sql);
    QList<QVariantList> rows;
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(statement.get()); ++c)
            row << Sqlite::columnValue(statement.get(), c);
        rows << row;
    }
    return rows;
}

QString integrity(const QString &path)
{
    // value(0) gives an empty value for a missing row, so no rows reads as an empty string. Of
    // several findings the first is returned.
    return select(path, QStringLiteral("pragma integrity_check")).value(0).value(0).toString();
}

OtherConnection::OtherConnection(const QString &path)
    : m_database(openFile(path))
{
}

void OtherConnection::exec(const QString &sql)
{
    check(m_database.exec(sql), sql);
}

} // namespace Fixture
