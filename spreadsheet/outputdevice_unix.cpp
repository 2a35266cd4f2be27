/*
 * Opens what is not a regular file; a failed open still returns the object, which holds the
 * reason.
 */
#include "outputdevice.h"

#include <QFile>
#include <QFileInfo>

std::unique_ptr<QFileDevice> openOutputDevice(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return {};
    auto file = std::make_unique<QFile>(path);
    file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return file;
}
