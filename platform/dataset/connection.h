#pragma once

// The connection to one database, a file or a server, that queries run on.

#include "engine.h"
#include "error.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

// Hears about work on a database that runs long, so that the user can stop it.
class SlowWorkWatcher
{
public:
    virtual ~SlowWorkWatcher() = default;
    // Asked now and then while a statement runs, with the time since the work
    // began; false stops the statement, which then fails as cancelled.
    virtual bool stillWanted(qint64 elapsedMs) = 0;
    // The work that stillWanted() was asked about is over.
    virtual void finished() = 0;
};

// One open database. The connection string uses Key=Value pairs separated
// by semicolons, a value in double quotes when it holds one. "Provider"
// chooses the engine: SQLite (the default) for a file, PostgreSQL for a
// table on a server. "Data Source" names the file (relative to the current
// directory) or the server's URI (postgresql://host:port/database?...,
// never with a password); "Mode" chooses shared read-write ("Share Deny
// None", the default) or read-only ("Read"). "Settings Error" says why the
// settings that the string was made from cannot be used: Open() then fails
// with it and opens nothing. A missing file is never created; what happens
// when it is moved, replaced or rewritten while open, SqliteFile says.
class TADOConnection : public QObject, private CancelCheck
{
    Q_OBJECT
public:
    explicit TADOConnection(QObject *parent = nullptr);
    ~TADOConnection() override;

    QString connectionString() const { return m_connectionString; }
    // Whether the connection string names a database server rather than a file.
    bool isServer() const { return m_server; }
    // A new connection string closes the open database.
    void setConnectionString(const QString &connectionString);

    // How long a statement waits for another program's lock before it fails.
    int busyTimeoutMs() const { return m_busyTimeoutMs; }
    void setBusyTimeoutMs(int ms);

    // Opens the database, or opens it anew when the open one is no longer
    // the one the connection string names.
    Error Open();
    void Close();
    bool Connected() const { return m_engine && m_engine->isOpen(); }
    // Why the open database may only be read; empty when it may be written
    // (as far as the connection knows: the engine may still refuse).
    QString readOnlyReason() const;

    // The engine that reads and writes the database, once Open() has made it.
    Engine *engine() const { return m_engine.get(); }
    // Conditions in the engine's statement language (see Engine).
    QString shownEquals(const QString &table, const QString &column, const QString &parameter);
    QString shownLike(const QString &table, const QString &column, const QString &parameter);

    // The watcher of work that may run long (lookups, saves): none by default.
    void setSlowWorkWatcher(SlowWorkWatcher *watcher) { m_watcher = watcher; }

    // One piece of work the watcher hears about, from here to the end of
    // the scope.
    class Work
    {
    public:
        explicit Work(TADOConnection *connection);
        ~Work();
        Work(const Work &) = delete;
        Work &operator=(const Work &) = delete;

    private:
        TADOConnection *m_connection;
    };

private:
    bool keepGoing() override;
    Engine *engineFor(Error *error);

    QString m_connectionString;
    // What the connection string says.
    QString m_source;
    bool m_readOnly = false;
    Error m_settingsError;
    bool m_server = false; // a PostgreSQL server rather than a file
    int m_busyTimeoutMs = 1500;
    std::unique_ptr<Engine> m_engine;
    SlowWorkWatcher *m_watcher = nullptr;
    int m_works = 0; // Work scopes open
    QElapsedTimer m_workTimer;
    qint64 m_lastAsked = -1; // when the watcher was last asked, -1: not yet
};
