#pragma once

// The one client of PostgreSQL servers, over libpq.

#include "error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct pg_conn;
struct pg_result;
class CancelCheck;

// A result of the server's, freed however the scope is left.
struct PgResultFree
{
    void operator()(pg_result *result) const;
};
using PgResult = std::unique_ptr<pg_result, PgResultFree>;

// A connection of libpq's own, closed however the scope is left: for code
// that talks to a server directly rather than through a PgLink's waits.
struct LibpqHandleFree
{
    void operator()(pg_conn *connection) const;
};
using LibpqHandle = std::unique_ptr<pg_conn, LibpqHandleFree>;

// One connection to a PostgreSQL server, through libpq, on which every wait
// (connecting, a statement's answer) goes in short steps and asks the
// cancel check in between: a slow or silent server holds the program only as long
// as the user lets it, and a stopped wait cancels the statement on the
// server. A password in the connection's URI is refused before anything is
// sent, and no message ever repeats the URI.
class PgLink
{
public:
    explicit PgLink(CancelCheck *cancel);
    ~PgLink();
    PgLink(const PgLink &) = delete;
    PgLink &operator=(const PgLink &) = delete;

    // Whether the URI is one to connect with: well formed, and without a
    // password, which belongs in libpq's password file or another of its
    // ways to log in.
    static Error checkUri(const QString &uri);
    // The server and database the URI names, for messages: host, port and
    // database, nothing of the user's credentials.
    static QString describeUri(const QString &uri);
    // Whether the database of an open connection stores its text as UTF-8.
    // Another encoding cannot hold every place name (LATIN1), or holds bytes
    // that the server then compares and folds one by one (SQL_ASCII), so that
    // lookups find the wrong places; such a database is refused, with the way
    // to make one that serves.
    static Error checkEncoding(pg_conn *connection);

    Error connect(const QString &uri);
    void disconnect();
    bool isConnected() const;
    // Connects again to the same server after the connection was lost.
    Error reconnect();

    // A value for a statement's parameter: text, or none (NULL).
    using Value = QByteArray; // a null QByteArray is NULL

    // Runs one statement with its parameters ($1, $2, ...) and waits for its
    // result. Rows come whole in the result.
    Error run(const QString &sql, const QList<Value> &parameters, PgResult *result);

    // Runs a COPY ... FROM STDIN, whose rows, as COPY's text, `next` hands
    // over a chunk at a time until it hands over none; the rows the server
    // took. A failure of `next` makes the server drop what it was sent.
    Error copyIn(const QString &sql, const std::function<Error(QByteArray *chunk)> &next,
                 qint64 *rows);

    // Prepares the statement under the name, and describes its columns.
    Error prepare(const QByteArray &name, const QString &sql, int parameters,
                  PgResult *description);
    // Runs a statement prepared under the name, with the rows handed one at a
    // time to `row` as they arrive; the description of the columns comes
    // first, and stays valid throughout.
    Error runPrepared(const QByteArray &name, const QList<Value> &parameters,
                      const std::function<Error(const pg_result *columns)> &describe,
                      const std::function<Error(const pg_result *row)> &row);

    pg_conn *get() const { return m_connection; }

private:
    Error wait(bool writing);
    Error lost() const;
    Error failure(const pg_result *result = nullptr) const;
    Error send(const QString &sql, const QList<Value> &parameters);
    Error finish(bool singleRow, const std::function<Error(const pg_result *)> &describe,
                 const std::function<Error(const pg_result *)> &row, PgResult *whole);
    void cancel();

    CancelCheck *m_cancel;
    pg_conn *m_connection = nullptr;
    QString m_uri;
    QString m_server; // host and database, for messages
};
