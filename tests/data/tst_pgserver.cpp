// The throw-away PostgreSQL server of the tests: its own socket and no TCP,
// databases and statements, ending sessions, restarts, the roles the tests of
// refusals need, and nothing left behind, even by a test that is killed.

#include "pgserver.h"
#include "postgresql/pglink.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <libpq-fe.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// PQconnectdb blocks until the attempt is decided and gives back a connection object even when it
// failed. Callers therefore have to look at PQstatus first; PQerrorMessage on the same object
// still holds the reason.
LibpqHandle openSession(const QString &uri)
{
    return LibpqHandle(PQconnectdb(uri.toUtf8().constData()));
}

// Runs a statement on an open connection; its SQLSTATE, empty when it succeeded.
QString stateOf(PGconn *connection, const char *sql)
{
    // PQexec can return null, for instance when the statement could not be sent. Both calls below
    // accept that: the status then reads as a fatal error and the error field as null.
    const PgResult result(PQexec(connection, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    // Errors that libpq raises itself, such as a lost connection, carry no SQLSTATE. They become
    // "no state", so that a failure is not mistaken for the empty text that means success.
    const char *state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK
        ? QString()
        : QString::fromLatin1(state ? state : "no state");
}

// The first line of postmaster.pid is the process number of the main server process. The result is
// 0 when there is no such file or no number in it, and processAlive() takes 0 as not running.
qint64 postmasterPid(const QString &socketDir)
{
    QFile pidFile(socketDir + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    return pidFile.readLine().trimmed().toLongLong();
}

// A process that ended but was not yet reaped by its parent (init, for the
// server) counts as gone.
bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    // The command name stands in parentheses and may itself hold blanks or a ')', so the search
    // runs from the end. In "42 (a) b) Z 1" the last ')' is at 8 and the state letter at 10.
    // Without a ')' the sum is 1, which the check below turns down.
    const qsizetype state = fields.lastIndexOf(')') + 2;
    return state > 1 && state < fields.size() && fields[state] != 'Z';
}

// The processes whose command line names the folder: the server's, and a
// watcher still at work.
QStringList processesNaming(const QString &folder)
{
    QStringList found;
    const QByteArray needle = QFile::encodeName(folder);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Entries such as "self" convert to 0 and are skipped. A process that ends between the
        // listing and the open is passed over as well. The arguments in cmdline are separated by
        // zero bytes, which do not stop the search in a QByteArray.
        if (pid.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly)
            && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

// The inodes of the TCP sockets that listen, over IPv4 and IPv6.
QSet<QString> listeningTcpInodes()
{
    QSet<QString> inodes;
    for (const QString &table :
         {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        // A kernel without IPv6 has no tcp6 table, so a table that cannot be opened counts as
        // empty.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first line holds the column headings.
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // Column 3 is the socket's state in hexadecimal, 0A for listening, and column 9 its
            // inode. The inode stays a text, so it compares directly with what socketInodesOf()
            // gives.
            if (fields.size() > 9 && fields[3] == "0A")
                inodes << QString::fromLatin1(fields[9]);
        }
    }
    return inodes;
}

QStringList socketInodesOf(qint64 pid)
{
    QStringList inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // QDir lists a link whose target does not exist only with the System filter. Without it the
    // sockets would be missing from the list.
    for (const QString &fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // The link of a socket names no file, only its inode: socket:[12345].
        QByteArray target(256, '\0');
        // readlink adds no closing zero byte and gives -1 on failure, for instance for a
        // descriptor closed since the listing. Cutting the buffer to the reported size, or to
        // nothing, covers both.
        const ssize_t size = readlink(QFile::encodeName(fds.filePath(fd)).constData(),
                                      target.data(), target.size());
        target.truncate(size > 0 ? int(size) : 0);
        if (target.startsWith("socket:["))
            inodes << QString::fromLatin1(target.mid(8).chopped(1));
    }
    return inodes;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and all but the last two share m_server.
// Databases and roles made by one test are still there for the next, so each test picks names of
// its own, and a test that stops the server has to start it again.
class TestPgServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listensOnItsOwnSocketOnly();
    void runsStatementsInADatabaseOfItsOwn();
    void terminateBackendsEndsTheOtherSessions();
    void restartEndsSessionsAndKeepsTheData();
    void refusesConnectionsWhileStopped();
    void passwordRoleMustGiveItsPassword_data();
    void passwordRoleMustGiveItsPassword();
    void roleWithoutRightsIsRefused();
    void leavesNothingBehind();
    void leavesNothingBehindWhenTheTestIsKilled();

private:
    std::unique_ptr<PgServer> m_server;
};

void TestPgServer::initTestCase()
{
    m_server = std::make_unique<PgServer>();
    // A failure in initTestCase() makes Qt Test skip the test functions, which is why they use
    // m_server without checking it.
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

void TestPgServer::listensOnItsOwnSocketOnly()
{
    const QString folder = m_server->socketDir();
    QVERIFY(QFileInfo(folder + QStringLiteral("/.s.PGSQL.5432")).exists());
    const QList<QVariantList> where
        = m_server->query(QStringLiteral("postgres"),
                          QStringLiteral("SELECT current_setting('data_directory'),"
                                         " current_setting('listen_addresses')"));
    QCOMPARE(where.value(0).value(0).toString(), folder + QStringLiteral("/data"));
    QCOMPARE(where.value(0).value(1).toString(), QString());

    const qint64 pid = postmasterPid(folder);
    QVERIFY(processAlive(pid));
    const QStringList sockets = socketInodesOf(pid);
    // An empty list would let the loop below pass without having compared anything.
    QVERIFY2(!sockets.isEmpty(), "the server's sockets cannot be seen");
    const QSet<QString> listening = listeningTcpInodes();
    for (const QString &inode : sockets)
        QVERIFY2(!listening.contains(inode), "the server listens on TCP");
}

void TestPgServer::runsStatementsInADatabaseOfItsOwn()
{
    const QString uri = m_server->createDatabase(QStringLiteral("probe"));
    QVERIFY(uri.startsWith(QLatin1String("postgresql:///probe?host=")));
    m_server->query(QStringLiteral("probe"),
                    QStringLiteral("CREATE TABLE t (a text, b text);"
                                   "INSERT INTO t VALUES ('北京', NULL), ('', '100000')"));
    // Ascending order puts NULL last, so the row inserted second comes first. The empty text and
    // NULL are expected as different values.
    const QList<QVariantList> expected
        = {{QString(""), QStringLiteral("100000")}, {QStringLiteral("北京"), QVariant()}};
    QCOMPARE(
        m_server->query(QStringLiteral("probe"), QStringLiteral("SELECT a, b FROM t ORDER BY b")),
        expected);

    // The URI reaches the same database, as the superuser, without a password.
    LibpqHandle connection = openSession(uri);
    QVERIFY2(PQstatus(connection.get()) == CONNECTION_OK, PQerrorMessage(connection.get()));
    QCOMPARE(stateOf(connection.get(), "SELECT a FROM t"), QString());
    QCOMPARE(QString::fromUtf8(PQuser(connection.get())), PgServer::superuser());

    QString error;
    // The column does not exist, so the server's message has to name it. The null pointer stands
    // where the rows would go.
    QVERIFY(!m_server->tryQuery(QStringLiteral("probe"), QStringLiteral("SELECT nothing FROM t"),
                                nullptr, &error));
    QVERIFY2(error.contains(QLatin1String("nothing")), qPrintable(error));
}

void TestPgServer::terminateBackendsEndsTheOtherSessions()
{
    const QString uri = m_server->createDatabase(QStringLiteral("ended"));
    LibpqHandle first = openSession(uri);
    LibpqHandle second = openSession(uri);
    LibpqHandle elsewhere = openSession(m_server->uri(QStringLiteral("postgres")));
    for (PGconn *connection : {first.get(), second.get(), elsewhere.get()})
        QVERIFY2(PQstatus(connection) == CONNECTION_OK, PQerrorMessage(connection));

    // Only the two sessions in "ended" count. The one in "postgres" has to survive, which shows
    // that the call is limited to the named database.
    QCOMPARE(m_server->terminateBackends(QStringLiteral("ended")), 2);
    for (PGconn *ended : {first.get(), second.get()}) {
        // libpq notices a closed connection only when it uses it. The statement therefore has to
        // come before the look at PQstatus, which would otherwise still report the old state.
        QVERIFY(!stateOf(ended, "SELECT 1").isEmpty());
        QCOMPARE(PQstatus(ended), CONNECTION_BAD);
    }
    QCOMPARE(stateOf(elsewhere.get(), "SELECT 1"), QString());
    QCOMPARE(m_server->terminateBackends(QStringLiteral("ended")), 0);
}

void TestPgServer::restartEndsSessionsAndKeepsTheData()
{
    const QString uri = m_server->createDatabase(QStringLiteral("restarted"));
    m_server->query(QStringLiteral("restarted"),
                    QStringLiteral("CREATE TABLE kept AS SELECT 7 AS n"));
    LibpqHandle before = openSession(uri);
    QVERIFY(PQstatus(before.get()) == CONNECTION_OK);
    // Read before the restart, because the new server writes its own number into the same file.
    const qint64 oldPid = postmasterPid(m_server->socketDir());

    QVERIFY2(m_server->restart(), qPrintable(m_server->errorString()));
    QVERIFY(m_server->isRunning());
    QVERIFY(postmasterPid(m_server->socketDir()) != oldPid);
    QVERIFY(!stateOf(before.get(), "SELECT 1").isEmpty());
    QCOMPARE(m_server->query(QStringLiteral("restarted"), QStringLiteral("SELECT n FROM kept")),
             QList<QVariantList>{{QStringLiteral("7")}});
}

void TestPgServer::refusesConnectionsWhileStopped()
{
    const QString uri = m_server->uri(QStringLiteral("postgres"));
    QVERIFY2(m_server->stop(), qPrintable(m_server->errorString()));
    QVERIFY(!m_server->isRunning());
    LibpqHandle refused = openSession(uri);
    QVERIFY(PQstatus(refused.get()) == CONNECTION_BAD);
    // The socket file has to be gone too, so the refusal does not come from a file left without a
    // listener.
    QVERIFY(!QFileInfo::exists(m_server->socketDir() + QStringLiteral("/.s.PGSQL.5432")));

    // The later tests need the shared server running. The URI taken before the stop has to work
    // again, so the socket folder must stay the same.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    LibpqHandle accepted = openSession(uri);
    QVERIFY2(PQstatus(accepted.get()) == CONNECTION_OK, PQerrorMessage(accepted.get()));
}

void TestPgServer::passwordRoleMustGiveItsPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    // A null text means that no password is put into the URI at all; the test asks isNull(), not
    // isEmpty().
    QTest::newRow("none") << QString() << false;
    QTest::newRow("wrong") << QStringLiteral("Lantern-8") << false;
    QTest::newRow("its own") << QStringLiteral("Harbour-3") << true;
}

void TestPgServer::passwordRoleMustGiveItsPassword()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    // The body runs once for each data row, while roles last as long as the server. The flag makes
    // them in whichever row runs first.
    static bool made = false;
    if (!made) {
        m_server->createPasswordRole(QStringLiteral("counter"), QStringLiteral("Harbour-3"));
        m_server->createRole(QStringLiteral("trusted"));
        made = true;
    }

    QString uri = m_server->uri(QStringLiteral("postgres"), QStringLiteral("counter"));
    if (!password.isNull())
        uri += QStringLiteral("&password=") + password;
    LibpqHandle connection = openSession(uri);
    QCOMPARE(PQstatus(connection.get()) == CONNECTION_OK, accepted);
    // Tells a refusal for want of a password from other failures to connect.
    if (password.isNull())
        QVERIFY(PQconnectionNeedsPassword(connection.get()));

    // Everyone else still comes in without one.
    LibpqHandle trusted
        = openSession(m_server->uri(QStringLiteral("postgres"), QStringLiteral("trusted")));
    QVERIFY2(PQstatus(trusted.get()) == CONNECTION_OK, PQerrorMessage(trusted.get()));
}

void TestPgServer::roleWithoutRightsIsRefused()
{
    m_server->createDatabase(QStringLiteral("guarded"));
    m_server->query(QStringLiteral("guarded"), QStringLiteral("CREATE TABLE abcd (a text)"));
    m_server->createRole(QStringLiteral("visitor"));
    LibpqHandle visitor
        = openSession(m_server->uri(QStringLiteral("guarded"), QStringLiteral("visitor")));
    QVERIFY2(PQstatus(visitor.get()) == CONNECTION_OK, PQerrorMessage(visitor.get()));
    // 42501 is the SQLSTATE for insufficient privilege. Logging in succeeds, so it is the single
    // statements that are refused: reading the table, then creating one.
    QCOMPARE(stateOf(visitor.get(), "SELECT * FROM abcd"), QStringLiteral("42501"));
    QCOMPARE(stateOf(visitor.get(), "CREATE TABLE own (a text)"), QStringLiteral("42501"));

    m_server->query(QStringLiteral("guarded"), QStringLiteral("GRANT SELECT ON abcd TO visitor"));
    // The grant takes effect in the session that is already open, without a new login.
    QCOMPARE(stateOf(visitor.get(), "SELECT * FROM abcd"), QString());
}

void TestPgServer::leavesNothingBehind()
{
    // Both outlive the block below, whose end destroys the server. The checks after it follow at
    // once, without waiting, so the destructor must have finished the clean-up when it returns.
    QString folder;
    qint64 pid = 0;
    {
        PgServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        folder = server.socketDir();
        pid = postmasterPid(folder);
        QVERIFY(processAlive(pid));
        LibpqHandle open = openSession(server.uri(QStringLiteral("postgres")));
        QVERIFY(PQstatus(open.get()) == CONNECTION_OK);
    }
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!processAlive(pid));
    QCOMPARE(processesNaming(folder), QStringList());
}

void TestPgServer::leavesNothingBehindWhenTheTestIsKilled()
{
    QProcess abandoned;
    // Runs this same program again; main() takes the other branch for this argument.
    abandoned.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--abandon")});
    QVERIFY(abandoned.waitForFinished(120000));
    // Death by a signal counts as a crash. A child that could not start its server returns 1 and
    // so fails here.
    QCOMPARE(abandoned.exitStatus(), QProcess::CrashExit);
    const QStringList said = QString::fromLocal8Bit(abandoned.readAllStandardOutput()).split('\n');
    QVERIFY2(said.size() >= 2,
             qPrintable(QString::fromLocal8Bit(abandoned.readAllStandardError())));
    const QString folder = said[0];
    const qint64 pid = said[1].toLongLong();
    // Without these two checks a garbled line would pass below as a folder and a process that are
    // gone.
    QVERIFY(folder.contains(QLatin1String("pgserver-")));
    QVERIFY(pid > 0);

    // A killed process cannot clean up after itself, so the work goes on after its end. The
    // condition is polled for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder) && !processAlive(pid)
                                 && processesNaming(folder).isEmpty(),
                             30000);
}

// With --abandon: starts a server, says where, and is killed as a timeout
// would kill it, without a chance to clean up.
int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--abandon") == 0) {
        QCoreApplication app(argc, argv);
        PgServer server;
        if (!server.isRunning()) {
            fprintf(stderr, "%s\n", qPrintable(server.errorString()));
            return 1;
        }
        printf("%s\n%lld\n", qPrintable(server.socketDir()), postmasterPid(server.socketDir()));
        // Output to a pipe is buffered and SIGKILL discards the buffer, so without the flush the
        // parent would read nothing.
        fflush(stdout);
        raise(SIGKILL);
    }
    // Destruction runs in reverse order, so the test and its server go while the application
    // object still exists.
    QCoreApplication app(argc, argv);
    TestPgServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pgserver.moc"
