#include "server.h"

#include "codedatabase.h"
#include "fixture.h"
#include "lookup.h"
#include "measure.h"
#include "pgserver.h"
#include "serverload.h"
#include "statementtext.h"

#include <libpq-fe.h>

#include <cstdio>

namespace {

constexpr double listingRatio = 1.5;

// What libpq alone costs: the statement (numbered parameters, the value as
// text) run on the connection, every value of every row copied out into a
// string. Returns the row count; the first row's values are left in firstRow.
int libpqFloor(PGconn *connection, const QString &sql, const QString *value,
               std::vector<std::string> *firstRow)
{
    const QByteArray text = StatementText::withNumberedParameters(sql).toUtf8();
    const QByteArray bound = value ? value->toUtf8() : QByteArray();
    const char *values[] = {bound.constData()};
    PGresult *result = PQexecParams(connection, text.constData(), value ? 1 : 0, nullptr, values,
                                    nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        qFatal("%s: %s", text.constData(), PQresultErrorMessage(result));
    const int rows = PQntuples(result);
    std::vector<std::string> row(std::size_t(PQnfields(result)));
    for (int r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < row.size(); ++c)
            row[c].assign(PQgetvalue(result, r, int(c)),
                          std::size_t(PQgetlength(result, r, int(c))));
        if (r == 0)
            *firstRow = row;
    }
    PQclear(result);
    return rows;
}

// Both sides connect anew for the listing, as the program does at start.
bool benchListing(const QString &uri, int runs)
{
    std::vector<double> layer, floor;
    int layerRows = 0, floorRows = 0;
    bool agree = true;
    for (int run = 0; run <= runs; ++run) {
        Fixture::DataSet dataSet(
            Fixture::ConnectionString{CodeDatabase::serverConnectionString(uri)});
        const BenchClock::time_point start = BenchClock::now();
        if (Error error = dataSet.open(CodeDatabase::fullListing()))
            qFatal("%s", qPrintable(error.message()));
        if (run > 0)
            layer.push_back(msSince(start));
        layerRows = dataSet.query.recordCount();

        std::vector<std::string> firstRow;
        const BenchClock::time_point floorStart = BenchClock::now();
        PGconn *connection = PQconnectdb(uri.toUtf8().constData());
        floorRows = libpqFloor(connection, CodeDatabase::fullListing(), nullptr, &firstRow);
        PQfinish(connection);
        if (run > 0)
            floor.push_back(msSince(floorStart));
        if (run == 0)
            agree = sameRow(dataSet.query, firstRow);
    }
    printTableLine("open + full listing", layerRows, median(layer), median(floor), "<=1.5x libpq",
                   median(layer) <= listingRatio * median(floor));
    return agree && layerRows == floorRows;
}

bool benchLookups(const QString &uri, const CodeRow &probe, int runs)
{
    bool agree = true;
    Fixture::DataSet dataSet(Fixture::ConnectionString{CodeDatabase::serverConnectionString(uri)});
    if (Error error = dataSet.connection.Open())
        qFatal("%s", qPrintable(error.message()));
    PGconn *connection = PQconnectdb(uri.toUtf8().constData());
    for (const Lookup &lookup : lookups) {
        const TLookupRequest request = lookupRequest(lookup.field, lookup.match,
                                                     lookupText(probe, lookup.field, lookup.match));
        const QString sql = lookupStatement(dataSet.connection, request);
        const QString value = lookupValue(request);
        std::vector<double> layer, floor;
        int layerRows = 0, floorRows = 0;
        for (int run = 0; run <= runs; ++run) {
            dataSet.query.Close();
            const BenchClock::time_point start = BenchClock::now();
            if (Error error = RunLookup(dataSet.query, request))
                qFatal("%s", qPrintable(error.message()));
            if (run > 0)
                layer.push_back(msSince(start));
            layerRows = dataSet.query.recordCount();
            std::vector<std::string> firstRow;
            const BenchClock::time_point floorStart = BenchClock::now();
            floorRows = libpqFloor(connection, sql, &value, &firstRow);
            if (run > 0)
                floor.push_back(msSince(floorStart));
        }
        printTableLine(lookup.label, layerRows, median(layer), median(floor),
                       lookupTarget(lookup, " libpq"),
                       lookupMet(lookup, median(layer), median(floor)), request.Text);
        if (layerRows != floorRows || layerRows == 0) {
            std::printf("  the layer found %d rows, libpq %d\n", layerRows, floorRows);
            agree = false;
        }
    }
    PQfinish(connection);
    return agree;
}

} // namespace

bool benchServer(const QString &file, const CodeRow &probe, int runs)
{
    PgServer server;
    if (!server.isRunning()) {
        std::printf("\n== no PostgreSQL server could be started here: server figures skipped ==\n");
        return true;
    }
    const QString uri = server.createDatabase(QStringLiteral("bench"));
    serverload::Loaded loaded;
    if (Error error = serverload::load(uri, file, false, &loaded))
        qFatal("%s", qPrintable(error.message()));
    std::printf("\n== the same %s rows on a PostgreSQL server of the benchmark's own, on a Unix "
                "socket (median of %d runs) ==\n",
                qPrintable(withSeparators(loaded.rows)), runs);
    std::printf("floor: libpq alone on the same statement and value, every value copied into a "
                "std::string\n");
    printTableHeader();
    const bool agree = benchListing(uri, runs);
    return benchLookups(uri, probe, runs) && agree;
}
