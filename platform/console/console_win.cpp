#include "console.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace Console {

namespace {

// The console behind the stream, if it is one rather than a file or a pipe.
HANDLE consoleOf(std::FILE *stream)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

} // namespace

void useBinaryStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool writeUtf8(std::FILE *stream, const QByteArray &text)
{
    const HANDLE console = consoleOf(stream);
    if (!console)
        return std::fwrite(text.constData(), 1, size_t(text.size()), stream) == size_t(text.size());
    // What the stream holds goes first, so that the order stays.
    std::fflush(stream);
    const std::wstring wide = QString::fromUtf8(text).toStdWString();
    for (std::size_t at = 0; at < wide.size();) {
        DWORD written = 0;
        const DWORD step = DWORD(std::min<std::size_t>(wide.size() - at, 8192));
        if (!WriteConsoleW(console, wide.data() + at, step, &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

QList<QByteArray> arguments(int, char **)
{
    QList<QByteArray> bytes;
    for (const QString &argument : QCoreApplication::arguments())
        bytes << argument.toUtf8();
    return bytes;
}

} // namespace Console
