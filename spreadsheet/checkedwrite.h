#pragma once

#include <QByteArray>

class QIODevice;

// Writes every byte, going on after a short write: the write after it is
// the one that fails and says why (a disk that is full, a file too large),
// so that the device's errorString() then holds the system's reason.
bool writeAll(QIODevice *device, const QByteArray &bytes);
