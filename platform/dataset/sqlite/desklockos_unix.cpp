#include "desklockos.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DeskLockOs {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Flushed where a share's client may hold written bytes back from its server
// while the lock's name is already there for every desk to read. A local
// disk shows every reader the bytes at once.
bool writeAll(int fd, const QByteArray &bytes, bool flush = true)
{
    return ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size()
        && ::ftruncate(fd, bytes.size()) == 0 && (!flush || ::fsync(fd) == 0);
}

// A lock on the whole file, held by the open file rather than the process:
// another handle of the same process is a holder of its own.
bool setLock(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The copies of every user of the machine who may write the database share
// a held lock, and each keeps it fresh: each must be able to write it, and
// nobody else, who could refuse their saves with a lock of their own making.
// The database is the lock's name without its ".lock"; with none there, the
// lock is this user's alone.
bool holdForAll(int fd, const QByteArray &lockPath)
{
    struct stat database = {};
    if (::stat(lockPath.chopped(5).constData(), &database) == 0) {
        // Its group's members too, where this user is one of them.
        if (::fchown(fd, uid_t(-1), database.st_gid) != 0 && errno != EPERM)
            return false;
        if (::fchmod(fd, database.st_mode & 0666) != 0)
            return false;
    }
    return setLock(fd, F_RDLCK);
}

} // namespace

QString userName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::getuid());
}

bool programRuns(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QByteArray bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

Contents read(const QString &path)
{
    Contents contents;
    // Not blocking on a pipe put in the lock's place.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info = {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (error == ENOENT || error == ENOTDIR)
            return contents;
        contents.state = error == EISDIR ? Contents::Folder : Contents::Unreadable;
        contents.why = QString::fromLocal8Bit(std::strerror(error));
        return contents;
    }
    if (S_ISDIR(info.st_mode)) {
        contents.state = Contents::Folder;
    } else if (!S_ISREG(info.st_mode)) {
        contents.state = Contents::Unreadable;
        contents.why = QStringLiteral("not a regular file");
    } else {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        contents.state = got >= 0 ? Contents::File : Contents::Unreadable;
        if (got >= 0)
            contents.bytes = QByteArray(buffer, int(got));
        else
            contents.why = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(fd);
    return contents;
}

qintptr create(const QString &path, const QByteArray &bytes, bool held, bool *exists)
{
    *exists = false;
    const QByteArray target = encoded(path);
    const QByteArray made
        = target + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    int fd = ::open(made.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 && writeAll(fd, bytes, !held) && (!held || holdForAll(fd, target))) {
        const bool linked = ::link(made.constData(), target.constData()) == 0;
        const int error = errno;
        // A held file is on a local disk. On a share, a name removed while
        // the file is open may be kept as a hidden file until it closes.
        if (!held)
            ::close(fd);
        ::unlink(made.constData());
        if (linked && held)
            return fd;
        if (linked)
            return openExisting(path);
        if (held)
            ::close(fd);
        fd = -1;
        if (error == EEXIST) {
            *exists = true;
            return -1;
        }
        if (error != EPERM && error != ENOSYS && error != EOPNOTSUPP)
            return -1;
    } else if (fd >= 0) {
        ::close(fd);
        ::unlink(made.constData());
        return -1;
    }
    // No links here: made in place, where a reader may meet it half written.
    fd = ::open(target.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *exists = errno == EEXIST;
        return -1;
    }
    if (!writeAll(fd, bytes, !held) || (held && !holdForAll(fd, target))) {
        ::close(fd);
        ::unlink(target.constData());
        return -1;
    }
    return fd;
}

bool overwrite(qintptr handle, const QByteArray &bytes)
{
    return handle >= 0 && writeAll(int(handle), bytes);
}

qintptr openExisting(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat info = {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void close(qintptr handle)
{
    if (handle >= 0)
        ::close(int(handle));
}

bool isAt(qintptr handle, const QString &path)
{
    struct stat open = {};
    struct stat there = {};
    return handle >= 0 && ::fstat(int(handle), &open) == 0
        && ::stat(encoded(path).constData(), &there) == 0 && open.st_dev == there.st_dev
        && open.st_ino == there.st_ino;
}

bool rename(const QString &from, const QString &to)
{
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

bool remove(const QString &path)
{
    return ::unlink(encoded(path).constData()) == 0;
}

bool holdShared(qintptr handle)
{
    return handle >= 0 && setLock(int(handle), F_RDLCK);
}

bool holdAlone(qintptr handle)
{
    return handle >= 0 && setLock(int(handle), F_WRLCK);
}

bool anyoneHolds(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace DeskLockOs
