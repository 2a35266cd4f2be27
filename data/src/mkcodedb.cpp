// mkcodedb: creates a code database file, loading rows from a CSV file if one is given.

#include "codedb.h"
#include "csv.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// Messages go to stderr in the locale's encoding.
void complain(const QString &message)
{
    std::fprintf(stderr, "mkcodedb: %s\n", message.toLocal8Bit().constData());
}

// Returns 2, the exit status for a wrong command line, so that main can return the call itself.
// Failures of the work give 1.
int usage()
{
    std::fprintf(stderr,
                 "usage: mkcodedb [--force] [--edition N] OUT.db [IN.csv]\n"
                 "Creates OUT.db with the code table and loads IN.csv into it. The CSV is UTF-8\n"
                 "with a header line naming table columns; columns it leaves out stay empty.\n"
                 "--force replaces an existing OUT.db. --edition sets the edition of the data\n"
                 "(PRAGMA user_version; 0 when not given).\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    bool force = false;
    int edition = 0;
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (arg == QLatin1String("--force")) {
            force = true;
        } else if (arg == QLatin1String("--edition") && i + 1 < argc) {
            // Takes the next argument as the value, even one that starts with "-". As the last
            // argument, --edition has no value and falls through to the usage branch.
            if (Error error = CodeDb::editionFromText(QFile::decodeName(argv[++i]), &edition)) {
                complain(error.message());
                return usage();
            }
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Help prints the same text but exits with 0, being 2 - 2.
            return usage() - 2;
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            // A lone "-" is not an option and counts as a path.
            return usage();
        } else {
            paths << arg;
        }
    }
    if (paths.isEmpty() || paths.size() > 2)
        return usage();

    const QString outPath = paths[0];
    // Checked before the CSV is read, so a refusal does not wait for the loading.
    if (QFile::exists(outPath) && !force) {
        complain(QStringLiteral("%1: already exists (--force replaces it)").arg(outPath));
        return 1;
    }

    // Stays empty without a CSV, and the database is then written with no rows.
    CodeDb::Rows rows;
    if (paths.size() == 2) {
        CodeDb::CsvTable csv;
        Error error = CodeDb::readCsvFile(paths[1], &csv);
        if (!error)
            error = CodeDb::rowsFromCsv(csv, paths[1], &rows);
        if (error) {
            complain(error.message());
            return 1;
        }
    }
    // The CSV has been read and converted in full by now, so an error in it leaves an existing
    // OUT.db as it was, even with --force.
    if (Error error = CodeDb::writeDatabase(outPath, rows, edition, force)) {
        complain(error.message());
        return 1;
    }
    return 0;
}
