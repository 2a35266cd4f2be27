// One user of the code table in a process of its own, for the fault tests.
//
//   faultworker serve SOURCE BUSY_MS   answers commands on standard input
//   faultworker save SOURCE SEED       saves rows until it is killed
//   faultworker share SOURCE INDEX WORKERS SAVES
//                                      saves its own rows, looking up between
//
// SOURCE is a database file, a PostgreSQL server's URI (postgresql:...), or a
// whole connection string (Provider=...).
//
// serve reads one command a line, fields separated by tabs, and answers each
// with one line:
//   open                       rows <row>...           (the whole table, read again)
//   edit ID COLUMN=VALUE...    OUTCOME BEFORE SHOWN STATE MESSAGE REASON
//   post                       OUTCOME - SHOWN STATE MESSAGE REASON   (saves the pending row again)
//   insert COLUMN=VALUE...     OUTCOME - SHOWN STATE MESSAGE REASON
//   delete ID                  OUTCOME BEFORE SHOWN STATE MESSAGE REASON
//   cancel                     cancelled - SHOWN STATE - -
//   exec SQL                   ok | error MESSAGE
//                              (another program on the file: once this user has
//                              read the table, SQL runs on a connection of the
//                              engine's own beside it, kept while it holds a
//                              transaction)
// A row is its values joined by '|'; ID is the value of the last column.
// OUTCOME is saved, deleted, refused or missing (no such row in this user's
// result); BEFORE is the row as read, SHOWN the current row as the user sees
// it afterwards, STATE browse, edit or insert, REASON the number of the
// refusal's Error::Reason.
//
// save gives every column of a row the same generation, one more than the
// row had, over and over; it prints "committed ROW GENERATION" after each save.
//
// share is one of WORKERS copies of the program on one file, each saving
// only the rows whose place in the table is INDEX modulo WORKERS, so that no
// two of them ever conflict. It gives the first column of such a row a new
// value SAVES times, and lists the whole table again after every third save.
// With INDEX equal to WORKERS it only looks the table up, SAVES times. It
// prints "saved ID VALUE" after each save, "refused REASON MESSAGE" for a save
// and "lookup-refused REASON MESSAGE" for a lookup that failed, then "done".

#include "codedatabase.h"
#include "connection.h"
#include "console.h"
#include "generation.h"
#include "query.h"
#include "sqlite/sqlite.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int columnCount = 6;

QString shownRow(const TADOQuery &query, int row)
{
    if (row < 0)
        return QStringLiteral("-");
    QStringList values;
    for (int c = 0; c < query.fieldCount(); ++c)
        values << query.value(row, c).toString();
    return values.join(QLatin1Char('|'));
}

QString stateName(DataSetState state)
{
    switch (state) {
    case DataSetState::Inactive:
        return QStringLiteral("inactive");
    case DataSetState::Browse:
        return QStringLiteral("browse");
    case DataSetState::Edit:
        return QStringLiteral("edit");
    case DataSetState::Insert:
        return QStringLiteral("insert");
    }
    return QString();
}

int findRow(const TADOQuery &query, const QString &id)
{
    for (int r = 0; r < query.recordCount(); ++r) {
        if (query.value(r, query.fieldCount() - 1).toString() == id)
            return r;
    }
    return -1;
}

QString message(const Error &error)
{
    QString text = error.message();
    text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// COLUMN=VALUE fields into the current row.
Error setValues(TADOQuery &query, const QStringList &assignments)
{
    for (const QString &assignment : assignments) {
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        if (Error error = query.setFieldText(assignment.left(eq).toInt(), assignment.mid(eq + 1)))
            return error;
    }
    return {};
}

QString reply(const QString &outcome, const QString &before, const TADOQuery &query,
              const Error &error)
{
    return QStringList{outcome,
                       before,
                       shownRow(query, query.currentRow()),
                       stateName(query.state()),
                       message(error),
                       error ? QString::number(error.reason()) : QStringLiteral("-")}
        .join(QLatin1Char('\t'));
}

QString saveReply(const QString &before, const TADOQuery &query, const Error &error)
{
    return reply(error ? QStringLiteral("refused") : QStringLiteral("saved"), before, query, error);
}

// The engine's own connection of the `exec` command, open while its
// transaction is.
Sqlite::Database besideTheProgram;

QString runBeside(TADOQuery &query, const QString &source, const QString &sql)
{
    if (!query.Active()) {
        if (Error error = query.Open())
            return QStringLiteral("error\t") + message(error);
    }
    if (!besideTheProgram.get()) {
        if (Error error = besideTheProgram.open(source, Sqlite::Database::ReadWrite))
            return QStringLiteral("error\t") + message(error);
    }
    const Error error = besideTheProgram.exec(sql);
    if (sqlite3_get_autocommit(besideTheProgram.get()))
        besideTheProgram = Sqlite::Database();
    return error ? QStringLiteral("error\t") + message(error) : QStringLiteral("ok");
}

QString answer(const QString &source, TADOQuery &query, const QStringList &command)
{
    const QString verb = command.value(0);
    if (verb == QLatin1String("open")) {
        query.Close();
        if (Error error = query.Open())
            return QStringLiteral("error\t") + message(error);
        QStringList rows{QStringLiteral("rows")};
        for (int r = 0; r < query.recordCount(); ++r)
            rows << shownRow(query, r);
        return rows.join(QLatin1Char('\t'));
    }
    if (verb == QLatin1String("edit") || verb == QLatin1String("delete")) {
        const int row = findRow(query, command.value(1));
        if (row < 0)
            return reply(QStringLiteral("missing"), QStringLiteral("-"), query, Error());
        if (Error error = query.moveTo(row))
            return reply(QStringLiteral("refused"), QStringLiteral("-"), query, error);
        const QString before = shownRow(query, row);
        if (verb == QLatin1String("delete")) {
            const Error error = query.remove();
            return reply(error ? QStringLiteral("refused") : QStringLiteral("deleted"), before,
                         query, error);
        }
        Error error = query.edit();
        if (!error)
            error = setValues(query, command.mid(2));
        if (!error)
            error = query.post();
        return saveReply(before, query, error);
    }
    if (verb == QLatin1String("post"))
        return saveReply(QStringLiteral("-"), query, query.post());
    if (verb == QLatin1String("insert")) {
        Error error = query.append();
        if (!error)
            error = setValues(query, command.mid(1));
        if (!error)
            error = query.post();
        return saveReply(QStringLiteral("-"), query, error);
    }
    if (verb == QLatin1String("cancel")) {
        query.cancel();
        return reply(QStringLiteral("cancelled"), QStringLiteral("-"), query, Error());
    }
    if (verb == QLatin1String("exec"))
        return runBeside(query, source, command.value(1));
    return QStringLiteral("error\tunknown command ") + verb;
}

int serve(const QString &source, TADOQuery &query)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList command = QString::fromStdString(line).split(QLatin1Char('\t'));
        if (command.value(0) == QLatin1String("quit"))
            break;
        std::cout << answer(source, query, command).toStdString() << std::endl;
    }
    return 0;
}

