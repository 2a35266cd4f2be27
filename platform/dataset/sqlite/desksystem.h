#pragma once

// What the desk lock asks of the operating system (desksystem_unix.cpp,
// desksystem_win.cpp): who runs this program, whether a program still runs,
// and a small file written whole.

#include <QByteArray>
#include <QString>

namespace DeskSystem {

// The name the user logged in with.
QString userName();
qint64 processId();
// Whether the program with that process number runs on this machine.
bool programRuns(qint64 pid);
// Writes the file whole or not at all: when exclusive, made here or not at
// all if the name is taken; otherwise into a new file that then takes the
// name. The bytes reach the disk before it returns true.
bool writeWhole(const QString &path, const QByteArray &bytes, bool exclusive);

} // namespace DeskSystem
