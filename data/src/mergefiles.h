#pragma once

#include "error.h"

#include "replacefile.h"

#include <QString>

// The merge's files beside the user's: the folder's lock, files written under a
// temporary name and renamed into place when whole, the copy of the new default and
// the backup of the user's file.
namespace CodeDb::Merging {

// The data folder's lock, held for a whole merge so that two launchers started
// at once merge once. A lock of the kernel's, so that it goes with its holder
// however that ends, SIGKILL included, and no stale lock file is left to guess
// about: flock on the folder (mergefiles_unix.cpp), on Windows a file in it
// that shares nothing and goes when closed (mergefiles_win.cpp).
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    Error lock(const QString &folder, int timeoutMs);

private:
    qintptr m_handle = -1; // a descriptor, or a Windows HANDLE
};

// Files written beside the user's file are made under a name of this form and
// renamed into place when complete; the next merge clears away those of a merge
// that was killed.
QString partialTemplate(const QString &userPath);
void removeLeftovers(const QString &userPath);

Error renameOver(const QString &from, const QString &to);

// Writes `bytes` as a new file at `path`, made beside the user's file under a
// temporary name and renamed into place when whole: whatever is at `path`, a
// symbolic link included, is replaced, and never written through.
Error writeNewFile(const QString &what, const QString &path, const QString &userPath,
                   const QByteArray &bytes);

// Backups from an edition are never replaced: the first is backupPath(), the
// next ones have .2, .3 ... after it, each one past the highest there (a
// symbolic link at a name counts). The newest is the highest; empty when
// there is none.
QString newBackupPath(const QString &userPath, int edition);
QString newestBackupPath(const QString &userPath, int edition);
// Where the backup waits from its making until the merge is committed.
QString pendingBackupPath(const QString &userPath, int edition);

// Copies the new default beside the user's file, read-only: the copy is what is
// merged and, afterwards, the base; the installed file may be replaced meanwhile.
Error copyDefault(const QString &defaultPath, UniqueFile *copy);

// A copy of the user's file as it stands, made by the engine from a connection
// of its own while the merge's transaction keeps every writer out, and renamed
// into place only when whole.
Error backUp(const QString &userPath, const QString &backup);

} // namespace CodeDb::Merging
