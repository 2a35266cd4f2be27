#include "pglink.h"

#include "engine.h"
#include "serverpassword.h"
#include "socketwait.h"

#include <QDeadlineTimer>

#include <libpq-fe.h>

#include <vector>

namespace {

// How long a wait goes between two questions to the cancel check.
constexpr int stepMs = 25;
// How long connecting may take when the URI does not say.
constexpr int connectTimeoutSeconds = 10;
// How long a server has to answer a cancelled statement.
constexpr int cancelAnswerMs = 3000;

struct ConninfoFree
{
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};
using Conninfo = std::unique_ptr<PQconninfoOption, ConninfoFree>;

// The URI parsed; nothing when it is no URI libpq reads. libpq's own message
// for a malformed URI may repeat parts of it, a password among them, so it is
// never passed on.
Conninfo parse(const QString &uri)
{
    return Conninfo(PQconninfoParse(uri.toUtf8().constData(), nullptr));
}

QString option(const Conninfo &options, const char *keyword)
{
    for (const PQconninfoOption *o = options.get(); o && o->keyword; ++o) {
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            return QString::fromUtf8(o->val);
    }
    return QString();
}

QString serverMessage(const PGconn *connection)
{
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

// The reason of a server's refusal, by its SQLSTATE's class and code.
Error::Reason reasonOf(const QByteArray &state)
{
    if (state.startsWith("08"))
        return Error::Unreachable;
    if (state.startsWith("23") || state == "P0001" || state == "27000")
        return Error::FileRules;
    if (state == "42501" || state == "25006")
        return Error::ReadOnly;
    if (state == "42P01" || state == "42703" || state == "3D000")
        return Error::NotFound;
    if (state == "57014")
        return Error::Cancelled;
    // A prepared statement whose table changed, or that the server forgot.
    if (state == "0A000" || state == "26000")
        return Error::SchemaChanged;
    if (state == "40001" || state == "40P01" || state == "55P03")
        return Error::Busy;
    if (state == "53100")
        return Error::DiskFull;
    if (state == "53200" || state == "54000")
        return Error::TooLarge;
    if (state.startsWith("57P") || state.startsWith("28"))
        return Error::Unreachable;
    return Error::Failed;
}

} // namespace

void PgResultFree::operator()(pg_result *result) const
{
    PQclear(result);
}

void LibpqHandleFree::operator()(pg_conn *connection) const
{
    PQfinish(connection);
}

PgLink::PgLink(CancelCheck *cancel)
    : m_cancel(cancel)
{
}

PgLink::~PgLink()
{
    disconnect();
}

Error PgLink::checkUri(const QString &uri)
{
    const Conninfo options = parse(uri);
    if (!options) {
        return Error::failure(QStringLiteral("数据库服务器的连接设置不是有效的 PostgreSQL URI"
                                             "（postgresql://主机:端口/数据库?sslmode=...）。"));
    }
    if (!option(options, "password").isEmpty())
        return ServerPassword::refused();
    return {};
}

QString PgLink::describeUri(const QString &uri)
{
    const Conninfo options = parse(uri);
    const QString host = option(options, "host");
    const QString port = option(options, "port");
    const QString database = option(options, "dbname");
    return QStringLiteral("%1%2/%3").arg(host.isEmpty() ? QStringLiteral("localhost") : host,
                                         port.isEmpty() ? QString() : QLatin1Char(':') + port,
                                         database);
}

Error PgLink::checkEncoding(pg_conn *connection)
{
    // The server reports its encoding at every connect: no statement needed.
    const QString encoding = QString::fromUtf8(PQparameterStatus(connection, "server_encoding"));
    if (encoding == QLatin1String("UTF8"))
        return {};
    const QString database = QString::fromUtf8(PQdb(connection));
    return Error::failure(
        QStringLiteral("数据库服务器上的数据库 %1 的字符编码是 %2，不是 UTF8：这样的数据库"
                       "存不下或比较不对汉字的地名，查询会出错或找到不相干的行。请建立一个 UTF8 "
                       "编码的数据库（例如 createdb -E UTF8 -T template0 --locale=C.UTF-8 %1），"
                       "用 quorvale-server-load 把代码表载入其中，再连接它。")
            .arg(database, encoding.isEmpty() ? QStringLiteral("未知") : encoding));
}

// Connects without blocking, so that the cancel check is asked while the server
// takes its time; the time-out that libpq keeps only for blocking connects
// is kept here.
Error PgLink::connect(const QString &uri)
{
    disconnect();
    if (Error error = checkUri(uri))
        return error;
    m_uri = uri;
    m_server = describeUri(uri);
    const Conninfo options = parse(uri);
    const int timeout = option(options, "connect_timeout").toInt() > 0
        ? option(options, "connect_timeout").toInt()
        : connectTimeoutSeconds;

    const QByteArray dbname = uri.toUtf8();
    const char *keywords[] = {"dbname",     "client_encoding", "fallback_application_name",
                              "keepalives", "keepalives_idle", nullptr};
    const char *values[] = {dbname.constData(), "UTF8", "quorvale", "1", "30", nullptr};
    m_connection = PQconnectStartParams(keywords, values, 1);
    if (!m_connection)
        return Error::failure(Error::TooLarge, QStringLiteral("无法连接数据库服务器：内存不足"));

    const QDeadlineTimer deadline(std::chrono::seconds{timeout});
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (PQstatus(m_connection) != CONNECTION_BAD && status != PGRES_POLLING_OK
           && status != PGRES_POLLING_FAILED) {
        if (deadline.hasExpired()) {
            disconnect();
            return Error::failure(Error::Unreachable,
                                  QStringLiteral("无法连接数据库服务器 %1：%2 秒内没有回应。")
                                      .arg(m_server)
                                      .arg(timeout));
        }
        if (Error error = wait(status == PGRES_POLLING_WRITING)) {
            disconnect();
            return error;
        }
        status = PQconnectPoll(m_connection);
    }
    if (PQstatus(m_connection) != CONNECTION_OK) {
        QString message = serverMessage(m_connection);
        // libpq says what went wrong with a login, not what to do about it.
        if (PQconnectionNeedsPassword(m_connection))
            message = QStringLiteral("服务器要求密码，但没有找到。%1（%2）")
                          .arg(ServerPassword::place(), message);
        else if (PQconnectionUsedPassword(m_connection))
            message = QStringLiteral("服务器拒绝了登录（%1）").arg(message);
        disconnect();
        return Error::failure(Error::Unreachable,
                              QStringLiteral("无法连接数据库服务器 %1：%2").arg(m_server, message));
    }
    PQsetnonblocking(m_connection, 0);
    if (Error error = checkEncoding(m_connection)) {
        disconnect();
        return error;
    }
    return {};
}

void PgLink::disconnect()
{
    PQfinish(m_connection);
    m_connection = nullptr;
}

bool PgLink::isConnected() const
{
    return m_connection && PQstatus(m_connection) == CONNECTION_OK;
}

Error PgLink::reconnect()
{
    if (m_uri.isEmpty())
        return Error::failure(Error::Unreachable, QStringLiteral("没有连接数据库服务器"));
    return connect(m_uri);
}

// Waits for the connection's socket a short step at a time; false from the
// cancel check ends the wait as cancelled.
Error PgLink::wait(bool writing)
{
    const int socket = PQsocket(m_connection);
    while (SocketWait::ready(socket, writing, stepMs) == 0) {
        if (m_cancel && !m_cancel->keepGoing())
            return Error::failure(Error::Cancelled, QStringLiteral("操作已被取消。"));
    }
    return {};
}

void PgLink::cancel()
{
    if (PGcancel *cancel = PQgetCancel(m_connection)) {
        char message[256];
        PQcancel(cancel, message, sizeof message);
        PQfreeCancel(cancel);
    }
}

Error PgLink::lost() const
{
    return Error::failure(Error::Unreachable,
                          QStringLiteral("与数据库服务器 %1 的连接中断了。").arg(m_server));
}

Error PgLink::failure(const pg_result *result) const
{
    if (!m_connection || PQstatus(m_connection) != CONNECTION_OK)
        return lost();
    const QByteArray state
        = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    const QString message = result ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed()
                                   : serverMessage(m_connection);
    return Error::failure(
        reasonOf(state),
        QStringLiteral("数据库服务器 %1 拒绝了这个操作：%2").arg(m_server, message));
}

namespace {

// Parameters as libpq takes them: text, a null pointer for NULL.
struct Parameters
{
    explicit Parameters(const QList<PgLink::Value> &parameters)
    {
        for (const PgLink::Value &value : parameters) {
            values.push_back(value.isNull() ? nullptr : value.constData());
            lengths.push_back(int(value.size()));
        }
    }
    int count() const { return int(values.size()); }
    std::vector<const char *> values;
    std::vector<int> lengths;
};

} // namespace

Error PgLink::send(const QString &sql, const QList<Value> &parameters)
{
    if (!isConnected())
        return lost();
    const Parameters values(parameters);
    const QByteArray text = sql.toUtf8();
    if (!PQsendQueryParams(m_connection, text.constData(), values.count(), nullptr,
                           values.values.data(), values.lengths.data(), nullptr, 0))
        return failure();
    return {};
}

Error PgLink::prepare(const QByteArray &name, const QString &sql, int parameters,
                      PgResult *description)
{
    if (!isConnected())
        return lost();
    if (!PQsendPrepare(m_connection, name.constData(), sql.toUtf8().constData(), parameters,
                       nullptr))
        return failure();
    PgResult prepared;
    if (Error error = finish(false, nullptr, nullptr, &prepared))
        return error;
    if (!PQsendDescribePrepared(m_connection, name.constData()))
        return failure();
    return finish(false, nullptr, nullptr, description);
}

Error PgLink::runPrepared(const QByteArray &name, const QList<Value> &parameters,
                          const std::function<Error(const pg_result *)> &describe,
                          const std::function<Error(const pg_result *)> &row)
{
    if (!isConnected())
        return lost();
    const Parameters values(parameters);
    if (!PQsendQueryPrepared(m_connection, name.constData(), values.count(), values.values.data(),
                             values.lengths.data(), nullptr, 0))
        return failure();
    PQsetSingleRowMode(m_connection);
    return finish(true, describe, row, nullptr);
}

Error PgLink::run(const QString &sql, const QList<Value> &parameters, PgResult *result)
{
    result->reset();
    if (Error error = send(sql, parameters))
        return error;
    return finish(false, nullptr, nullptr, result);
}

// The connection is a blocking one once connected: sending a chunk waits
// for the server to take it, as a statement's text does, and the cancel check is
// asked only while the server's answer is awaited.
Error PgLink::copyIn(const QString &sql, const std::function<Error(QByteArray *)> &next,
                     qint64 *rows)
{
    PgResult started;
    if (Error error = run(sql, {}, &started))
        return error;
    if (PQresultStatus(started.get()) != PGRES_COPY_IN)
        return Error::failure(QStringLiteral("数据库服务器 %1 没有等待 COPY 的数据").arg(m_server));
    Error failed;
    QByteArray chunk;
    for (;;) {
        chunk.clear();
        failed = next(&chunk);
        if (failed || chunk.isEmpty())
            break;
        if (PQputCopyData(m_connection, chunk.constData(), int(chunk.size())) != 1)
            return failure();
    }
    // Ending the copy with a message makes the server throw the rows away.
    if (PQputCopyEnd(m_connection, failed ? "the rows could not be read" : nullptr) != 1)
        return failed ? failed : failure();
    PgResult result;
    const Error finished = finish(false, nullptr, nullptr, &result);
    if (failed || finished)
        return failed ? failed : finished;
    *rows = QByteArray(PQcmdTuples(result.get())).toLongLong();
    return {};
}

// Reads what the server sends until it is done. A failure on our side, or a
// wait the user stops, asks the server to cancel the statement, and the rest
// is read and dropped, so that the connection stays usable; a server that
// does not answer the cancel in time loses the connection instead.
Error PgLink::finish(bool singleRow, const std::function<Error(const pg_result *)> &describe,
                     const std::function<Error(const pg_result *)> &row, PgResult *whole)
{
    Error error;
    bool described = !singleRow;
    QDeadlineTimer cancelled(QDeadlineTimer::Forever);
    const auto stop = [&](const Error &reason) {
        if (!error)
            error = reason;
        if (cancelled.isForever()) {
            cancel();
            cancelled.setRemainingTime(cancelAnswerMs);
        }
    };
    for (;;) {
        while (PQisBusy(m_connection)) {
            if (cancelled.hasExpired()) {
                disconnect();
                return error;
            }
            if (Error waited = wait(false))
                stop(waited);
            if (!PQconsumeInput(m_connection))
                return error ? error : failure();
        }
        PgResult result(PQgetResult(m_connection));
        if (!result)
            break;
        switch (PQresultStatus(result.get())) {
        case PGRES_SINGLE_TUPLE:
            if (error)
                break;
            if (!described) {
                described = true;
                if (Error failed = describe(result.get())) {
                    stop(failed);
                    break;
                }
            }
            if (Error failed = row(result.get()))
                stop(failed);
            break;
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
            if (!described && !error) {
                described = true;
                if (Error failed = describe(result.get()))
                    stop(failed);
            }
            if (whole && !error)
                *whole = std::move(result);
            break;
        case PGRES_COPY_IN:
            // The server waits for a COPY's rows until it is told they end:
            // the caller sends them, unless the wait was stopped.
            if (whole && !error) {
                *whole = std::move(result);
                return {};
            }
            PQputCopyEnd(m_connection, "cancelled");
            break;
        default:
            if (!error)
                error = failure(result.get());
            break;
        }
    }
    return error;
}