int saveForever(TADOQuery &query, quint32 seed)
{
    if (Error error = query.Open()) {
        std::printf("error %s\n", qPrintable(error.message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QRandomGenerator random(seed);
    for (;;) {
        const int row = int(random.bounded(quint32(query.recordCount())));
        const qint64 generation
            = query.value(row, 0).toString().section(QLatin1Char(':'), 0, 0).toLongLong() + 1;
        Error error = query.moveTo(row);
        if (!error)
            error = query.edit();
        for (int c = 0; !error && c < columnCount; ++c)
            error = query.setFieldText(c, generationText(generation, c));
        if (!error)
            error = query.post();
        if (error) {
            std::printf("error %s\n", qPrintable(error.message()));
            return 1;
        }
        std::printf("committed %d %lld\n", row, generation);
        std::fflush(stdout);
    }
}

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int shareRows(TADOQuery &query, int index, int workers, int saves)
{
    const bool onlyLooking = index == workers;
    for (int i = 0; i < saves; ++i) {
        if (!query.Active() || i % 3 == 2 || onlyLooking) {
            query.Close();
            if (Error error = query.Open()) {
                print(
                    QStringLiteral("lookup-refused %1 %2").arg(error.reason()).arg(message(error)));
                continue;
            }
        }
        if (onlyLooking)
            continue;
        const int owned = query.recordCount() / workers;
        const int row = index + workers * (i % owned);
        const QString value = QStringLiteral("w%1-%2").arg(index).arg(i);
        Error error = query.moveTo(row);
        if (!error)
            error = query.edit();
        if (!error)
            error = query.setFieldText(0, value);
        if (!error)
            error = query.post();
        if (error) {
            print(QStringLiteral("refused %1 %2").arg(error.reason()).arg(message(error)));
            query.cancel();
            continue;
        }
        print(QStringLiteral("saved %1 %2")
                  .arg(shownRow(query, row).section(QLatin1Char('|'), -1), value));
    }
    print(QStringLiteral("done"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Its lines end in "\n" on every platform: the tests read them so.
    Console::useBinaryStreams();
    const QStringList arguments = app.arguments();
    const bool sharing = arguments.value(1) == QLatin1String("share");
    if (arguments.size() != (sharing ? 6 : 4)) {
        std::fprintf(stderr,
                     "usage: faultworker serve SOURCE BUSY_MS | save SOURCE SEED"
                     " | share SOURCE INDEX WORKERS SAVES\n");
        return 2;
    }
    TADOConnection connection;
    // A file, or a server's URI.
    const QString source = arguments[2];
    if (source.startsWith(QLatin1String("postgresql:")))
        connection.setConnectionString(CodeDatabase::serverConnectionString(source));
    else if (source.startsWith(QLatin1String("Provider=")))
        connection.setConnectionString(source);
    else
        connection.setConnectionString(QStringLiteral("Data Source=") + source);
    TADOQuery query;
    query.setConnection(&connection);
    query.setSQL({QStringLiteral("select * from abcd")});
    if (arguments[1] == QLatin1String("serve")) {
        connection.setBusyTimeoutMs(arguments[3].toInt());
        return serve(source, query);
    }
    connection.setBusyTimeoutMs(5000);
    if (sharing)
        return shareRows(query, arguments[3].toInt(), arguments[4].toInt(), arguments[5].toInt());
    return saveForever(query, arguments[3].toUInt());
}
