#include "filesystem.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The type numbers of the file systems whose files other machines share, or
// that a program in user space serves (linux/magic.h and the file systems'
// own sources).
struct KnownType
{
    quint64 type;
    const char *name;
};
constexpr KnownType sharedTypes[] = {
    {0x6969, "nfs"},      {0xFE534D42, "smb2"},   {0xFF534D42, "cifs"},  {0x517B, "smb"},
    {0x564C, "ncp"},      {0x65735546, "fuse"},   {0x01021997, "9p"},    {0x00C36400, "ceph"},
    {0x5346414F, "afs"},  {0x6B414653, "afs"},    {0x73757245, "coda"},  {0x013111A8, "ibrix"},
    {0x47504653, "gpfs"}, {0x0BD00BD0, "lustre"}, {0x19830326, "fhgfs"}, {0x7461636F, "ocfs2"},
    {0x01161970, "gfs2"}, {0xAAD7AAEA, "panfs"},
};

} // namespace

FileSystem FileSystem::ofType(quint64 type, const QString &mount)
{
    FileSystem system;
    for (const KnownType &known : sharedTypes) {
        if (known.type == type) {
            system.shared = true;
            system.name = QString::fromLatin1(known.name);
        }
    }
    // A file system in user space tells what it is only in the mount table.
    if (mount == QLatin1String("fuse") || mount.startsWith(QLatin1String("fuse.")))
        system.shared = true;
    if (!mount.isEmpty())
        system.name = mount;
    else if (system.name.isEmpty())
        system.name = QStringLiteral("0x%1").arg(type, 0, 16);
    return system;
}

FileSystem FileSystem::of(const QString &path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath().isEmpty() ? path : info.canonicalFilePath();
    const FileSystem file = ofPath(resolved);
    const FileSystem folder = ofPath(QFileInfo(resolved).absolutePath());
    return file.shared ? file : folder;
}
