#include "desksystem.h"

#include <QDir>

#include <iterator>
#include <string>

#include <windows.h>

namespace DeskSystem {

namespace {

std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Made with CREATE_NEW, which fails when the name exists: on a network share
// too, the server decides. Others may read it meanwhile, and rename or
// remove it, as the lock's takeover does.
bool writeNew(const std::wstring &path, const QByteArray &bytes)
{
    const HANDLE file
        = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr)
        && written == DWORD(bytes.size()) && FlushFileBuffers(file);
    CloseHandle(file);
    if (!whole)
        DeleteFileW(path.c_str());
    return whole;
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

qint64 processId()
{
    return qint64(GetCurrentProcessId());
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

bool writeWhole(const QString &path, const QByteArray &bytes, bool exclusive)
{
    const std::wstring target = nativePath(path);
    if (exclusive)
        return writeNew(target, bytes);
    const std::wstring temporary
        = nativePath(path + QStringLiteral(".new.") + QString::number(processId()));
    if (!writeNew(temporary, bytes))
        return false;
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace DeskSystem
