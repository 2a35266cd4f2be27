#pragma once

#include "error.h"

#include <QList>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// The few things everything that speaks to SQLite needs: the dataset, the
// tools that write code databases, and the tests that look at their files.
namespace Sqlite {

// A name as an identifier in a statement: in double quotes, inner ones doubled.
QString quoted(const QString &identifier);

// The engine's message for the connection's last failure, with our wording of
// the cause in front where the code says more than the text.
QString errorText(sqlite3 *db, int code);
// The same as an Error, with the reason the code stands for.
Error failure(sqlite3 *db, int code);

// Whether two names are one to the engine, which folds ASCII letters only.
bool sameName(const QString &a, const QString &b);

// Runs statements that return no rows; the engine's result code.
int exec(sqlite3 *db, const QString &sql);

// Binds a value by its kind: no value as NULL, integers and floats as numbers,
// bytes as a blob, anything else as UTF-8 text.
int bind(sqlite3_stmt *statement, int index, const QVariant &value);

// A value of a result column, as bind() would have been given it.
QVariant columnValue(sqlite3_stmt *statement, int column);

// A prepared statement, finalized however the scope is left.
class Statement
{
public:
    Statement() = default;
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int prepare(sqlite3 *db, const QString &sql);
    sqlite3_stmt *get() const { return m_statement; }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// A transaction that is rolled back unless it was committed.
class Transaction
{
public:
    enum Kind { Deferred, Immediate };

    explicit Transaction(sqlite3 *db)
        : m_db(db)
    {
    }
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    int begin(Kind kind = Deferred);
    int commit();

private:
    sqlite3 *m_db;
    bool m_open = false;
};

// What a table declares of one of its columns.
struct TableColumn
{
    QString name;
    QString declaredType;
    bool notNull = false;
    bool hasDefault = false;
    bool primaryKey = false;
};

// The table's columns in table order; none when there is no such table.
QList<TableColumn> tableColumns(sqlite3 *db, const QString &table);

// Whether the table is a virtual one (full-text search and the like), whose
// rows live in tables of its own.
bool isVirtualTable(sqlite3 *db, const QString &table);

// The number that changes whenever the file's schema does.
int schemaVersion(sqlite3 *db);

} // namespace Sqlite
