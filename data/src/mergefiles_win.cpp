#include "mergefailure.h"
#include "mergefiles.h"
#include "mergesystem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <cerrno>
#include <climits>
#include <string>

#include <io.h>
#include <windows.h>

namespace CodeDb::Merging {

namespace System {

qint64 writeSome(int fd, const char *data, qint64 size)
{
    return ::_write(fd, data, unsigned(qMin<qint64>(size, INT_MAX)));
}

int sync(int fd)
{
    return ::_commit(fd) == 0 ? 0 : errno;
}

bool diskFull(int error)
{
    return error == ENOSPC || error == EFBIG;
}

} // namespace System

namespace {

QString lockName(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".quorvale-merge.lock"));
}

} // namespace

FolderLock::~FolderLock()
{
    if (m_handle != -1)
        CloseHandle(HANDLE(m_handle));
}

// A file that shares nothing: a second launcher cannot open it until the
// first one's handle closes, which Windows does when that process ends
// however it ends; and closed, the file goes.
Error FolderLock::lock(const QString &folder, int timeoutMs)
{
    const std::wstring path = QDir::toNativeSeparators(lockName(folder)).toStdWString();
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const HANDLE file
            = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_handle = qintptr(file);
            return {};
        }
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
            return failure(QStringLiteral("文件夹"), folder, qt_error_string(int(error)));
        if (deadline.hasExpired())
            return failure(QStringLiteral("文件夹"), folder,
                           QStringLiteral("另一个启动器正在合并这里的数据库，等待后仍未结束"));
        QThread::msleep(50);
    }
}

} // namespace CodeDb::Merging
