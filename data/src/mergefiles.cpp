/*
 * Builds the paths of the merge's files by adding suffixes to the user's path, so that they share
 * its folder and a rename is enough to put a finished file in place. Contents go to a partial name
 * first: through writeAll and System::sync for plain bytes, through SQLite's backup calls for the
 * user's database. copyDefault stops before the rename, because its caller reads the copy first
 * and makes it the base only at the end. Backup numbers are read from the folder on each call; no
 * counter is stored.
 */
#include "mergefiles.h"

#include "mergefailure.h"
#include "mergesystem.h"
#include "mergetable.h"
#include "mergeterms.h"
#include "replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace CodeDb {

QString basePath(const QString &userPath)
{
    return userPath + QStringLiteral(".base");
}

QString backupPath(const QString &userPath, int edition)
{
    return userPath + QStringLiteral(".%1.bak").arg(edition);
}

QString reportPath(const QString &userPath)
{
    return userPath + QStringLiteral(".merge.txt");
}

namespace Merging {

namespace {

// Everything, written in as many steps as the system takes; errno, 0 when all
// went well (a write that takes nothing is a full disk).
int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = System::writeSome(fd, data, size);
        // errno is read at once, before another call can change it. Zero bytes taken sets no
        // errno, so ENOSPC stands in for it; looping on zero would never end.
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        data += written;
        size -= written;
    }
    return 0;
}

// A write that failed, by its cause: a full disk (or a file past its size
// limit) says so and what to do.
Error writeFailure(const QString &what, const QString &path, int error)
{
    const QString cause = QString::fromLocal8Bit(std::strerror(error));
    if (System::diskFull(error))
        return failure(what, path,
                       QStringLiteral("磁盘已满或文件不能再增大 (%1)。请腾出磁盘空间，"
                                      "下次启动时会再合并")
                           .arg(cause),
                       Error::DiskFull);
    return failure(what, path, cause);
}

// The backup numbers of an edition in the folder: 1 for backupPath() itself.
QList<int> backupNumbers(const QString &userPath, int edition)
{
    const QFileInfo first(backupPath(userPath, edition));
    const QString name = first.fileName();
    QList<int> numbers;
    // QDir::System makes Qt list symbolic links whose target is gone as well, so that their
    // numbers count as taken.
    const QStringList names = first.dir().entryList({name + QLatin1Char('*')},
                                                    QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString &entry : names) {
        bool isNumber = false;
        // For x.db.3.bak, the entry x.db.3.bak.4 gives 4, while x.db.3.bak.pending gives no number
        // and is passed over. Suffixes below 2 are ignored, as 1 belongs to the name without a
        // suffix.
        const int number = entry.mid(name.size() + 1).toInt(&isNumber);
        if (entry == name)
            numbers << 1;
        else if (entry.at(name.size()) == QLatin1Char('.') && isNumber && number >= 2)
            numbers << number;
    }
    return numbers;
}

QString numberedBackupPath(const QString &userPath, int edition, int number)
{
    const QString first = backupPath(userPath, edition);
    return number == 1 ? first : first + QStringLiteral(".%1").arg(number);
}

} // namespace

QString partialTemplate(const QString &userPath)
{
    return userPath + QStringLiteral(".XXXXXX.partial");
}

