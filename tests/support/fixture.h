#pragma once

#include "connection.h"
#include "query.h"

#include <QList>
#include <QString>
#include <QVariant>

struct sqlite3;

// Small database files made by the tests, and a second connection to look at
// them the way another program would.
#include <QTemporaryDir>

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

// A connection to the file and a query on it, joined the way the program
// joins them, with a short wait for locks; nothing is opened yet.
struct DataSet
{
    explicit DataSet(const QString &path);
    TADOConnection connection;
    TADOQuery query;
};

// Runs statements on the file through a connection of its own.
void exec(const QString &path, const QString &sql);

// All rows of a query, through a connection of its own.
QList<QVariantList> select(const QString &path, const QString &sql);

// Keeps a second connection open, for locks held across a test step.
class OtherConnection
{
public:
    explicit OtherConnection(const QString &path);
    ~OtherConnection();
    OtherConnection(const OtherConnection &) = delete;
    OtherConnection &operator=(const OtherConnection &) = delete;
    void exec(const QString &sql);

private:
    sqlite3 *m_db = nullptr;
};

} // namespace Fixture
