#pragma once

// The database file that the SQLite engine has open, and the watch over it.

#include "desklock.h"
#include "error.h"
#include "fileidentity.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <vector>

class CancelCheck;
struct sqlite3;

// The engine's own counts of changes to a file (see engineCounters()).
struct EngineCounters
{
    bool known = true;
    unsigned int dataVersion = 0;
    int totalChanges = 0;

    bool operator==(const EngineCounters &other) const
    {
        return known == other.known && dataVersion == other.dataVersion
            && totalChanges == other.totalChanges;
    }
};

// One open SQLite database file, watched while it is open. The file may be
// moved, replaced, rewritten in place or reached through a link pointed
// elsewhere while it is open: writes check first and are refused, open()
// then opens the file that is at the path now, and no log of the old file is
// ever applied to the new one. A file in write-ahead-log mode that has more
// than one name (hard links) is opened read-only: each name would have a log
// of its own, and writes through one would be lost to the other. On a file
// system that other machines share, one desk writes at a time, under a lock
// file beside the database, and the others only read; a copy on the machine
// that holds the folder, opening the file by its local path, takes its turn
// under the same lock.
class SqliteFile
{
public:
    explicit SqliteFile(CancelCheck *cancel);
    ~SqliteFile();
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    // Opens the file, or opens it anew when the open one is no longer the
    // file at its path, or when the turn to write changed hands.
    Error open(const QString &path, bool readOnly);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // Changes every time a file is opened: rows read under one value are
    // never written back under another.
    int openSerial() const { return m_openSerial; }
    QString readOnlyReason() const
    {
        return m_readOnlyReason.isEmpty() ? m_shareReason : m_readOnlyReason;
    }
    void setBusyTimeoutMs(int ms);

    sqlite3 *handle() const { return m_db; }
    const QString &path() const { return m_path; }
    // Called before the handle closes: what was prepared on it must go first.
    void setBeforeClose(std::function<void()> beforeClose)
    {
        m_beforeClose = std::move(beforeClose);
    }

    // Runs a read of the open file. A desk that reads a file that another
    // machine writes keeps a read only when no commit ran while it did.
    Error read(const std::function<Error()> &readOnce);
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
    Fate fate() const;
    Error openHandle(const QString &path, bool reading, sqlite3 **handle);
    Error openWhileOthersWrite(const QString &path, bool reading, sqlite3 **handle);
    bool othersMayWrite() const;
    Error reopenToReadAgain();
    QByteArray writeMarks() const;
    void closeHandle();
    void claimShare(const QString &path, bool readOnly);
    bool takeTurnToWrite();
    void applyReadOnly();
    bool fileMoved() const;
    void closeFor(Fate fate);
    Error clearStaleCompanions();
    bool tryEmptyLog(int waitMs);
    void takeDigest(const QByteArray &marks);
    bool digestMissed() const;
    static int progress(void *file);

    CancelCheck *m_cancel;
    std::function<void()> m_beforeClose;
    sqlite3 *m_db = nullptr;
    QString m_path; // as the connection names it
    QByteArray m_encodedPath;
    // Where the engine puts the journal, log and index: the path resolved.
    QByteArray m_companionBase;
    std::vector<std::filesystem::path> m_companions; // kept, as they are looked at every lookup
    int m_openSerial = 0;
    int m_busyTimeoutMs = 1500;
    QString m_readOnlyReason;
    // On a file system that other machines share: why this desk may not
    // write now, and the lock that gives the desks their turns.
    QString m_shareReason;
    std::unique_ptr<DeskLock> m_deskLock;
    // A file with a log on a share: opened afresh for each lookup.
    bool m_readAfresh = false;
    // A file opened read-only that another machine may write all the same.
    bool m_othersWrite = false;

    // The file as last seen by the engine through us: its place, its marks,
    // and its log and shared-memory files, which are ours to remove when the
    // file has gone.
    FileIdentity m_seen;
    QByteArray m_seenMarks;
    std::shared_future<FileMarks::Digest> m_seenDigest;
    bool m_seenSettled = false; // no write was under way while the digest was taken
    // The status was found as noted by the look before this lookup's read.
    mutable bool m_stampJustSeen = false;
    bool m_seenThroughLog = false;
    EngineCounters m_seenCounters; // when the marks were read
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
};
