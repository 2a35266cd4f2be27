// mkicons: writes the program's picture as PNG files at the sizes given, in
// the layout of an icon theme: OUTDIR/SIZExSIZE/apps/NAME.png.

#include "appicon.h"

#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: mkicons OUTDIR NAME SIZE...\n");
        return 2;
    }
    const QString outDir = QFile::decodeName(argv[1]);
    const QString name = QFile::decodeName(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "mkicons: %s is no size\n", argv[i]);
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        if (!QDir().mkpath(dir)
            || !appIconImage(size).save(dir + QLatin1Char('/') + name + ".png")) {
            std::fprintf(stderr, "mkicons: cannot write into %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
