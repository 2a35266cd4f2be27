/*
 * Supplies the Unix calls behind the merge's file writing, and the folder lock: an flock on the
 * folder's own descriptor, kept in m_handle until the destructor closes it.
 */
#include "mergefailure.h"
#include "mergefiles.h"
#include "mergesystem.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace CodeDb::Merging {

namespace System {

qint64 writeSome(int fd, const char *data, qint64 size)
{
    for (;;) {
        const ssize_t written = ::write(fd, data, size_t(size));
        // A signal that interrupts the write before any byte is taken is no failure: it is tried
        // again, so writeAll never sees EINTR.
        if (written >= 0 || errno != EINTR)
            return written;
    }
}

int sync(int fd)
{
    return ::fsync(fd) == 0 ? 0 : errno;
}

bool diskFull(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

} // namespace System

FolderLock::~FolderLock()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

Error FolderLock::lock(const QString &folder, int timeoutMs)
{
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure(QStringLiteral("文件夹"), folder,
                       QString::fromLocal8Bit(std::strerror(errno)));
    // Stored before the lock is won, so that the destructor closes the descriptor after a timeout
    // too.
    m_handle = fd;
    const QDeadlineTimer deadline(timeoutMs);
    // flock has no timeout of its own, hence the non-blocking attempts 50 ms apart. The deadline
    // is checked after an attempt, so a timeout of 0 still tries once.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return failure(QStringLiteral("文件夹"), folder,
                           QString::fromLocal8Bit(std::strerror(errno)));
        if (deadline.hasExpired())
            return failure(QStringLiteral("文件夹"), folder,
                           QStringLiteral("另一个启动器正在合并这里的数据库，等待后仍未结束"));
        QThread::msleep(50);
    }
    return {};
}

} // namespace CodeDb::Merging
