/*
 * Asks POSIX who runs this program and which processes live, and writes a small file directly
 * under a new name or through a temporary one.
 */
#include "desksystem.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace DeskSystem {

QString userName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::getuid());
}

qint64 processId()
{
    return ::getpid();
}

bool programRuns(qint64 pid)
{
    // Signal 0 only checks and delivers nothing; EPERM means the process exists under another
    // user. Zero or less would address process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool writeWhole(const QString &path, const QByteArray &bytes, bool exclusive)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary
        = exclusive ? target : target + ".new." + QByteArray::number(::getpid());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written
        = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (exclusive && !written)
        ::unlink(temporary.constData());
    if (exclusive)
        return written;
    // Renaming within one folder replaces the target in one step, after the fsync; on failure the
    // old content stays.
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace DeskSystem
