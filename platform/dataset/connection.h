#pragma once

#include "error.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

struct sqlite3;

// Hears about work on a file that runs long, so that the user can stop it.
class WorkWatcher
{
public:
    virtual ~WorkWatcher() = default;
    // Asked now and then while a statement runs, with the time since the work
    // began; false stops the statement, which then fails as cancelled.
    virtual bool keepGoing(qint64 elapsedMs) = 0;
    // The work that keepGoing() was asked about is over.
    virtual void finished() = 0;
};

// One open database file. The connection string uses Key=Value pairs separated
// by semicolons; "Data Source" names the file (relative to the current
// directory) and "Mode" chooses shared read-write ("Share Deny None", the
// default) or read-only ("Read"). A missing file is never created.
//
// The file may be moved, replaced or deleted while it is open. Open() then
// opens the file that is at the path now, writes check first (checkFile)
// and are refused, and the old file's log and shared-memory files are not
// left at the path for a file put there later to take up.
class TADOConnection : public QObject
{
    Q_OBJECT
public:
    explicit TADOConnection(QObject *parent = nullptr);
    ~TADOConnection() override;

    QString connectionString() const { return m_connectionString; }
    void setConnectionString(const QString &connectionString);

    // How long a statement waits for another process's lock before it fails.
    int busyTimeoutMs() const { return m_busyTimeoutMs; }
    void setBusyTimeoutMs(int ms);

    // Opens the file, or opens it anew when the open one is no longer the
    // file at its path.
    Error Open();
    void Close();
    bool Connected() const { return m_db != nullptr; }
    // Changes every time a file is opened: what was read under one value
    // must not be written back under another.
    int openSerial() const { return m_openSerial; }

    // Whether a write may go to the open file: it is still the file at its
    // path, and its journal, log and shared-memory files are regular files.
    Error checkFile() const;
    bool fileMoved() const;
    // After a write: moves what the write-ahead log holds into the file and
    // empties the log, unless a reader is in the way. A file put at the path
    // later must find no pages of this one in a log beside it.
    void emptyLog();

    // The watcher of work that may run long (lookups, saves): none by default.
    void setWorkWatcher(WorkWatcher *watcher) { m_watcher = watcher; }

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

    // Runs statements without results (settings, maintenance).
    Error execute(const QString &sql);

    sqlite3 *handle() const { return m_db; }
    QString databasePath() const;

private:
    static int progress(void *connection);

    QString m_connectionString;
    int m_busyTimeoutMs = 1500;
    sqlite3 *m_db = nullptr;
    int m_openSerial = 0;
    WorkWatcher *m_watcher = nullptr;
    int m_works = 0; // Work scopes open
    QElapsedTimer m_workTimer;
    qint64 m_lastAsked = -1; // when the watcher was last asked, -1: not yet
};
