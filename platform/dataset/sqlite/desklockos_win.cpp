#include "desklockos.h"

#include <QDateTime>
#include <QDir>

#include <iterator>
#include <string>

#include <windows.h>

namespace DeskLockOs {

namespace {

std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

HANDLE handleOf(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

qintptr fromHandle(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<qintptr>(handle);
}

// Open to everyone for reading, writing, renaming and removing, as a file of
// Unix is: the desks read a lock while it is held, and take it over by
// renaming it.
HANDLE openFile(const QString &path, DWORD access, DWORD disposition)
{
    return CreateFileW(nativePath(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool isDirectory(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileInformationByHandle(file, &info)
        && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Flushed where a share's client may hold written bytes back from its server
// while the lock's name is already there for every desk to read.
bool writeAll(HANDLE file, const QByteArray &bytes, bool flush = true)
{
    LARGE_INTEGER start = {};
    DWORD written = 0;
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN)
        && WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr)
        && written == DWORD(bytes.size()) && SetEndOfFile(file)
        && (!flush || FlushFileBuffers(file));
}

// Windows' byte-range locks keep others from the bytes they cover, even from
// reading them, and a shared one keeps its own holder from writing them: the
// programs' holds are taken on one byte far beyond anything a lock file holds.
OVERLAPPED holdRange()
{
    OVERLAPPED range = {};
    range.Offset = 0;
    range.OffsetHigh = 0x7fffffff;
    return range;
}

bool lockRange(HANDLE file, bool alone)
{
    OVERLAPPED range = holdRange();
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (alone ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(file, flags, 0, 1, 0, &range);
}

bool unlockRange(HANDLE file)
{
    OVERLAPPED range = holdRange();
    return UnlockFileEx(file, 0, 1, 0, &range);
}

bool missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

QString userName()
{
    wchar_t name[257];
    DWORD size = DWORD(std::size(name));
    if (!GetUserNameW(name, &size) || size == 0)
        return QString::fromLocal8Bit(qgetenv("USERNAME"));
    return QString::fromWCharArray(name, int(size) - 1);
}

// A process that cannot be opened for want of rights still runs; one whose
// number is unknown does not.
bool programRuns(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    const HANDLE process
        = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// The minute the machine started, by its clock. A clock set meanwhile makes
// it another start, so that the lock's silence decides rather than a process
// number, as for another machine.
QByteArray bootId()
{
    static const QByteArray id = [] {
        const qint64 startedMs = QDateTime::currentMSecsSinceEpoch() - qint64(GetTickCount64());
        return QByteArray::number((startedMs + 30000) / 60000);
    }();
    return id;
}

Contents read(const QString &path)
{
    Contents contents;
    const HANDLE file = openFile(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (missing(error))
            return contents;
        contents.state = Contents::Unreadable;
        contents.why = qt_error_string(int(error));
        return contents;
    }
    if (isDirectory(file)) {
        contents.state = Contents::Folder;
    } else if (GetFileType(file) != FILE_TYPE_DISK) {
        contents.state = Contents::Unreadable;
        contents.why = QStringLiteral("not a regular file");
    } else {
        char buffer[4096];
        DWORD got = 0;
        if (ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            contents.state = Contents::File;
            contents.bytes = QByteArray(buffer, int(got));
        } else {
            contents.state = Contents::Unreadable;
            contents.why = qt_error_string(int(GetLastError()));
        }
    }
    CloseHandle(file);
    return contents;
}

// Made in place with CREATE_NEW, which the server decides on a share too: a
// reader may meet it before its bytes, and takes it for a lock being made.
// A name with two links could not lose its second one while the file is
// open, so the way through a second name that Unix takes is not taken here.
qintptr create(const QString &path, const QByteArray &bytes, bool held, bool *exists)
{
    *exists = false;
    const HANDLE file = openFile(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return -1;
    }
    if (!writeAll(file, bytes, !held) || (held && !lockRange(file, false))) {
        CloseHandle(file);
        DeleteFileW(nativePath(path).c_str());
        return -1;
    }
    return fromHandle(file);
}

bool overwrite(qintptr handle, const QByteArray &bytes)
{
    return handle != -1 && writeAll(handleOf(handle), bytes);
}

qintptr openExisting(const QString &path)
{
    const HANDLE file = openFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE
        && (isDirectory(file) || GetFileType(file) != FILE_TYPE_DISK)) {
        CloseHandle(file);
        return -1;
    }
    return fromHandle(file);
}

void close(qintptr handle)
{
    if (handle != -1)
        CloseHandle(handleOf(handle));
}

bool isAt(qintptr handle, const QString &path)
{
    if (handle == -1)
        return false;
    BY_HANDLE_FILE_INFORMATION open = {};
    if (!GetFileInformationByHandle(handleOf(handle), &open))
        return false;
    const HANDLE there = openFile(path, 0, OPEN_EXISTING);
    if (there == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool same = GetFileInformationByHandle(there, &info)
        && info.dwVolumeSerialNumber == open.dwVolumeSerialNumber
        && info.nFileIndexHigh == open.nFileIndexHigh && info.nFileIndexLow == open.nFileIndexLow;
    CloseHandle(there);
    return same;
}

bool rename(const QString &from, const QString &to)
{
    return MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool remove(const QString &path)
{
    return DeleteFileW(nativePath(path).c_str());
}

bool holdShared(qintptr handle)
{
    return handle != -1 && lockRange(handleOf(handle), false);
}

// Windows cannot turn a shared hold into the only one: it lets go and asks
// for the only one, and takes its shared hold back when another has one.
bool holdAlone(qintptr handle)
{
    if (handle == -1)
        return false;
    const HANDLE file = handleOf(handle);
    unlockRange(file);
    if (lockRange(file, true))
        return true;
    lockRange(file, false);
    return false;
}

bool anyoneHolds(const QString &path)
{
    const HANDLE file = openFile(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool free = lockRange(file, true);
    if (free)
        unlockRange(file);
    CloseHandle(file);
    return !free;
}

} // namespace DeskLockOs
