#pragma once

#include "error.h"
#include "fileidentity.h"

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
// The file may be moved, replaced, rewritten in place or reached through a
// link pointed elsewhere while it is open. Writes check first (checkFile) and
// are refused; Open() then opens the file that is at the path now; and no log
// of the old file is ever applied to the new one. A file in write-ahead-log
// mode that has more than one name (hard links) is opened read-only: each
// name would have a log of its own, and writes through one would be lost to
// the other.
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
    // Why the open file may only be read; empty when it may be written (as
    // far as the connection knows: the engine may still refuse).
    QString readOnlyReason() const { return m_readOnlyReason; }

    // Whether a write may go to the open file: it is still the file at its
    // path, unchanged behind the engine's back since the engine last read
    // it, and its journal, log and shared-memory files are regular files.
    // With `placeOnly`, only that the path still leads to it.
    Error checkFile(bool placeOnly = false) const;
    bool fileMoved() const;
    // After a read or a write of ours: the file as the engine now knows it,
    // against which later changes are told apart.
    void noteFileSeen();
    // After a write: moves what the write-ahead log holds into the file and
    // empties the log, waiting a while for readers that are in the way, and
    // trying again before later work if they stay. A file put at the path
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

    // Runs statements without results (settings, maintenance) on the open
    // file, opening one if none is.
    Error execute(const QString &sql);

    sqlite3 *handle() const { return m_db; }
    QString databasePath() const;

private:
    enum class Fate {
        Same,      // the file at the path, as the engine last saw it
        Relinked,  // the path leads to another file; the open one is still in its place
        Moved,     // the open file is no longer at its place: renamed, deleted, replaced
        Rewritten, // the same file, written behind the engine's back
    };
    Fate fate() const;
    void closeFor(Fate fate);
    Error clearStaleCompanions();
    bool tryEmptyLog(int waitMs);
    static int progress(void *connection);

    QString m_connectionString;
    int m_busyTimeoutMs = 1500;
    sqlite3 *m_db = nullptr;
    int m_openSerial = 0;
    QString m_path; // as the connection string names it
    QString m_readOnlyReason;
    // The file as last seen by the engine through us: its place, its marks,
    // and its log and shared-memory files, which are ours to remove when the
    // file has gone.
    FileIdentity m_seen;
    QByteArray m_seenMarks;
    bool m_seenThroughLog = false;
    FileIdentity m_seenLog;
    FileIdentity m_seenIndex;
    bool m_logPending = false;
    // The log and shared-memory files of a file rewritten in place while
    // another program still had it open: stale, but not ours to remove.
    struct StaleCompanions
    {
        QString path;
        FileIdentity file, log, index;
    } m_stale;
    WorkWatcher *m_watcher = nullptr;
    int m_works = 0; // Work scopes open
    QElapsedTimer m_workTimer;
    qint64 m_lastAsked = -1; // when the watcher was last asked, -1: not yet
};
