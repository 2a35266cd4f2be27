#pragma once

#include "connection.h"
#include "query.h"
#include "sqlite/sqlite.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// Small database files made on the spot, the dataset on them as the program
// joins it, and a second connection to look at them the way another program
// would. A step of the fixture that fails ends the process: it is the test's
// ground, not what it tests.
namespace Fixture {

// A fresh folder that is the current directory for as long as this lives.
class TemporaryCurrentDirectory
{
public:
    TemporaryCurrentDirectory();
    ~TemporaryCurrentDirectory();
    TemporaryCurrentDirectory(const TemporaryCurrentDirectory &) = delete;
    TemporaryCurrentDirectory &operator=(const TemporaryCurrentDirectory &) = delete;
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

QString codeSchema();

// Creates the file with the schema and the rows (one QVariantList per row,
// QVariant() for NULL), inserted into table abcd in the order given.
void makeCodeDatabase(const QString &path, const QList<QVariantList> &rows,
                      const QString &schema = codeSchema());

// Rows of the code table told apart by their number N: 地区N, a postal code
// of its own, and the id "idN" in the last column.
QList<QVariantList> numberedRows(int count);

// A connection string given whole, where no file path is meant.
struct ConnectionString
{
    QString text;
};

// A connection to the file (or what the connection string names) and a query
// on it, joined the way the program joins them, with a short wait for locks;
// nothing is opened yet.
struct DataSet
{
    explicit DataSet(const QString &path);
    explicit DataSet(const ConnectionString &connectionString);
    // Closes the query and opens it on the statement.
    Error open(const QString &sql = QStringLiteral("select * from abcd"));

    TADOConnection connection;
    TADOQuery query;
};

// Runs statements on the file through a connection of its own.
void exec(const QString &path, const QString &sql);

// All rows of a query, through a connection of its own.
QList<QVariantList> select(const QString &path, const QString &sql);

// What the engine's integrity check says of the file: "ok" when sound.
QString integrity(const QString &path);

// Keeps a second connection open, for locks held across a test step.
class OtherConnection
{
public:
    explicit OtherConnection(const QString &path);
    void exec(const QString &sql);

private:
    Sqlite::Database m_database;
};

} // namespace Fixture
