#include "processlibraries.h"

#include <QFile>

namespace ProcessLibraries {

// The mapped files of /proc/self/maps, each line's last field.
QStringList files()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = int(line.indexOf('/'));
        if (slash >= 0)
            files << QFile::decodeName(line.mid(slash));
    }
    files.removeDuplicates();
    return files;
}

} // namespace ProcessLibraries
