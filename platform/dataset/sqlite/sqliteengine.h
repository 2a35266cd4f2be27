#pragma once

#include "desklock.h"
#include "engine.h"
#include "fileidentity.h"

#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;
struct SqliteRead;

// The engine for a SQLite database file (see TADOConnection for what it
// guarantees when the file is moved, replaced or rewritten while open).
// Statements are prepared once and kept while the file and its schema stay
// the same: the window's lookups differ only in their bound value.
class SqliteEngine : public Engine
{
public:
    explicit SqliteEngine(WorkMonitor *monitor);
    ~SqliteEngine() override;

    Error open(const QString &source, bool readOnly) override;
    void close() override;
    bool isOpen() const override { return m_db != nullptr; }
    int openSerial() const override { return m_openSerial; }
    QString readOnlyReason() const override
    {
        return m_readOnlyReason.isEmpty() ? m_shareReason : m_readOnlyReason;
    }
    void setBusyTimeoutMs(int ms) override;

    Error read(const QString &sql, const QList<Parameter> &parameters, MemoryCeiling &ceiling,
               ReadResult *result) override;
    Error execute(const QString &sql) override;

    QString shownEquals(const QString &table, const QString &column,
                        const QString &parameter) override;
    QString shownLike(const QString &table, const QString &column,
                      const QString &parameter) override;

    // What the row writer needs of the open file.
    sqlite3 *handle() const { return m_db; }
    // Whether a write may go to the open file: it is still the file at its
    // path, unchanged behind the engine's back since the engine last read
    // it, and its journal, log and shared-memory files are regular files.
    // With `placeOnly`, only that the path still leads to it. On a file
    // system that other machines share, also that this desk still holds the
    // turn to write.
    Error checkFile(bool placeOnly = false);
    // After a read or a write of ours: the file as the engine now knows it,
    // against which later changes are told apart.
    void noteFileSeen();
    // After a write: moves what the write-ahead log holds into the file and
    // empties the log, waiting a while for readers that are in the way, and
    // trying again before later work if they stay. A file put at the path
    // later must find no pages of this one in a log beside it.
    void emptyLog();

private:
    enum class Fate {
        Same,      // the file at the path, as the engine last saw it
        Relinked,  // the path leads to another file; the open one is still in its place
        Moved,     // the open file is no longer at its place: renamed, deleted, replaced
        Rewritten, // the same file, written behind the engine's back
    };
    Error readOnce(const QString &sql, const QList<Parameter> &parameters, MemoryCeiling &ceiling,
                   ReadResult *result);
    Fate fate() const;
    void claimShare(const QString &path, bool readOnly);
    bool takeTurnToWrite();
    void applyReadOnly();
    bool fileMoved() const;
    void closeFor(Fate fate);
    Error clearStaleCompanions();
    bool tryEmptyLog(int waitMs);
    void forgetStatements();
    bool holdsTextOnly(const QString &table, const QString &column) const;
    QString condition(const QString &table, const QString &column, const QString &parameter,
                      bool exact);
    static int progress(void *engine);

    WorkMonitor *m_monitor;
    sqlite3 *m_db = nullptr;
    QString m_path; // as the connection names it
    QByteArray m_encodedPath;
    QByteArray
        m_companionBase; // where the engine puts the journal, log and index: the path resolved
    int m_openSerial = 0;
    int m_busyTimeoutMs = 1500;
    QString m_readOnlyReason;
    // On a file system that other machines share: why this desk may not
    // write now, and the lock that gives the desks their turns.
    QString m_shareReason;
    std::unique_ptr<DeskLock> m_deskLock;

    // The file as last seen by the engine through us: its place, its marks,
    // and its log and shared-memory files, which are ours to remove when the
    // file has gone.
    FileIdentity m_seen;
    QByteArray m_seenMarks;
    quint64 m_seenDigest = 0;
    bool m_seenSettled = false; // no write was under way while the digest was taken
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

    // Statements prepared for reading, by their text.
    QHash<QString, std::shared_ptr<SqliteRead>> m_statements;
    // Conditions written for the open file (see shownEquals()).
    QHash<QString, QString> m_conditions;
};
