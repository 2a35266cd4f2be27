#pragma once

#include <QString>

#include <memory>

class QFileDevice;

// A device or a pipe that the path names, once links are followed, open for
// writing as it is and unbuffered (outputdevice_unix.cpp, outputdevice_win.cpp):
// /dev/null or a FIFO on Linux, NUL, CON or \\.\pipe\... on Windows.
// errorString() says why it is not open. Null when the path names a regular
// file or nothing.
std::unique_ptr<QFileDevice> openOutputDevice(const QString &path);
