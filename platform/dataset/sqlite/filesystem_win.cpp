#include "filesystem.h"

#include <QDir>

#include <iterator>
#include <string>

#include <windows.h>

namespace {

// \\server\share\...; not \\?\C:\ nor \\.\device.
bool isUncPath(const QString &native)
{
    return native.startsWith(QLatin1String("\\\\")) && !native.startsWith(QLatin1String("\\\\?\\"))
        && !native.startsWith(QLatin1String("\\\\.\\"));
}

} // namespace

// A path on another machine's share, or on a drive that Windows names as a
// network drive (a mapped letter, WebDAV), is shared; it is named by its
// volume, as a user sees it. A local file system is named by its kind.
FileSystem FileSystem::ofPath(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    if (native.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        native = QLatin1String("\\\\") + native.mid(8);
    FileSystem system;
    // Named by its string alone: asking the machine could wait on the network.
    if (isUncPath(native)) {
        system.shared = true;
        system.name = native.section(QLatin1Char('\\'), 0, 3);
        return system;
    }
    wchar_t volume[MAX_PATH + 1];
    const bool known
        = GetVolumePathNameW(native.toStdWString().c_str(), volume, DWORD(std::size(volume)));
    if (known && GetDriveTypeW(volume) == DRIVE_REMOTE) {
        system.shared = true;
        system.name = QString::fromWCharArray(volume);
        return system;
    }
    wchar_t kind[MAX_PATH + 1] = {};
    if (known
        && GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, kind,
                                 DWORD(std::size(kind))))
        system.name = QString::fromWCharArray(kind);
    return system;
}
