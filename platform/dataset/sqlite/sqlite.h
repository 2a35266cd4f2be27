#pragma once

// The SQLite C API in the program's terms: opening, statements, transactions, errors.

#include "error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

// The few things everything that speaks to SQLite needs: the dataset's
// engine, the tools that write code databases, the benchmark, and the tests
// that look at their files.
namespace Sqlite {

// The engine's message for the connection's last failure, with our wording of
// the cause in front where the code says more than the text: for the user.
QString errorText(sqlite3 *db, int code);
// The same as an Error, with the reason the code stands for.
Error failure(sqlite3 *db, int code);
// The engine's own message for the connection's last failure, as an Error
// with the reason: for tools and tests, whose readers know the engine.
Error engineFailure(sqlite3 *db, int code);

// Runs statements that return no rows; the engine's result code.
int exec(sqlite3 *db, const QString &sql);

// Binds a value by its kind: no value as NULL, integers and floats as numbers,
// bytes as a blob, anything else as UTF-8 text.
int bind(sqlite3_stmt *statement, int index, const QVariant &value);

// A value of a result column, as bind() would have been given it.
QVariant columnValue(sqlite3_stmt *statement, int column);

// An open connection to a database file, closed however the scope is left.
// Failures come in the engine's own words.
class Database
{
public:
    enum Mode { ReadOnly, ReadWrite, Create };

    Database() = default;
    ~Database();
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Create makes the file when it is missing; the others never do. Locks
    // held by other connections are waited on for the given time.
    Error open(const QString &path, Mode mode, int busyTimeoutMs = 5000);
    // Closing can fail (a statement still open); writers need to know.
    Error close();
    Error exec(const QString &sql);
    sqlite3 *get() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// Our own functions, which the dataset's statements may use: as_shown(x),
// a value as the views show it (numbers in the text of Field::displayText).
void addFunctions(sqlite3 *db);

// The rows that one statement changes, its triggers' changes included, as the
// engine reports them one by one, and whether the engine counted changes it
// did not report (a table emptied at once, a table without row keys).
class ChangeWatch
{
public:
    explicit ChangeWatch(sqlite3 *db);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch &) = delete;
    ChangeWatch &operator=(const ChangeWatch &) = delete;

    // Whether every change was to this one row of the table of the main
    // database (named as the schema spells it, as the engine reports it).
    bool onlyRow(const QString &table, std::int64_t key) const;

private:
    // The engine's update hook; its key is an sqlite3_int64.
    static void changed(void *watch, int, const char *database, const char *table, long long key);

    sqlite3 *m_db;
    std::int64_t m_before;
    std::int64_t m_reported = 0;
    bool m_oneRow = true;
    QByteArray m_database;
    QString m_table;
    std::int64_t m_key = 0;
};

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

    bool operator==(const TableColumn &other) const
    {
        return name == other.name && declaredType == other.declaredType && notNull == other.notNull
            && hasDefault == other.hasDefault && primaryKey == other.primaryKey;
    }
};

// The table's columns in table order; none when there is no such table. A
// schema that cannot be read (another program holds the file locked past the
// wait) is an error, never an empty table.
Error tableColumns(sqlite3 *db, const QString &table, QList<TableColumn> *columns);

// The table's declaration of a column; names compare as the engine compares them.
const TableColumn *findColumn(const QList<TableColumn> &columns, const QString &name);

// Whether a column of this declared type has TEXT affinity: the engine turns
// every number stored in it into text.
bool hasTextAffinity(const QString &declaredType);

// Whether the table is a virtual one (full-text search and the like), whose
// rows live in tables of its own.
bool isVirtualTable(sqlite3 *db, const QString &table);

// The number that changes whenever the file's schema does. The engine's own
// copy of the schema is brought up to the file's first: statements prepared
// next are prepared against the schema that this number names.
int schemaVersion(sqlite3 *db);

} // namespace Sqlite
