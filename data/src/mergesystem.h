#pragma once

// What the merge's files ask of the operating system, by descriptor
// (mergefiles_unix.cpp, mergefiles_win.cpp): errors are errno values.

#include <QtGlobal>

namespace CodeDb::Merging::System {

// Writes what the system takes of the bytes at once: how many, or -1 with
// errno set.
qint64 writeSome(int fd, const char *data, qint64 size);
// Until the bytes are on the disk; errno, 0 when all went well.
int sync(int fd);
// Whether the error means a full disk, or a file past its size limit.
bool diskFull(int error);

} // namespace CodeDb::Merging::System
