#pragma once

// Which file a path leads to, and the marks that writes through an engine leave.

#include <QByteArray>
#include <QString>

struct sqlite3;

// A database file as the file system and the file's own bytes show it, past
// the engine's cache: which file a path leads to, when it was last written,
// and the marks that every write made through an engine leaves (the header's
// change counter, and with a write-ahead log the log index's header and how
// far the log has been copied back). A file whose bytes changed while those
// marks did not was written behind the engine's back: by a copy over it, a
// restored backup, another tool.
struct FileIdentity
{
    // The file at the path now, following links; `resolved` only on request,
    // as it costs a lookup per folder of the path (on Windows, always given).
    static FileIdentity at(const QString &path, bool resolve = false);
    // The same for a path already in the file system's encoding.
    static FileIdentity at(const QByteArray &path);

    bool exists() const { return inode != 0; }
    bool sameFile(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode;
    }
    // Whether the file's size or times changed: it was written, or replaced.
    bool sameStamp(const FileIdentity &other) const
    {
        return sameFile(other) && size == other.size && modified == other.modified
            && changed == other.changed;
    }

    QString resolved; // the path with every link resolved
    quint64 device = 0;
    quint64 inode = 0;
    quint64 links = 0;
    qint64 size = 0;
    qint64 modified = 0; // ns
    qint64 changed = 0;  // ns, of the inode: no copy can set it back
};

namespace FileMarks {

// Whether the connection reaches its main file through a write-ahead log.
bool usesLog(sqlite3 *db);

// The marks of the connection's main file, read through the engine's own file
// handles: a descriptor of ours on the file, once closed, would drop every
// lock the process holds on it, the engine's too. Every write through an
// engine moves them before it changes a byte of the file: a commit writes the
// header's page first, and a copy back from the log notes how far it will go
// before it starts.
QByteArray read(sqlite3 *db, bool log);

// Whether no copy back from the log is under way (or was left half done).
bool settled(const QByteArray &marks, bool log);

// A digest of every byte of the connection's main file, read the same way:
// it tells a file whose times, mode or owner changed from one whose bytes did.
quint64 digest(sqlite3 *db);

// A digest taken through a connection of its own, so that it may be taken
// while the caller's connection reads the rows (see SqliteFile::noteFileSeen).
struct Digest
{
    bool taken = false; // under a read lock, of the file `file`
    FileIdentity file;
    QByteArray marks; // as they were all the while
    quint64 value = 0;
};
Digest digestApart(const QByteArray &path, int busyTimeoutMs);

// Whether a process other than this one holds a lock on the file: another
// program has it open.
bool heldByAnotherProcess(const FileIdentity &file);

} // namespace FileMarks
