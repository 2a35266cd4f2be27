#include "pgserver.h"

#include "postgresql/pglink.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <libpq-fe.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

const QString port = QStringLiteral("5432");
// Members of this role must give their password; everyone else is trusted.
const QString passwordGroup = QStringLiteral("password_login");

QString quotedLiteral(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''"))
        + QLatin1Char('\'');
}

QString quotedName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))
        + QLatin1Char('"');
}

// The newest server installed side by side (Debian keeps each major version in
// /usr/lib/postgresql/N/bin), else what pg_config or the PATH names.
QString findBinDir()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &name : names) {
        const QString bin = versions.filePath(name + QStringLiteral("/bin"));
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    QProcess pgConfig;
    pgConfig.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (pgConfig.waitForFinished(10000) && pgConfig.exitCode() == 0) {
        const QString bin = QString::fromLocal8Bit(pgConfig.readAllStandardOutput()).trimmed();
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

// The socket's path must fit in sockaddr_un (107 bytes), so a long TMPDIR
// gives way to /tmp.
QString folderTemplate()
{
    QString base = QDir::tempPath();
    if (QFile::encodeName(base).size() > 60)
        base = QStringLiteral("/tmp");
    return base + QStringLiteral("/pgserver-XXXXXX");
}

} // namespace

PgServer::PgServer()
    : m_dir(folderTemplate())
    , m_binDir(findBinDir())
    , m_asPostgres(geteuid() == 0)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir.errorString());
        return;
    }
    if (m_binDir.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server installed (initdb not found)");
        return;
    }
    if (m_asPostgres) {
        const passwd *user = getpwnam("postgres");
        if (!user) {
            m_error = QStringLiteral("running as root, but there is no postgres system user");
            return;
        }
        if (chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
            m_error = QStringLiteral("cannot give %1 to postgres: %2")
                          .arg(m_dir.path(), QString::fromLocal8Bit(strerror(errno)));
            return;
        }
    }
    if (!startWatcher())
        return;
    m_running = initialize() && start();
    if (m_running) {
        m_running = tryQuery(QStringLiteral("postgres"),
                             QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(passwordGroup), nullptr,
                             &m_error);
    }
}

PgServer::~PgServer()
{
    // The watcher stops the server and removes the folder once its input is
    // closed; its output closes when it is done.
    if (m_watcherInput >= 0)
        close(m_watcherInput);
    if (m_watcherOutput >= 0) {
        pollfd done{m_watcherOutput, POLLIN, 0};
        for (;;) {
            const int ready = poll(&done, 1, 120000);
            if (ready < 0 && errno == EINTR)
                continue;
            char byte;
            if (ready <= 0 || read(m_watcherOutput, &byte, 1) <= 0)
                break;
        }
        close(m_watcherOutput);
    }
}

QString PgServer::socketDir() const
{
    return m_dir.path();
}

QString PgServer::dataDir() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

QString PgServer::uri(const QString &database, const QString &user) const
{
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(database)),
             QString::fromLatin1(QUrl::toPercentEncoding(socketDir(), "/")), port,
             QString::fromLatin1(QUrl::toPercentEncoding(user)));
}

QString PgServer::createDatabase(const QString &name, const QString &encoding)
{
    QString sql = QStringLiteral("CREATE DATABASE %1").arg(quotedName(name));
    if (!encoding.isEmpty()) {
        sql += QStringLiteral(" ENCODING '%1' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'")
                   .arg(encoding);
    }
    query(QStringLiteral("postgres"), sql);
    return uri(name);
}

QList<QVariantList> PgServer::query(const QString &database, const QString &sql)
{
    QList<QVariantList> rows;
    QString error;
    if (!tryQuery(database, sql, &rows, &error))
        qFatal("%s", qPrintable(error));
    return rows;
}

bool PgServer::tryQuery(const QString &database, const QString &sql, QList<QVariantList> *rows,
                        QString *error)
{
    LibpqHandle connection(PQconnectdb(uri(database).toUtf8().constData()));
    if (PQstatus(connection.get()) != CONNECTION_OK
        || PQsetClientEncoding(connection.get(), "UTF8")) {
        if (error)
            *error = QString::fromUtf8(PQerrorMessage(connection.get())).trimmed();
        return false;
    }
    PgResult result(PQexec(connection.get(), sql.toUtf8().constData()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(
                sql, QString::fromUtf8(PQerrorMessage(connection.get())).trimmed());
        }
        return false;
    }
    if (rows) {
        rows->clear();
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            QVariantList row;
            for (int c = 0; c < PQnfields(result.get()); ++c) {
                row << (PQgetisnull(result.get(), r, c)
                            ? QVariant()
                            : QVariant(QString::fromUtf8(PQgetvalue(result.get(), r, c))));
            }
            rows->append(row);
        }
    }
    return true;
}

