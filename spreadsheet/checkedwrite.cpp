#include "checkedwrite.h"

#include "outputdevice.h"

#include <QSaveFile>

bool writeAll(QIODevice *device, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 wrote = device->write(bytes.constData() + done, bytes.size() - done);
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

std::unique_ptr<QFileDevice> openOutputFile(const QString &path)
{
    if (std::unique_ptr<QFileDevice> device = openOutputDevice(path))
        return device;
    auto file = std::make_unique<QSaveFile>(path);
    // Unbuffered: QSaveFile::commit() misses the failure of a write left in
    // its own buffer, so a small file on a full disk would be put in place.
    file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return file;
}

bool commitOutputFile(QFileDevice *file)
{
    if (auto saveFile = dynamic_cast<QSaveFile *>(file))
        return saveFile->commit();
    return file->flush();
}
