#include "console.h"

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

} // namespace Console
