/*
 * Finds a path's file system kind by asking statfs() first and, only when that type counts as
 * shared, looking up the device's name in the mount table. The type is then classified a second
 * time with that name.
 */
#include "filesystem.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace {

// The type of the mount that the device belongs to, from the mount table.
QString mountType(dev_t device)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QByteArray number
        = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The optional fields before "-" vary in number, so the type is found relative to it: in
        // "36 35 0:52 / /mnt rw shared:1 - fuse.sshfs host rw" it is "fuse.sshfs".
        const int separator = int(fields.indexOf("-"));
        if (fields.size() > 2 && fields[2] == number && separator > 0
            && separator + 1 < fields.size())
            return QString::fromUtf8(fields[separator + 1]);
    }
    return {};
}

} // namespace

FileSystem FileSystem::ofPath(const QString &name)
{
    const QByteArray path = QFile::encodeName(name);
    struct statfs info = {};
    struct stat file = {};
    if (::statfs(path.constData(), &info) != 0 || ::stat(path.constData(), &file) != 0)
        return {};
    const FileSystem system = FileSystem::ofType(quint64(info.f_type));
    return system.shared ? FileSystem::ofType(quint64(info.f_type), mountType(file.st_dev))
                         : system;
}
