// quorvale-server-load: loads the code table of a database file into table
// abcd on a PostgreSQL server, where an office shares it (see serverload.h).

#include "serverload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// One line for each message: libpq's and the server's run over several.
void say(std::FILE *stream, const QString &message)
{
    std::fprintf(stream, "quorvale-server-load: %s\n",
                 message.simplified().toLocal8Bit().constData());
}

int usage()
{
    std::fprintf(stderr,
                 "usage: quorvale-server-load [--replace] URI [FILE]\n"
                 "Loads every row of table abcd of FILE (a Quorvale database; by default the\n"
                 "installed default database) into table abcd of the PostgreSQL database that\n"
                 "URI names (postgresql://host:port/dbname?user=...), in one transaction. Makes\n"
                 "the table and its indexes where they are missing. A table that already holds\n"
                 "rows is left alone unless --replace is given, which deletes them first.\n"
                 "A password never goes into URI: put it in ~/.pgpass (mode 0600) or the file\n"
                 "that PGPASSFILE names, or use peer, certificate or GSS authentication.\n");
    return 2;
}

// The launcher's way: the default database lies at a fixed place relative to
// the program, so that a staged tree works as well as the installed one.
QString defaultFile()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QStringLiteral(QUORVALE_BIN_TO_DATA) + QStringLiteral("/winsys.dll"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool replace = false;
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (arg == QLatin1String("--replace"))
            replace = true;
        else if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return usage() - 2;
        else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1)
            return usage();
        else
            arguments << arg;
    }
    if (arguments.isEmpty() || arguments.size() > 2)
        return usage();
    const QString file = arguments.size() == 2 ? arguments[1] : defaultFile();

    ServerLoad::Loaded loaded;
    if (Error error = ServerLoad::load(arguments[0], file, replace, &loaded)) {
        say(stderr, error.message());
        return 1;
    }
    if (!loaded.leftOut.isEmpty()) {
        say(stderr,
            QStringLiteral("文件中的列 %1 不属于代码表，没有载入")
                .arg(loaded.leftOut.join(QStringLiteral("、"))));
    }
    std::printf("%s\n", ServerLoad::summaryLine(loaded).toLocal8Bit().constData());
    return 0;
}
