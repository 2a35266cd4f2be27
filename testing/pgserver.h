#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// A PostgreSQL server of the test's own: a new cluster in a temporary folder,
// reached only through a Unix socket in that folder (never TCP), gone with
// this object. As root it runs as the postgres system user, since the server
// refuses root. A watcher process outside the test's process tree stops the
// server and removes the folder when this object is destroyed, and also when
// the test dies without destroying it (a crash, a timeout's kill).
//
// Every role may log in without a password, except those made by
// createPasswordRole(). The superuser is "postgres".
class PgServer
{
public:
    // Creates and starts the cluster; see isRunning() and errorString().
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    bool isRunning() const { return m_running; }
    // What the last failed step said, the server's log included.
    QString errorString() const { return m_error; }

    // The folder of the socket, which is the host of every connection.
    QString socketDir() const;
    static QString superuser() { return QStringLiteral("postgres"); }

    // A libpq URI for the database as the user: postgresql:///NAME?host=...&port=...&user=...
    QString uri(const QString &database, const QString &user = superuser()) const;

    // Creates a database owned by the superuser and returns uri(name); fatal on failure.
    // With an encoding, in that encoding and the C locale.
    QString createDatabase(const QString &name, const QString &encoding = QString());

    // Runs statements as the superuser; the rows of the last one, a value as
    // its text and NULL as QVariant(). Fatal on failure; tryQuery() says why instead.
    QList<QVariantList> query(const QString &database, const QString &sql);
    bool tryQuery(const QString &database, const QString &sql, QList<QVariantList> *rows = nullptr,
                  QString *error = nullptr);

    // A role that may log in, with no rights beyond what every role has.
    void createRole(const QString &name);
    // A role that must give this password (scram-sha-256) to log in.
    void createPasswordRole(const QString &name, const QString &password);

    // Ends every session on the database but the caller's, and waits for them
    // to end; how many there were.
    int terminateBackends(const QString &database);

    // stop() shuts the server down as an administrator would (sessions end
    // with a message); start() brings it back on the same socket.
    bool stop();
    bool start();
    bool restart();

private:
    bool initialize();
    bool run(const QString &program, const QStringList &arguments);
    bool startWatcher();
    QString dataDir() const;
    QString logText() const;

    QTemporaryDir m_dir;
    QString m_binDir;
    bool m_asPostgres = false;
    bool m_running = false;
    QString m_error;
    int m_watcherInput = -1;
    int m_watcherOutput = -1;
};
