#include "connection.h"

#include "sqlite.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

namespace {

QHash<QString, QString> parseConnectionString(const QString &text)
{
    QHash<QString, QString> pairs;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"'))
            && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        pairs.insert(part.left(eq).trimmed().toLower(), value);
    }
    return pairs;
}

// The journal, log and shared-memory files that the engine opens beside the
// database. One that is no regular file (a pipe, a device, a folder) would
// block the engine or feed it whatever it yields.
Error checkCompanions(const QString &path)
{
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        const QFileInfo companion(path + QLatin1String(suffix));
        if (companion.exists() && !companion.isFile()) {
            return Error::failure(
                QStringLiteral("无法打开数据库文件 \"%1\": 旁边的 \"%2\" 不是普通文件，"
                               "请删除或改名后再试")
                    .arg(path, companion.fileName()));
        }
    }
    return {};
}

} // namespace

TADOConnection::TADOConnection(QObject *parent)
    : QObject(parent)
{
}

TADOConnection::~TADOConnection()
{
    Close();
}

void TADOConnection::setConnectionString(const QString &connectionString)
{
    m_connectionString = connectionString;
}

void TADOConnection::setBusyTimeoutMs(int ms)
{
    m_busyTimeoutMs = ms;
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

QString TADOConnection::databasePath() const
{
    return parseConnectionString(m_connectionString).value(QStringLiteral("data source"));
}

Error TADOConnection::Open()
{
    if (m_db && fileMoved())
        Close();
    const QHash<QString, QString> settings = parseConnectionString(m_connectionString);

    const QString provider = settings.value(QStringLiteral("provider"));
    if (!provider.isEmpty() && provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0)
        return Error::failure(QStringLiteral("找不到数据提供程序 \"%1\"").arg(provider));
    // The engine has no passwords; refusing one is safer than ignoring it.
    for (const char *key : {"jet oledb:database password", "password"}) {
        if (!settings.value(QLatin1String(key)).isEmpty())
            return Error::failure(QStringLiteral("这种数据库文件不支持密码"));
    }
    const QString path = settings.value(QStringLiteral("data source"));
    if (path.isEmpty())
        return Error::failure(QStringLiteral("连接字符串没有指定数据库文件 (Data Source)"));

    int flags = SQLITE_OPEN_READWRITE;
    const QString mode = settings.value(QStringLiteral("mode")).toLower();
    if (mode == QLatin1String("read"))
        flags = SQLITE_OPEN_READONLY;
    flags |= SQLITE_OPEN_NOMUTEX;

    if (Error error = checkCompanions(path))
        return error;
    if (m_db)
        return {};

    const QString failure = QStringLiteral("无法打开数据库文件 \"%1\": %2");
    if (!QFileInfo(path).isFile()) {
        return Error::failure(failure.arg(path,
                                          QFileInfo::exists(path) ? QStringLiteral("不是文件")
                                                                  : QStringLiteral("文件不存在")));
    }

    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = Sqlite::errorText(db, rc);
        sqlite3_close(db);
        return Error::failure(failure.arg(path, message));
    }
    sqlite3_extended_result_codes(db, 1);
    // A double-quoted name that is no column must be an error, not a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_busy_timeout(db, m_busyTimeoutMs);
    sqlite3_progress_handler(db, 1000, &TADOConnection::progress, this);

    // The engine reads the file only at the first statement; read the schema now
    // so that a file that is no database, or is locked, fails here.
    const int probe
        = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (probe != SQLITE_OK) {
        const QString message = Sqlite::errorText(db, probe);
        sqlite3_close(db);
        return Error::failure(failure.arg(path, message));
    }
    m_db = db;
    ++m_openSerial;
    return {};
}

void TADOConnection::Close()
{
    if (!m_db)
        return;
    const bool moved = fileMoved();
    const QString file = QString::fromUtf8(sqlite3_db_filename(m_db, "main"));
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // The engine neither checkpoints nor deletes the log and shared-memory
    // files of a file that was moved: with no file at the path any more they
    // belong to nothing there, and a file put at the path later would take
    // them up as its own.
    if (moved && !QFileInfo::exists(file)) {
        QFile::remove(file + QLatin1String("-wal"));
        QFile::remove(file + QLatin1String("-shm"));
    }
}

TADOConnection::Work::Work(TADOConnection *connection)
    : m_connection(connection)
{
    if (m_connection->m_works++ == 0) {
        m_connection->m_workTimer.start();
        m_connection->m_lastAsked = -1;
    }
}

TADOConnection::Work::~Work()
{
    if (--m_connection->m_works == 0 && m_connection->m_lastAsked >= 0 && m_connection->m_watcher)
        m_connection->m_watcher->finished();
}

// Every thousand steps of the engine's program: the watcher is asked about
// forty times a second, so that the cost of asking stays out of sight.
int TADOConnection::progress(void *connection)
{
    auto self = static_cast<TADOConnection *>(connection);
    if (self->m_works == 0 || !self->m_watcher)
        return 0;
    const qint64 now = self->m_workTimer.elapsed();
    if (self->m_lastAsked >= 0 && now - self->m_lastAsked < 25)
        return 0;
    self->m_lastAsked = now;
    return self->m_watcher->keepGoing(now) ? 0 : 1;
}

bool TADOConnection::fileMoved() const
{
    int moved = 0;
    return m_db && sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK
        && moved != 0;
}

Error TADOConnection::checkFile() const
{
    if (!m_db)
        return Error::failure(QStringLiteral("数据库文件没有打开"));
    const QString file = QString::fromUtf8(sqlite3_db_filename(m_db, "main"));
    if (fileMoved()) {
        return Error::failure(
            QStringLiteral("数据库文件 \"%1\" 在程序运行期间被移动、替换或删除了，不能写入，"
                           "文件没有改变。请重新查询：查询会打开现在位于该位置的文件。")
                .arg(databasePath()));
    }
    return checkCompanions(file);
}

void TADOConnection::emptyLog()
{
    if (!m_db)
        return;
    sqlite3_busy_timeout(m_db, 0);
    sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

Error TADOConnection::execute(const QString &sql)
{
    if (Error error = Open())
        return error;
    const int rc = Sqlite::exec(m_db, sql);
    if (rc != SQLITE_OK)
        return Error::failure(Sqlite::errorText(m_db, rc));
    return {};
}
