#include "measure.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

double msSince(BenchClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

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
        sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
    }
    int rows = 0;
    std::vector<std::string> row(std::size_t(sqlite3_column_count(statement)));
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const auto *data
                = reinterpret_cast<const char *>(sqlite3_column_text(statement, int(c)));
            row[c].assign(data ? data : "", std::size_t(sqlite3_column_bytes(statement, int(c))));
        }
        if (rows++ == 0)
            *firstRow = row;
    }
    sqlite3_finalize(statement);
    return rows;
}

sqlite3 *openEngine(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK)
        qFatal("cannot open %s: %s", qPrintable(path), sqlite3_errmsg(db));
    return db;
}
