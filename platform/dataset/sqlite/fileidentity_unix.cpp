#include "fileidentity.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FileIdentity FileIdentity::at(const QByteArray &path)
{
    FileIdentity file;
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return file;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.links = info.st_nlink;
    file.size = info.st_size;
    file.modified = nanoseconds(info.st_mtim);
    file.changed = nanoseconds(info.st_ctim);
    return file;
}

namespace FileMarks {

// Locks as the kernel lists them, "1: POSIX ADVISORY READ 8903 fe:00:10952803 0 EOF",
// matched by the inode alone: the device number the kernel shows there is not
// always the one stat() gives, and a lock on another file of that number only
// makes the answer more careful.
bool heldByAnotherProcess(const FileIdentity &file)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return true; // cannot tell: assume the worst
    const QByteArray self = QByteArray::number(::getpid());
    const QByteArray inode = ':' + QByteArray::number(file.inode);
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "->" marks a process waiting for the lock, one field further on.
        const int shift = fields.value(1) == "->" ? 1 : 0;
        if (fields.size() > 5 + shift && fields[5 + shift].endsWith(inode)
            && fields[4 + shift] != self)
            return true;
    }
    return false;
}

} // namespace FileMarks
