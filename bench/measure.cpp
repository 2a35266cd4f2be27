/*
 * Provides the yardstick and the table printing that the benchmarks share. lookupText cuts a
 * search text from a probe row, engineFloor times nothing itself but does the bare SQLite work on
 * a handle from openEngine, and lookupMet weighs the layer's time against that floor. A database
 * that won't open or a statement that won't prepare ends the process through qFatal, since no
 * figure could follow.
 */
#include "measure.h"

#include "query.h"

#include <QFile>
#include <QLocale>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

double msSince(BenchClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// Sorts its own copy, so the caller's runs keep their order. An even count averages the two middle
// values: 4, 1, 9, 2 sorts to 1, 2, 4, 9 and gives 3. No values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long statusKb(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // With the colon the key must match whole, not merely begin a longer name.
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return std::atol(line.constData() + prefix.size());
    }
    return -1;
}

int engineFloor(sqlite3 *db, const QString &sql, const QString *value,
                std::vector<std::string> *firstRow)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr)
        != SQLITE_OK)
        qFatal("%s: %s", text.constData(), sqlite3_errmsg(db));
    if (value) {
        const QByteArray bound = value->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, because bound is destroyed at the end of
        // this block, before the first step.
        sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
    }
    int rows = 0;
    std::vector<std::string> row(std::size_t(sqlite3_column_count(statement)));
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The text is fetched before its length, so that the byte count is that of the UTF-8
            // form. A NULL gives a null pointer and length 0, hence an empty string.
            const auto *data
                = reinterpret_cast<const char *>(sqlite3_column_text(statement, int(c)));
            row[c].assign(data ? data : "", std::size_t(sqlite3_column_bytes(statement, int(c))));
        }
        // Without a result row, firstRow keeps whatever the caller had in it.
        if (rows++ == 0)
            *firstRow = row;
    }
    sqlite3_finalize(statement);
    return rows;
}

Sqlite::Database openEngine(const QString &path)
{
    Sqlite::Database database;
    if (Error error = database.open(path, Sqlite::Database::ReadWrite))
        qFatal("%s", qPrintable(error.message()));
    Sqlite::addFunctions(database.get());
    return database;
}

const Lookup lookups[8] = {
    {"exact area name", lfAreaName, mmExact, 1.3, 10},
    {"exact province", lfProvince, mmExact, 1.3, 0},
    {"exact postal code", lfPostalCode, mmExact, 1.3, 10},
    {"exact area code", lfAreaCode, mmExact, 1.3, 10},
    {"contains area name", lfAreaName, mmContains, 1.3, 0},
    {"contains province", lfProvince, mmContains, 1.3, 0},
    {"contains postal code", lfPostalCode, mmContains, 1.3, 0},
    {"contains area code", lfAreaCode, mmContains, 1.3, 0},
};

QString lookupText(const CodeRow &probe, TLookupField field, TMatchMode match)
{
    // The field doubles as the index into the probe row, so the enum's values must follow the
    // order of the row's columns.
    const QString value = QString::fromStdString(probe[std::size_t(field)]);
    if (match == mmExact)
        return value;
    // The two codes give up an inner piece: 518000 becomes 80 and 0755 becomes 75.
    switch (field) {
    case lfAreaName:
        return value.left(2);
    case lfProvince:
        return value.left(1);
    case lfPostalCode:
        return value.mid(2, 2);
    case lfAreaCode:
        return value.mid(1, 2);
    }
    return value;
}

bool sameRow(const TADOQuery &query, const std::vector<std::string> &row)
{
    for (int c = 0; c < query.fieldCount() && c < int(row.size()); ++c) {
        if (query.displayText(0, c).toStdString() != row[std::size_t(c)])
            return false;
    }
    return true;
}

QString withSeparators(long long n)
{
    return QLocale(QLocale::English).toString(n);
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void printTableHeader()
{
    std::printf("%-22s %9s %10s %10s %7s  %-15s %-7s %s\n", "step", "rows", "layer ms", "floor ms",
                "ratio", "target", "", "value");
}

void printTableLine(const char *step, int rows, double layerMs, double floorMs,
                    const QByteArray &target, bool met, const QString &value)
{
    std::printf("%-22s %9d %10.3f %10.3f %6.2fx  %-15s %-7s %s\n", step, rows, layerMs, floorMs,
                layerMs / floorMs, target.constData(), verdict(met), qPrintable(value));
}

QByteArray lookupTarget(const Lookup &lookup, const char *floor)
{
    return "<=" + QByteArray::number(lookup.ratio, 'g', 2) + "x"
        + (lookup.withinMs > 0 ? ", <" + QByteArray::number(lookup.withinMs) + " ms"
                               : " " + QByteArray(floor));
}

bool lookupMet(const Lookup &lookup, double layerMs, double floorMs)
{
    // Both bounds must hold. With a floor of 8 ms, a layer time of 10.2 ms is within 1.3 times
    // (10.4 ms) but still misses a 10 ms bound.
    return layerMs <= lookup.ratio * floorMs && (lookup.withinMs == 0 || layerMs < lookup.withinMs);
}
