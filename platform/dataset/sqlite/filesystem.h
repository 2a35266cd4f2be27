#pragma once

// The file system a database file is on, and whether other machines share it.

#include <QString>

// The kind of file system a file lives on. On a network drive, or a file
// system in user space such as sshfs, the locks that a database engine takes
// to share a file between programs may not reach the programs on other
// machines, nor may its write-ahead log's index, which lives in each
// machine's own shared memory.
struct FileSystem
{
    // The file system of the file (where a link leads) and of its folder,
    // where the engine keeps its journal; the shared one of the two if they
    // differ. A path that cannot be examined counts as local.
    static FileSystem of(const QString &path);
    // By the type number that statfs() gives, and the type the mount table
    // names (for a file system in user space, "fuse.sshfs" and the like).
    static FileSystem ofType(quint64 type, const QString &mountType = QString());

    QString name; // as the mount table names it, or as the kernel numbers it
    bool shared = false;

private:
    // The file system of one path, as the platform tells it
    // (filesystem_unix.cpp, filesystem_win.cpp).
    static FileSystem ofPath(const QString &path);
};
