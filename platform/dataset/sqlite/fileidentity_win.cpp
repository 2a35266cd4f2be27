#include "fileidentity.h"

#include <QDir>
#include <QFile>

#include <iterator>
#include <string>

#include <windows.h>

namespace {

// In 100 ns steps, as Windows counts time.
qint64 nanoseconds(qint64 ticks)
{
    return ticks * 100;
}

qint64 ticks(const FILETIME &time)
{
    return qint64((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

std::wstring nativePath(const QByteArray &path)
{
    return QDir::toNativeSeparators(QFile::decodeName(path)).toStdWString();
}

// The path that the handle leads to; Windows' own prefix "\\?\" dropped.
QString finalPath(HANDLE file)
{
    wchar_t path[MAX_PATH * 4];
    const DWORD size
        = GetFinalPathNameByHandleW(file, path, DWORD(std::size(path)), FILE_NAME_NORMALIZED);
    if (size == 0 || size >= std::size(path))
        return {};
    QString resolved = QString::fromWCharArray(path, int(size));
    if (resolved.startsWith(QLatin1String("\\\\?\\UNC\\")))
        resolved = QLatin1String("\\\\") + resolved.mid(8);
    else if (resolved.startsWith(QLatin1String("\\\\?\\")))
        resolved = resolved.mid(4);
    return QDir::fromNativeSeparators(resolved);
}

} // namespace

// The volume's serial number and the file's index stand for the device and
// the inode. The handle is at hand, so the resolved path costs nothing more
// and is always given.
FileIdentity FileIdentity::at(const QByteArray &path)
{
    FileIdentity identity;
    const HANDLE file = CreateFileW(nativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info = {};
    FILE_BASIC_INFO times = {};
    if (GetFileInformationByHandle(file, &info)
        && GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)) {
        identity.device = info.dwVolumeSerialNumber;
        identity.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        identity.links = info.nNumberOfLinks;
        identity.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        identity.modified = nanoseconds(ticks(info.ftLastWriteTime));
        identity.changed = nanoseconds(times.ChangeTime.QuadPart);
        identity.resolved = finalPath(file);
    }
    CloseHandle(file);
    return identity;
}

namespace FileMarks {

// Windows lists no locks, but it refuses a handle that shares nothing while
// any other is open on the file. This program holds none of its own on the
// file where it asks: its connection has just let go, or has yet to open.
bool heldByAnotherProcess(const FileIdentity &file)
{
    if (file.resolved.isEmpty())
        return true; // cannot tell: assume the worst
    const std::wstring path = QDir::toNativeSeparators(file.resolved).toStdWString();
    const HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (alone == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    CloseHandle(alone);
    return false;
}

} // namespace FileMarks
