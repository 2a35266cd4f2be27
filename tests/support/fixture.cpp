/*
 * Builds SQLite files for tests and reads or changes them through connections separate from the
 * DataSet's. makeCodeDatabase, exec and select each open a connection, do their work and close it,
 * while OtherConnection keeps its own until it is destroyed. A failed open, prepare or exec ends
 * the process through qFatal, so callers get no error to check.
 */
#include "fixture.h"

#include "codeschema.h"
#include "sqlite.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace Fixture {

namespace {

sqlite3 *openFile(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK)
        qFatal("cannot open %s: %s", qPrintable(path), sqlite3_errmsg(db));
    // Another connection's lock is waited out for up to 5 seconds before a call gives SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

void execOn(sqlite3 *db, const QString &sql)
{
    if (Sqlite::exec(db, sql) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
}

void prepareOn(sqlite3 *db, Sqlite::Statement &statement, const QString &sql)
{
    if (statement.prepare(db, sql) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
}

} // namespace

TemporaryCurrentDirectory::TemporaryCurrentDirectory()
    : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

TemporaryCurrentDirectory::~TemporaryCurrentDirectory()
{
    // Runs before m_dir is destroyed, so the process has left the folder when QTemporaryDir
    // deletes it.
    QDir::setCurrent(m_previous);
}

QString codeSchema()
{
    return QString::fromUtf8(codeSchemaSql);
}

void makeCodeDatabase(const QString &path, const QList<QVariantList> &rows, const QString &schema)
{
    QFile::remove(path);
    sqlite3 *db = openFile(path);
    execOn(db, schema);
    // One transaction around the inserts saves a commit to disk for each row.
    execOn(db, QStringLiteral("BEGIN"));
    QStringList columns;
    // Column names come from the table itself, so the schema may vary; without rows, abcd is not
    // queried.
    if (!rows.isEmpty()) {
        Sqlite::Statement all;
        prepareOn(db, all, QStringLiteral("SELECT * FROM abcd"));
        for (int c = 0; c < sqlite3_column_count(all.get()); ++c)
            columns << Sqlite::quoted(QString::fromUtf8(sqlite3_column_name(all.get(), c)));
    }
    // Rows may leave out the last columns, which then stay NULL.
    for (const QVariantList &row : rows) {
        Sqlite::Statement insert;
        // A row of 2 values names the first 2 columns and holds ?,? as its values. A row longer
        // than the table has more placeholders than columns, so preparing it fails and ends the
        // run.
        prepareOn(db, insert,
                  QStringLiteral("INSERT INTO abcd (%1) VALUES (%2)")
                      .arg(columns.mid(0, row.size()).join(','),
                           QStringList(row.size(), QStringLiteral("?")).join(',')));
        for (int i = 0; i < row.size(); ++i)
            Sqlite::bind(insert.get(), i + 1, row[i]);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            qFatal("insert into %s: %s", qPrintable(path), sqlite3_errmsg(db));
    }
    execOn(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
}

DataSet::DataSet(const QString &path)
{
    connection.setConnectionString(QStringLiteral("Data Source=") + path);
    connection.setBusyTimeoutMs(100);
    query.setConnection(&connection);
}

void exec(const QString &path, const QString &sql)
{
    sqlite3 *db = openFile(path);
    execOn(db, sql);
    sqlite3_close(db);
}

QList<QVariantList> select(const QString &path, const QString &sql)
{
    sqlite3 *db = openFile(path);
    QList<QVariantList> rows;
    {
        // The inner block destroys the statement before sqlite3_close, which refuses to close a
        // connection that still has unfinalized statements.
        Sqlite::Statement statement;
        prepareOn(db, statement, sql);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(statement.get()); ++c)
                row << Sqlite::columnValue(statement.get(), c);
            rows << row;
        }
    }
    sqlite3_close(db);
    return rows;
}

OtherConnection::OtherConnection(const QString &path)
    : m_db(openFile(path))
{
}

OtherConnection::~OtherConnection()
{
    sqlite3_close(m_db);
}

void OtherConnection::exec(const QString &sql)
{
    execOn(m_db, sql);
}

} // namespace Fixture
