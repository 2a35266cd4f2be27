// mergecodedb: brings a newer default database into a user's copy of an older
// one (see merge.h). The launcher runs it at every start, before the program.

#include "merge.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

void say(const QString &message)
{
    // Converted to the locale's 8-bit encoding, since fprintf takes bytes and the messages carry
    // Chinese text.
    std::fprintf(stderr, "mergecodedb: %s\n", message.toLocal8Bit().constData());
}

// Returns 2, the exit code for a wrong command line, apart from the 1 of a failed merge; main
// subtracts 2 for --help, so that asking for help exits with 0.
int usage()
{
    std::fprintf(stderr,
                 "usage: mergecodedb DEFAULT.db USER.db\n"
                 "When DEFAULT.db is of a newer edition than USER.db.base, the copy of the\n"
                 "default that USER.db was made from, merges the new data into USER.db and\n"
                 "keeps the user's own changes. USER.db is first copied to\n"
                 "USER.db.EDITION.bak (never replaced: a later one is USER.db.EDITION.bak.2,\n"
                 "and so on); the report goes to USER.db.merge.txt. Does nothing\n"
                 "when there is no newer edition. Exit code 0 when merged or nothing to do,\n"
                 "1 when not merged, with the reason on standard error.\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return usage() - 2;
        // A lone "-" passes as a path; anything longer that starts with a dash is refused, so a
        // file named -x.db has to be given as ./-x.db.
        if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1)
            return usage();
        paths << arg;
    }
    if (paths.size() != 2)
        return usage();

    CodeDb::MergeReport report;
    if (Error error = CodeDb::mergeNewEdition(paths[0], paths[1], &report)) {
        say(error.message());
        return 1;
    }
    // No error does not mean that a merge took place: mergeNewEdition also returns none when there
    // is no newer edition.
    if (report.merged)
        say(CodeDb::summaryLine(report, paths[1]));
    return 0;
}
