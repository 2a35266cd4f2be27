/*
 * Writes a code database file from rows of text, and checks the edition and the CSV header that
 * lead up to it. Column names are checked against a table made from the schema itself, so there is
 * no second list to keep in step. writeDatabase has fill build the whole database under a
 * temporary name, closes it and then moves it over the output, so a failed build leaves an
 * existing output as it was.
 */
#include "codedb.h"

#include "codeschema.h"
#include "replacefile.h"
#include "sqlite/sqlite.h"
#include "statementtext.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace CodeDb {

namespace {

const QString table = QStringLiteral("abcd");

// Gives the names in the order Sqlite::tableColumns lists them. With an empty result the callers
// reject any column as unknown.
QStringList columnsOf(sqlite3 *db)
{
    // A schema that cannot be read names no columns, as a missing table does.
    QList<Sqlite::TableColumn> columns;
    if (Sqlite::tableColumns(db, table, &columns))
        return {};
    QStringList names;
    for (const Sqlite::TableColumn &column : columns)
        names << column.name;
    return names;
}

// The settings that decide the file's bytes; page size and auto-vacuum only take
// effect before the first table exists. No journal: a failed build is thrown away whole.
const QString pragmas = QStringLiteral("PRAGMA page_size=4096;"
                                       "PRAGMA auto_vacuum=NONE;"
                                       "PRAGMA encoding='UTF-8';"
                                       "PRAGMA journal_mode=OFF;"
                                       "PRAGMA synchronous=OFF;");

// Stops at the first error with the transaction still open; writeDatabase then drops the whole
// file, so nothing is rolled back here.
Error fill(Sqlite::Database &db, const Rows &rows, int edition)
{
    for (const QString &sql : {pragmas, QStringLiteral("BEGIN"), QString::fromUtf8(codeSchemaSql),
                               QStringLiteral("PRAGMA user_version=%1").arg(edition)}) {
        if (Error error = db.exec(sql))
            return error;
    }

    // Checked here as well as in rowsFromCsv, since rows can also come from a caller that read no
    // CSV.
    const QStringList known = columnsOf(db.get());
    QStringList names;
    for (const QString &column : rows.columns) {
        if (!known.contains(column))
            return Error::failure(QStringLiteral("unknown column \"%1\"").arg(column));
        names << StatementText::quotedName(column);
    }
    // Without columns there is no valid INSERT to prepare; the file then gets the schema and
    // edition but no rows.
    if (!rows.columns.isEmpty()) {
        const QString marks = QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(','));
        Sqlite::Statement insert;
        const int prepared = insert.prepare(db.get(),
                                            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                .arg(table, names.join(QLatin1Char(',')), marks));
        if (prepared != SQLITE_OK)
            return Sqlite::engineFailure(db.get(), prepared);
        for (const QStringList &row : rows.values) {
            // Resetting a statement keeps its bound values, so a shorter row would otherwise be
            // stored with the last values of the row before it.
            if (row.size() != rows.columns.size()) {
                return Error::failure(QStringLiteral("a row has %1 values for %2 columns")
                                          .arg(row.size())
                                          .arg(rows.columns.size()));
            }
            sqlite3_reset(insert.get());
            // An empty field is passed as a QVariant without a value, not as an empty string.
            // SQLite counts parameters from 1, hence i + 1.
            for (int i = 0; i < row.size(); ++i)
                Sqlite::bind(insert.get(), i + 1, row[i].isEmpty() ? QVariant() : QVariant(row[i]));
            const int stepped = sqlite3_step(insert.get());
            if (stepped != SQLITE_DONE)
                return Sqlite::engineFailure(db.get(), stepped);
        }
    }
    return db.exec(QStringLiteral("COMMIT"));
}

} // namespace

