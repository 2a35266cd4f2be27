#pragma once

// The standard streams of the command-line programs, as each platform has
// them (console_unix.cpp, console_win.cpp): bytes as written, and text that
// a console shows as the user's characters.

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <memory>

class QIODevice;

namespace Console {

// The standard streams carry bytes as they are. On Windows they otherwise
// turn "\n" into "\r\n" and stop reading at a Ctrl-Z.
void useBinaryStreams();

// Writes UTF-8 text to the stream: to a Windows console through its wide API,
// whatever its code page (936 on a Chinese desk), else as the bytes given,
// redirected output staying UTF-8. False when the write failed.
bool writeUtf8(std::FILE *stream, const QByteArray &text);

// The program's arguments as UTF-8 bytes where the system gives text (on
// Windows, the command line in UTF-16, which the code page may not hold),
// else as the bytes given. Needs the QCoreApplication.
QList<QByteArray> arguments(int argc, char **argv);

// Whether standard output is open. One that is closed is given the null
// device instead, so that the next file opened, a database among them, is
// not taken for it: call this before anything opens a file.
bool holdStandardOutput();

// Whether the stream is a terminal (on Windows, a console).
bool isTerminal(std::FILE *stream);

// Up to `size` bytes from the file descriptor, as they come; 0 at the end of
// the input, -1 on a failure. A read broken by a signal is made again.
qint64 read(int fd, char *data, qint64 size);

// Standard output as an unbuffered device that takes UTF-8 bytes: a console
// gets the text through its wide API, anything else the bytes as they are.
// Every write is checked, and errorString() holds the system's reason.
std::unique_ptr<QIODevice> standardOutput();

} // namespace Console