// Call it only with the folder's lock held, as mergeNewEdition does: the pattern would also match
// the partial files of a merge still running. Its six question marks stand for the six X of
// partialTemplate().
void removeLeftovers(const QString &userPath)
{
    const QFileInfo user(userPath);
    QDir folder = user.dir();
    const QStringList names
        = folder.entryList({user.fileName() + QStringLiteral(".??????.partial")},
                           QDir::Files | QDir::Hidden | QDir::System);
    // Made writable first: Windows removes no read-only file, as a copy of
    // the default is.
    for (const QString &name : names) {
        QFile::setPermissions(folder.filePath(name),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        folder.remove(name);
    }
}

QString newBackupPath(const QString &userPath, int edition)
{
    const QList<int> numbers = backupNumbers(userPath, edition);
    // One past the highest, not the first gap: with .bak and .bak.3 there, the next is .bak.4, so
    // that the highest number stays the newest backup. An empty folder gives 0 + 1, the plain
    // name.
    const int highest = numbers.isEmpty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
    return numberedBackupPath(userPath, edition, highest + 1);
}

QString pendingBackupPath(const QString &userPath, int edition)
{
    // The suffix is no number, so backupNumbers() skips this file and it is not taken for a
    // finished backup before its rename.
    return backupPath(userPath, edition) + QStringLiteral(".pending");
}

QString newestBackupPath(const QString &userPath, int edition)
{
    const QList<int> numbers = backupNumbers(userPath, edition);
    // The empty path tells mergeIntoUserFile that there is no earlier merge to replan from, and it
    // then makes a backup and a plan from the file as it stands.
    if (numbers.isEmpty())
        return QString();
    return numberedBackupPath(userPath, edition, *std::max_element(numbers.begin(), numbers.end()));
}

Error writeNewFile(const QString &what, const QString &path, const QString &userPath,
                   const QByteArray &bytes)
{
    UniqueFile file(partialTemplate(userPath));
    if (!file.open())
        return failure(what, path, file.errorString());
    QFile out(file.fileName());
    if (!out.open(QIODevice::WriteOnly))
        return failure(what, path, out.errorString());
    if (const int error = writeAll(out.handle(), bytes.constData(), bytes.size()))
        return writeFailure(what, path, error);
    // Synced before the rename, or a power cut could leave the final name on a file whose contents
    // never reached the disk.
    if (const int error = System::sync(out.handle()))
        return writeFailure(what, path, error);
    out.close();
    if (Error error = renameOver(file.fileName(), path))
        return error;
    // Switched off only once the rename has succeeded; the error returns above leave auto-removal
    // on for the partial file.
    file.setAutoRemove(false);
    return {};
}

Error renameOver(const QString &from, const QString &to)
{
    // replaceFile answers with the reason it failed; an empty string is success.
    const QString reason = replaceFile(from, to);
    if (!reason.isEmpty())
        return failure(QStringLiteral("文件"), to, QStringLiteral("不能改名到位：%1").arg(reason));
    return {};
}

Error copyDefault(const QString &defaultPath, UniqueFile *copy)
{
    const QString what = QStringLiteral("默认数据库");
    QFile in(defaultPath);
    if (!in.open(QIODevice::ReadOnly))
        return failure(what, defaultPath, in.errorString());
    if (!copy->open())
        return failure(QStringLiteral("文件"), copy->fileTemplate(), copy->errorString());
    QFile out(copy->fileName());
    if (!out.open(QIODevice::WriteOnly))
        return failure(QStringLiteral("文件"), copy->fileName(), out.errorString());
    // Written past QFile's buffer, whose failures lose errno: the cause is named.
    const QString copying = QStringLiteral(" 复制到 %1 时").arg(QFileInfo(copy->fileName()).path());
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    // Copies in pieces of up to 65536 bytes: a file of 150000 can go as 65536, 65536 and 18928,
    // and the read of 0 after them ends the loop. A negative count is a read error, not the end.
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0)
            return failure(what, defaultPath, in.errorString());
        if (read == 0)
            break;
        if (const int error = writeAll(out.handle(), buffer.constData(), read))
            return writeFailure(what, defaultPath + copying, error);
    }
    if (const int error = System::sync(out.handle()))
        return writeFailure(what, defaultPath + copying, error);
    out.close();
    // Done last, since the copy has to be opened for writing above; removeLeftovers() gives the
    // write permission back before it deletes such a file.
    QFile::setPermissions(copy->fileName(),
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return {};
}

Error backUp(const QString &userPath, const QString &backup)
{
    const QString what = QStringLiteral("备份");
    // Declared before the two connections, so it is destroyed after them on an early return.
    UniqueFile temp(partialTemplate(userPath));
    if (!temp.open())
        return failure(what, backup, temp.errorString());
    Sqlite::Database source, target;
    // The merge's own connection holds an immediate transaction, which still lets this one read.
    // Call it before the plan is applied, as the backup must hold the rows the merge started from.
    if (Error error = openDatabase(QStringLiteral("你的数据库"), userPath,
                                   Sqlite::Database::ReadWrite, 0, &source))
        return error;
    if (Error error = openDatabase(what, temp.fileName(), Sqlite::Database::ReadWrite, 0, &target))
        return error;
    // The target is a throwaway file until its rename, so a rollback journal would protect
    // nothing.
    if (const int code = Sqlite::exec(target.get(), QStringLiteral("PRAGMA journal_mode=OFF")))
        return failure(what, backup, target.get(), code);
    sqlite3_backup *copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!copy)
        return failure(what, backup, target.get(), sqlite3_errcode(target.get()));
    // -1 copies all pages in one step. finish has to run whatever the step returned, as it frees
    // the backup object, so both codes are kept and checked afterwards; a complete step gives
    // SQLITE_DONE, not SQLITE_OK.
    const int stepped = sqlite3_backup_step(copy, -1);
    const int finished = sqlite3_backup_finish(copy);
    if (stepped != SQLITE_DONE)
        return failure(what, backup, target.get(), stepped);
    if (finished != SQLITE_OK)
        return failure(what, backup, target.get(), finished);
    // Closed before the rename, so that SQLite no longer holds the file when it gets its final
    // name.
    if (target.close())
        return failure(what, backup, QStringLiteral("不能关闭文件"));
    if (Error error = renameOver(temp.fileName(), backup))
        return error;
    temp.setAutoRemove(false);
    return {};
}

} // namespace Merging

} // namespace CodeDb
