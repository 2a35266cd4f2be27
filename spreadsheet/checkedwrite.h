#pragma once

#include <QByteArray>

#include <memory>

class QFileDevice;
class QIODevice;
class QString;

// Writes every byte, going on after a short write: the write after it is
// the one that fails and says why (a disk that is full, a file too large),
// so that the device's errorString() then holds the system's reason.
bool writeAll(QIODevice *device, const QByteArray &bytes);

// The file that answers go to, open for writing, unbuffered so that every
// failure shows at the write that met it; errorString() says why when it is
// not open. A regular file, or one not there yet, is written beside its
// place and appears only whole, by commitOutputFile(). Anything else that is
// there, a device or a pipe once links are followed, is written to as it is:
// replacing it by a file would take it from whoever reads it.
std::unique_ptr<QFileDevice> openOutputFile(const QString &path);
// Puts a regular file in its place, or hands the rest to a device or pipe.
bool commitOutputFile(QFileDevice *file);
