/*
 * Starts a PostgreSQL server, loads the rows of a code database file into it and times the data
 * layer there against bare libpq calls. One database address serves both sides: turned into a
 * connection string for the layer, and as it stands for libpq. The libpq side is packed into a
 * Floor, whose two functions both end in libpqFloor, and benchListing and benchLookups call them
 * round by round.
 */
#include "server.h"

#include "codedatabase.h"
#include "measure.h"
#include "pgserver.h"
#include "postgresql/pglink.h"
#include "serverload.h"
#include "statementtext.h"
#include "versus.h"

#include <libpq-fe.h>

#include <cstdio>
#include <memory>

namespace {

constexpr double listingRatio = 1.5;

// What libpq alone costs: the statement (numbered parameters, the value as
// text) run on the connection, every value of every row copied out into a
// string. Returns the row count; the first row's values are left in firstRow.
int libpqFloor(PGconn *connection, const QString &sql, const QString *value,
               std::vector<std::string> *firstRow)
{
    const QByteArray text = StatementText::withNumberedParameters(sql).toUtf8();
    // Kept in a local because values holds a bare pointer into it, which must last until
    // PQexecParams returns. Without a value the parameter count is 0 and the array goes unread.
    const QByteArray bound = value ? value->toUtf8() : QByteArray();
    const char *values[] = {bound.constData()};
    const PgResult result(PQexecParams(connection, text.constData(), value ? 1 : 0, nullptr, values,
                                       nullptr, nullptr, 0));
    // A connection that failed to open also ends here: libpq gives no result for it, and
    // PQresultStatus reads a null result as a fatal error.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        qFatal("%s: %s", text.constData(), PQresultErrorMessage(result.get()));
    const int rows = PQntuples(result.get());
    std::vector<std::string> row(std::size_t(PQnfields(result.get())));
    for (int r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < row.size(); ++c)
            row[c].assign(PQgetvalue(result.get(), r, int(c)),
                          std::size_t(PQgetlength(result.get(), r, int(c))));
        if (r == 0)
            *firstRow = row;
    }
    return rows;
}

// libpq alone; the lookups' connection opens at the first lookup.
Floor libpqAlone(const QString &uri)
{
    Floor floor;
    floor.name = "libpq";
    floor.listingRatio = listingRatio;
    floor.listing = [uri](const QString &sql, std::vector<std::string> *firstRow) {
        const LibpqHandle own(PQconnectdb(uri.toUtf8().constData()));
        return libpqFloor(own.get(), sql, nullptr, firstRow);
    };
    // Shared, so that copies of the function use the same connection.
    auto kept = std::make_shared<LibpqHandle>();
    floor.lookup = [kept, uri](const QString &sql, const QString &value,
                               std::vector<std::string> *firstRow) {
        // The cost of connecting falls in the first lookup's warming round, which benchLookups
        // does not time.
        if (!*kept)
            kept->reset(PQconnectdb(uri.toUtf8().constData()));
        return libpqFloor(kept->get(), sql, &value, firstRow);
    };
    return floor;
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
    ServerLoad::Loaded loaded;
    if (Error error = ServerLoad::load(uri, file, false, &loaded))
        qFatal("%s", qPrintable(error.message()));
    std::printf("\n== the same %s rows on a PostgreSQL server of the benchmark's own, on a Unix "
                "socket (median of %d runs) ==\n",
                qPrintable(withSeparators(loaded.rows)), runs);
    std::printf("floor: libpq alone on the same statement and value, every value copied into a "
                "std::string\n");
    printTableHeader();
    const QString connectionString = CodeDatabase::serverConnectionString(uri);
    const Floor floor = libpqAlone(uri);
    // Kept in a variable so that the lookups still run and print after a listing that disagreed.
    const bool agree = benchListing(connectionString, floor, runs);
    return benchLookups(connectionString, floor, probe, runs) && agree;
}
