/*
 * Gives the command-line programs their standard streams through plain POSIX calls, since bytes
 * need no conversion here.
 */
#include "console.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Console {

void useBinaryStreams()
{
}

bool writeUtf8(std::FILE *stream, const QByteArray &text)
{
    return std::fwrite(text.constData(), 1, size_t(text.size()), stream) == size_t(text.size());
}

QList<QByteArray> arguments(int argc, char **argv)
{
    QList<QByteArray> bytes;
    for (int i = 0; i < argc; ++i)
        bytes << QByteArray(argv[i]);
    return bytes;
}

bool holdStandardOutput()
{
    // F_GETFL changes nothing and fails on a closed descriptor.
    if (::fcntl(STDOUT_FILENO, F_GETFL) >= 0)
        return true;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // open() takes the lowest free number: with 0 in use and 1 closed it returns 1 itself, and
    // closing that would undo the work.
    if (null >= 0 && null != STDOUT_FILENO) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return false;
}

bool isTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

qint64 read(int fd, char *data, qint64 size)
{
    for (;;) {
        const ssize_t got = ::read(fd, data, size_t(size));
        // Only EINTR repeats the read; end of input (0) and other failures (-1) go to the caller.
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

std::unique_ptr<QIODevice> standardOutput()
{
    auto file = std::make_unique<QFile>();
    file->open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
               QFileDevice::DontCloseHandle);
    return file;
}

} // namespace Console
