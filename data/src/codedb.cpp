#include "codedb.h"

#include "codeschema.h"
#include "sqlite.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace codedb {

namespace {

const char kTable[] = "abcd";

struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

QString sqliteError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

bool exec(sqlite3 *db, const char *sql, QString *error)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    *error = sqliteError(db);
    return false;
}

QStringList columnsOf(sqlite3 *db)
{
    QStringList names;
    for (const Sqlite::TableColumn &column : Sqlite::tableColumns(db, QLatin1String(kTable)))
        names << column.name;
    return names;
}

// The settings that decide the file's bytes; page size and auto-vacuum only take
// effect before the first table exists. No journal: a failed build is thrown away whole.
const char kPragmas[] =
        "PRAGMA page_size=4096;"
        "PRAGMA auto_vacuum=NONE;"
        "PRAGMA encoding='UTF-8';"
        "PRAGMA journal_mode=OFF;"
        "PRAGMA synchronous=OFF;";

bool fill(sqlite3 *db, const Rows &rows, QString *error)
{
    if (!exec(db, kPragmas, error) || !exec(db, "BEGIN", error) || !exec(db, codeSchemaSql, error))
        return false;

    const QStringList known = columnsOf(db);
    QStringList names;
    QStringList marks;
    for (const QString &column : rows.columns) {
        if (!known.contains(column)) {
            *error = QStringLiteral("unknown column \"%1\"").arg(column);
            return false;
        }
        names << Sqlite::quoted(column);
        marks << QStringLiteral("?");
    }
    if (!rows.columns.isEmpty()) {
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(QLatin1String(kTable), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        Sqlite::Statement insert;
        if (insert.prepare(db, sql) != SQLITE_OK) {
            *error = sqliteError(db);
            return false;
        }
        for (const QStringList &row : rows.values) {
            if (row.size() != rows.columns.size()) {
                *error = QStringLiteral("a row has %1 values for %2 columns").arg(row.size()).arg(rows.columns.size());
                return false;
            }
            sqlite3_reset(insert.get());
            for (int i = 0; i < row.size(); ++i)
                Sqlite::bind(insert.get(), i + 1, row[i].isEmpty() ? QVariant() : QVariant(row[i]));
            if (sqlite3_step(insert.get()) != SQLITE_DONE) {
                *error = sqliteError(db);
                return false;
            }
        }
    }
    return exec(db, "COMMIT", error);
}

} // namespace

QStringList tableColumns()
{
    sqlite3 *raw = nullptr;
    sqlite3_open(":memory:", &raw);
    Db db(raw);
    if (sqlite3_exec(db.get(), codeSchemaSql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return {};
    return columnsOf(db.get());
}

bool rowsFromCsv(const CsvTable &csv, const QString &fileName, Rows *rows, QString *error)
{
    const QStringList known = tableColumns();
    for (int i = 0; i < csv.header.size(); ++i) {
        const QString &name = csv.header[i];
        if (!known.contains(name)) {
            *error = QStringLiteral("%1:1: unknown column \"%2\" (the table has %3)")
                             .arg(fileName, name, known.join(QStringLiteral(", ")));
            return false;
        }
        if (csv.header.indexOf(name) != i) {
            *error = QStringLiteral("%1:1: column \"%2\" named twice").arg(fileName, name);
            return false;
        }
    }
    rows->columns = csv.header;
    rows->values.clear();
    rows->values.reserve(csv.records.size());
    for (const CsvRecord &record : csv.records)
        rows->values.push_back(record.fields);
    return true;
}

bool writeDatabase(const QString &outPath, const Rows &rows, bool replace, QString *error)
{
    const QFileInfo out(outPath);
    if (out.isDir()) {
        *error = QStringLiteral("%1: is a directory").arg(outPath);
        return false;
    }
    if (out.exists() && !replace) {
        *error = QStringLiteral("%1: already exists (--force replaces it)").arg(outPath);
        return false;
    }

    // Reserve a unique name beside the output, so the final rename stays on one file system.
    QTemporaryFile temp(outPath + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        *error = QStringLiteral("%1: cannot create a temporary file here: %2").arg(outPath, temp.errorString());
        return false;
    }
    temp.close();
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    const QString tempPath = temp.fileName();

    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(tempPath).constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    QString failure;
    if (opened != SQLITE_OK) {
        failure = sqliteError(db.get());
    } else if (fill(db.get(), rows, &failure)) {
        if (sqlite3_close(db.release()) != SQLITE_OK)
            failure = QStringLiteral("cannot close the database");
    }
    if (!failure.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(outPath, failure);
        return false;
    }

    if (QFileInfo::exists(outPath) && !replace) {
        *error = QStringLiteral("%1: already exists (--force replaces it)").arg(outPath);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(tempPath).toStdString(), QFile::encodeName(outPath).toStdString(), ec);
    if (ec) {
        *error = QStringLiteral("%1: cannot rename the finished file into place: %2")
                         .arg(outPath, QString::fromStdString(ec.message()));
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

} // namespace codedb
