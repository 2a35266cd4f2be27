#include "console.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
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

bool writeWide(HANDLE console, const QString &text)
{
    const std::wstring wide = text.toStdWString();
    for (std::size_t at = 0; at < wide.size();) {
        DWORD written = 0;
        const DWORD step = DWORD(std::min<std::size_t>(wide.size() - at, 8192));
        if (!WriteConsoleW(console, wide.data() + at, step, &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

// A console as a device of UTF-8 bytes. A character cut between two writes
// is kept until its last byte comes.
class ConsoleWriter : public QIODevice
{
public:
    explicit ConsoleWriter(HANDLE console)
        : m_console(console)
    {
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (writeWide(m_console, m_decoder.decode(QByteArrayView(data, size))))
            return size;
        setErrorString(qt_error_string(int(GetLastError())));
        return -1;
    }

private:
    HANDLE m_console;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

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
    return writeWide(console, QString::fromUtf8(text));
}

QList<QByteArray> arguments(int, char **)
{
    QList<QByteArray> bytes;
    for (const QString &argument : QCoreApplication::arguments())
        bytes << argument.toUtf8();
    return bytes;
}

bool holdStandardOutput()
{
    if (_get_osfhandle(1) >= 0)
        return true;
    const int null = _open("NUL", _O_WRONLY | _O_BINARY);
    if (null >= 0 && null != 1) {
        _dup2(null, 1);
        _close(null);
    }
    return false;
}

// Not _isatty(), which is true of NUL and of every other character device.
bool isTerminal(std::FILE *stream)
{
    return consoleOf(stream) != nullptr;
}

qint64 read(int fd, char *data, qint64 size)
{
    return _read(fd, data, unsigned(std::min<qint64>(size, 1 << 30)));
}

std::unique_ptr<QIODevice> standardOutput()
{
    if (const HANDLE console = consoleOf(stdout)) {
        auto writer = std::make_unique<ConsoleWriter>(console);
        writer->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        return writer;
    }
    auto file = std::make_unique<QFile>();
    file->open(_fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered,
               QFileDevice::DontCloseHandle);
    return file;
}

} // namespace Console