void PgServer::createRole(const QString &name)
{
    query(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE %1 LOGIN").arg(quotedName(name)));
}

void PgServer::createPasswordRole(const QString &name, const QString &password)
{
    query(QStringLiteral("postgres"),
          QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2 IN ROLE %3")
              .arg(quotedName(name), quotedLiteral(password), passwordGroup));
}

int PgServer::terminateBackends(const QString &database)
{
    // The fence (OFFSET 0) keeps the filter ahead of the call, so that only
    // the chosen sessions are ended, never this one.
    const QList<QVariantList> ended
        = query(QStringLiteral("postgres"),
                QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM"
                               " (SELECT pid FROM pg_stat_activity WHERE datname = %1"
                               " AND backend_type = 'client backend' AND pid <> pg_backend_pid()"
                               " OFFSET 0) AS others")
                    .arg(quotedLiteral(database)));
    int count = 0;
    for (const QVariantList &row : ended)
        count += row.value(0).toString() == QLatin1String("t");
    return count;
}

bool PgServer::stop()
{
    m_running = false;
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PgServer::start()
{
    m_running = run(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"),
                     m_dir.filePath(QStringLiteral("log")), QStringLiteral("-w"),
                     QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
    return m_running;
}

bool PgServer::restart()
{
    return stop() && start();
}

bool PgServer::initialize()
{
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
              QStringLiteral("-U"), superuser(), QStringLiteral("--no-sync")}))
        return false;

    // Settings go into the files rather than onto pg_ctl's command line, which
    // passes through a shell. Durability is of no use to a cluster that lives
    // for one test.
    QFile settings(dataDir() + QStringLiteral("/postgresql.conf"));
    QFile access(dataDir() + QStringLiteral("/pg_hba.conf"));
    const QByteArray lines = QStringLiteral("listen_addresses = ''\n"
                                            "unix_socket_directories = %1\n"
                                            "port = %2\n"
                                            "fsync = off\n"
                                            "synchronous_commit = off\n"
                                            "full_page_writes = off\n")
                                 .arg(quotedLiteral(socketDir()), port)
                                 .toUtf8();
    const QByteArray rules = QStringLiteral("local all +%1 scram-sha-256\n"
                                            "local all all trust\n")
                                 .arg(passwordGroup)
                                 .toUtf8();
    if (!settings.open(QIODevice::Append) || settings.write(lines) != lines.size()
        || !settings.flush() || !access.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || access.write(rules) != rules.size() || !access.flush()) {
        m_error = QStringLiteral("cannot write the cluster's settings: %1 %2")
                      .arg(settings.errorString(), access.errorString());
        return false;
    }
    return true;
}

bool PgServer::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // The server's tools look at the current directory, which the postgres
    // user may not be allowed into.
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = m_binDir + QLatin1Char('/') + program;
    if (m_asPostgres) {
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), path}
                          + arguments);
    } else {
        process.start(path, arguments);
    }
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0)
        return true;
    m_error = QStringLiteral("%1 %2 failed: %3%4\n%5")
                  .arg(path, arguments.join(QLatin1Char(' ')), process.errorString(),
                       QString::fromLocal8Bit(process.readAll()), logText());
    return false;
}

QString PgServer::logText() const
{
    QFile log(m_dir.filePath(QStringLiteral("log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// The watcher is a shell outside this process's tree and session (forked
// twice, setsid), so that killing the test, its process group or its tree
// leaves it running. It waits for its input to end, which happens when this
// object is destroyed or the process dies, then stops the server and removes
// the folder.
bool PgServer::startWatcher()
{
    QStringList stopCommand;
    if (m_asPostgres)
        stopCommand << QStringLiteral("runuser") << QStringLiteral("-u")
                    << QStringLiteral("postgres") << QStringLiteral("--");
    stopCommand << m_binDir + QStringLiteral("/pg_ctl");
    const QStringList arguments = QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                              QStringLiteral("dir=$1; shift\n"
                                                             "while read -r line; do :; done\n"
                                                             "\"$@\" -D \"$dir/data\" -m immediate"
                                                             " -w -t 60 stop >/dev/null 2>&1\n"
                                                             "rm -rf \"$dir\"\n"),
                                              QStringLiteral("pgserver-watcher"), m_dir.path()}
        + stopCommand;

    std::vector<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        m_error
            = QStringLiteral("cannot make a pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        m_error
            = QStringLiteral("cannot make a pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        close(input[0]);
        close(input[1]);
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        if (fork() != 0)
            _exit(0);
        const int null = open("/dev/null", O_WRONLY);
        if (dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0 || null < 0 || dup2(null, 2) < 0)
            _exit(127);
        closefrom(3);
        execv("/bin/sh", argv.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    if (child < 0) {
        m_error = QStringLiteral("cannot fork: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        close(input[1]);
        close(output[0]);
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    m_watcherInput = input[1];
    m_watcherOutput = output[0];
    return true;
}