// Runs the schema in a database in memory, which leaves no file behind, and reads the names back
// from it. On an error *columns is left as it was.
Error tableColumns(QStringList *columns)
{
    Sqlite::Database db;
    if (Error error = db.open(QStringLiteral(":memory:"), Sqlite::Database::Create))
        return error;
    if (Error error = db.exec(QString::fromUtf8(codeSchemaSql)))
        return error;
    *columns = columnsOf(db.get());
    return {};
}

// "7" and "007" both give 7, while "+7", " 7", an empty text and 2147483648 are refused. Zero
// passes here, though buildcodedb turns it down itself. *edition changes on success alone.
Error editionFromText(const QString &text, int *edition)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt() takes a sign and blanks as well; an edition is digits only.
    for (const QChar c : text)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!ok || value < 0)
        return Error::failure(
            QStringLiteral("edition %1 is not a whole number from 0 to 2147483647").arg(text));
    *edition = value;
    return {};
}

// All checks come before the first change to *rows, so a refused header leaves it untouched. The
// length of each record is not looked at here; fill compares it with the column count.
Error rowsFromCsv(const CsvTable &csv, const QString &fileName, Rows *rows)
{
    QStringList known;
    if (Error error = tableColumns(&known))
        return error;
    for (int i = 0; i < csv.header.size(); ++i) {
        const QString &name = csv.header[i];
        if (!known.contains(name)) {
            return Error::failure(QStringLiteral("%1:1: unknown column \"%2\" (the table has %3)")
                                      .arg(fileName, name, known.join(QStringLiteral(", "))));
        }
        // indexOf finds the first place of a name, so a repeat shows up as an earlier index: in
        // a,b,a the third column finds 0 instead of 2.
        if (csv.header.indexOf(name) != i)
            return Error::failure(
                QStringLiteral("%1:1: column \"%2\" named twice").arg(fileName, name));
    }
    rows->columns = csv.header;
    rows->values.clear();
    rows->values.reserve(csv.records.size());
    for (const CsvRecord &record : csv.records)
        rows->values.push_back(record.fields);
    return {};
}

Error writeDatabase(const QString &outPath, const Rows &rows, int edition, bool replace)
{
    const QFileInfo out(outPath);
    if (out.isDir())
        return Error::failure(QStringLiteral("%1: is a directory").arg(outPath));
    // Made once for two uses: before any work is done, and again just before the rename.
    const Error exists
        = Error::failure(QStringLiteral("%1: already exists (--force replaces it)").arg(outPath));
    if (out.exists() && !replace)
        return exists;

    // Reserve a unique name beside the output, so the final rename stays on one file system.
    UniqueFile temp(outPath + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        return Error::failure(QStringLiteral("%1: cannot create a temporary file here: %2")
                                  .arg(outPath, temp.errorString()));
    }
    // The finished file keeps these permissions when it is renamed, so they decide who can read
    // the output: everyone, with writing left to the owner.
    QFile::setPermissions(temp.fileName(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
    const QString tempPath = temp.fileName();

    Sqlite::Database db;
    Error failure = db.open(tempPath, Sqlite::Database::Create);
    if (!failure)
        failure = fill(db, rows, edition);
    // Closing comes before the rename so that SQLite is done with the file when it moves, and a
    // failure to close counts as a failed build.
    if (!failure)
        failure = db.close();
    // The message names the output, as the temporary name would mean nothing to the user.
    if (failure)
        return Error::failure(failure.reason(),
                              QStringLiteral("%1: %2").arg(outPath, failure.message()));

    // Asked again because the output may have appeared while the rows were being written.
    if (QFileInfo::exists(outPath) && !replace)
        return exists;
    const QString reason = replaceFile(tempPath, outPath);
    if (!reason.isEmpty()) {
        return Error::failure(QStringLiteral("%1: cannot rename the finished file into place: %2")
                                  .arg(outPath, reason));
    }
    // The file is now the output and must outlive temp. The failing returns above leave removal
    // switched on, which clears the unfinished file away.
    temp.setAutoRemove(false);
    return {};
}

} // namespace CodeDb
