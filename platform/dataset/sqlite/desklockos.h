#pragma once

// The calls to the operating system that the desk lock makes, each small.

#include <QByteArray>
#include <QString>

// What the desk lock asks of the operating system: who and where this
// program is, and the few file operations that the lock's turns are made
// of. A handle is an open file, or -1.
namespace DeskLockOs {

QString userName();
bool programRuns(qint64 pid);
// Changes at every start of the machine: a process number of an earlier
// start names no program now.
QByteArray bootId();

// What is at a path, read by opening it: a share's cache of names and
// attributes may still show a file that is gone, or hide one that came.
struct Contents
{
    enum State {
        Absent,
        File,
        Folder,
        Unreadable, // no access, no regular file, or the share not reachable
    };
    State state = Absent;
    QByteArray bytes;
    QString why; // when unreadable, as the system says it
};
Contents read(const QString &path);

// A new file at the path holding the bytes, made whole under another name
// first where the file system can link, so that nobody ever reads half of it;
// open for writing. -1 when a file is there already (`exists`) or it cannot
// be made. With `held`, it is held shared (see holdShared()) before anyone
// can find it.
qintptr create(const QString &path, const QByteArray &bytes, bool held, bool *exists);
// Writes the bytes over the file's content, in place.
bool overwrite(qintptr handle, const QByteArray &bytes);
// Opens the file at the path for writing in place, if it is a regular file.
qintptr openExisting(const QString &path);
void close(qintptr handle);
// Whether the open file is still the one at the path.
bool isAt(qintptr handle, const QString &path);

// Renames, and fails when nothing is at `from`.
bool rename(const QString &from, const QString &to);
bool remove(const QString &path);

// Locks among the programs of this machine on a file of a local disk, held
// for as long as the handle is open.
bool holdShared(qintptr handle);
// Turns a shared hold into the only one, if no other program holds it.
bool holdAlone(qintptr handle);
// Whether any program of this machine holds the file at the path.
bool anyoneHolds(const QString &path);

} // namespace DeskLockOs
