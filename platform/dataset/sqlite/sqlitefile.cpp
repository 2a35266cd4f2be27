#include "sqlitefile.h"

#include "engine.h"
#include "filesystem.h"
#include "sqlite.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

namespace {

// The journal, log and shared-memory files that the engine opens beside the
// database: beside the file that the path resolves to, as the engine follows
// links. One that is no regular file (a pipe, a device, a folder) would block
// the engine or feed it whatever it yields.
std::vector<std::filesystem::path> companionsOf(const QByteArray &resolved)
{
    std::vector<std::filesystem::path> companions;
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        companions.emplace_back(QFile::decodeName(resolved + suffix).toStdU16String());
    return companions;
}

Error checkCompanions(const QString &path, const std::vector<std::filesystem::path> &companions)
{
    for (const std::filesystem::path &companion : companions) {
        // One look at the file: a journal that goes between two looks is
        // not one that is something else.
        std::error_code failed;
        const auto status = std::filesystem::status(companion, failed);
        if (!failed && std::filesystem::exists(status)
            && !std::filesystem::is_regular_file(status)) {
            return Error::failure(
                QStringLiteral("无法打开数据库文件 \"%1\": 旁边的 \"%2\" 不是普通文件，"
                               "请删除或改名后再试")
                    .arg(path, QString::fromStdU16String(companion.u16string())));
        }
    }
    return {};
}

QByteArray resolvedPath(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return QFile::encodeName(resolved.isEmpty() ? path : resolved);
}

// Where several machines share the file, the way out for an office whose
// desks all write.
QString officeServer()
{
    return QStringLiteral("几台电脑都要修改时，请使用办公室的数据库服务器"
                          "（见说明文件 README 的 “Sharing the table in an office”）。");
}

QString shownTime(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Where the file is, as the desk that reads this sees it.
QString sharedFileIntro(const QString &path, bool folderMachine)
{
    return (folderMachine
                ? QStringLiteral("数据库文件 \"%1\" 所在的文件夹也共享给网络上的其他电脑，")
                : QStringLiteral("数据库文件 \"%1\" 在网络驱动器上，"))
               .arg(path)
        + QStringLiteral("几台电脑同时写入会丢失修改、损坏文件，一次只能有一台电脑修改。");
}

QString holderName(const DeskLock::Seen &seen, const QString &lockPath)
{
    const DeskLock::Holder &holder = seen.holder;
    if (seen.state != DeskLock::Seen::Lock)
        return QStringLiteral("另一个程序（锁文件 \"%1\"）").arg(lockPath);
    return QStringLiteral("%1%2 上的 %3")
        .arg(holder.folderMachine ? QStringLiteral("存放文件的电脑 ") : QString(), holder.host,
             holder.user);
}

QString writerReason(const QString &path, const QString &lockPath, const DeskLock::Seen &seen,
                     bool folderMachine)
{
    const QString intro = sharedFileIntro(path, folderMachine);
    const QString since = shownTime(seen.since);
    switch (seen.state) {
    case DeskLock::Seen::Nothing:
        return intro
            + QStringLiteral("表明谁在修改的锁文件 \"%1\" 在 %2 已经不在了，这里暂时只能查看；"
                             "重新查询即可修改。")
                  .arg(lockPath, shownTime(QDateTime::currentDateTimeUtc()))
            + officeServer();
    case DeskLock::Seen::NotMade:
        return intro
            + QStringLiteral("这里不能在它旁边建立表明谁在修改的锁文件 \"%1\"（%2），为保护"
                             "数据，只能查看。")
                  .arg(lockPath, shownTime(QDateTime::currentDateTimeUtc()))
            + officeServer();
    case DeskLock::Seen::Folder:
        return intro
            + QStringLiteral("表明谁在修改的锁文件 \"%1\" 的位置上是一个文件夹（自 %2 起），"
                             "不知道谁在修改，这里只能查看，它也不会被自动接管。请确认没有人"
                             "在修改这个文件后，把这个文件夹删除或改名，再重新查询。")
                  .arg(lockPath, since)
            + officeServer();
    case DeskLock::Seen::Unreadable:
        return intro
            + QStringLiteral("这里无法读取表明谁在修改的锁文件 \"%1\"（%2，自 %3 起），"
                             "不知道谁在修改，这里只能查看，它也不会被自动接管。请检查网络"
                             "连接和这个文件的权限；确认没有人在修改这个文件后，可以删除它，"
                             "再重新查询。")
                  .arg(lockPath, seen.why, since)
            + officeServer();
    case DeskLock::Seen::Lock:
    case DeskLock::Seen::Unknown:
        break;
    }
    return intro
        + QStringLiteral("它正由 %1 修改（自 %2），这里只能查看；对方关闭程序后重新查询即可"
                         "修改。对方的程序若已意外退出或断了网，锁文件 \"%3\" %4 分钟没有"
                         "变化之后，重新查询即可接管。")
              .arg(holderName(seen, lockPath), since, lockPath)
              .arg(DeskLock::staleAfterSeconds / 60)
        + officeServer();
}

QString takenOverReason(const QString &path, const QString &lockPath, const DeskLock::Seen &seen)
{
    const bool named = seen.state == DeskLock::Seen::Lock;
    return QStringLiteral("这台电脑修改数据库文件 \"%1\" 的权利已经不在了：%2（%3）。"
                          "这一行没有保存，文件没有改变；这里现在只能查看，对方关闭程序后"
                          "重新查询即可修改。")
               .arg(path,
                    named ? QStringLiteral("%1 已经接管了修改").arg(holderName(seen, lockPath))
                          : QStringLiteral("它旁边的锁文件 \"%1\" 已不再表明是这里在修改")
                                .arg(lockPath),
                    shownTime(QDateTime::currentDateTimeUtc()))
        + officeServer();
}

// The writer can no longer read its own lock: whether it still has the turn
// is not known, and nobody has taken it over that it knows of.
QString lockUnreadableReason(const QString &path, const QString &lockPath,
                             const DeskLock::Seen &seen)
{
    return QStringLiteral("这里现在无法读取数据库文件 \"%1\" 旁边表明谁在修改的锁文件 \"%2\""
                          "（%3，%4），不能确认这里仍然可以修改。这一行没有保存，文件没有改变。"
                          "请检查网络连接和这个文件夹的权限，然后重新查询。")
        .arg(path, lockPath, seen.why, shownTime(QDateTime::currentDateTimeUtc()));
}

QString logOnShareReason(const QString &path, const FileSystem &system)
{
    return QStringLiteral("数据库文件 \"%1\" 在网络驱动器（%2）上，并使用预写日志（WAL）："
                          "日志的索引在每台电脑自己的共享内存里，不能在几台电脑之间共用，"
                          "从这里写入会丢失修改或损坏文件，所以这里只能查看。请在存放文件的电脑上"
                          "关闭所有使用它的程序，用工具把它改为回滚日志（例如 sqlite3 \"%1\" "
                          "\"PRAGMA journal_mode=DELETE\"），本程序不会自己改变它。")
               .arg(path, system.name)
        + officeServer();
}

// The header's read and write versions are 2 in a file that uses a log.
bool usesLogOnDisk(const QString &path)
{
    QFile file(path);
    const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(20) : QByteArray();
    return header.size() == 20 && header[18] == 2 && header[19] == 2;
}

Error fileChanged(const QString &path)
{
    return Error::failure(
        Error::FileChanged,
        QStringLiteral("数据库文件 \"%1\" 在程序运行期间被移动、替换、删除或改写了，不能写入，"
                       "文件没有改变。请重新查询：查询会打开现在位于该位置的文件。")
            .arg(path));
}

QString hardLinkReason(const QString &path)
{
    return QStringLiteral("数据库文件 \"%1\" 有多个名称（硬链接），并使用预写日志："
                          "每个名称各有一个日志，从一个名称保存的修改会被另一个名称的使用者丢失。"
                          "为保护数据，这个文件只能查看，不能修改。")
        .arg(path);
}

// What the engine itself counts of the changes to the main file: its data
// version moves at every commit of ours and whenever a read finds that another
// program committed; the total of rows changed through this connection moves
// with every write of ours. No file is read for either.
EngineCounters engineCounters(sqlite3 *db)
{
    EngineCounters counters;
    counters.totalChanges = sqlite3_total_changes(db);
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &counters.dataVersion)
        != SQLITE_OK)
        counters.known = false;
    return counters;
}

// Removes the log and shared-memory files at the path if they are still the
// ones named (no program has made new ones since).
void removeCompanions(const QString &path, const FileIdentity &log, const FileIdentity &index)
{
    const QString logPath = path + QLatin1String("-wal");
    const QString indexPath = path + QLatin1String("-shm");
    if (log.exists() && FileIdentity::at(logPath).sameFile(log))
        QFile::remove(logPath);
    if (index.exists() && FileIdentity::at(indexPath).sameFile(index))
        QFile::remove(indexPath);
}

} // namespace

SqliteFile::SqliteFile(CancelCheck *cancel)
    : m_cancel(cancel)
{
}

SqliteFile::~SqliteFile()
{
    close();
}

void SqliteFile::setBusyTimeoutMs(int ms)
{
    m_busyTimeoutMs = ms;
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

Error SqliteFile::open(const QString &path, bool readOnly)
{
    if (m_db) {
        const Fate now = path == m_path ? fate() : Fate::Relinked;
        if (now == Fate::Same && !m_readAfresh && !takeTurnToWrite()) {
            if (m_logPending)
                tryEmptyLog(0);
            return checkCompanions(m_path, m_companions);
        }
        if (now == Fate::Same) {
            // The turn to write changed hands, or the file is read afresh at
            // every lookup: the file is opened anew, under the lock this desk
            // may just have taken.
            std::unique_ptr<DeskLock> lock = std::move(m_deskLock);
            close();
            m_deskLock = std::move(lock);
        } else {
            closeFor(now);
        }
    }
    if (path.isEmpty())
        return Error::failure(QStringLiteral("连接字符串没有指定数据库文件 (Data Source)"));
    if (Error error = checkCompanions(path, companionsOf(resolvedPath(path))))
        return error;
    if (Error error = clearStaleCompanions())
        return error;

    const QString failure = QStringLiteral("无法打开数据库文件 \"%1\": %2");
    if (!QFileInfo(path).isFile()) {
        return Error::failure(Error::NotFound,
                              failure.arg(path,
                                          QFileInfo::exists(path) ? QStringLiteral("不是文件")
                                                                  : QStringLiteral("文件不存在")));
    }

    claimShare(path, readOnly);
    // A desk that may not write opens the file read-only: the engine then
    // never rolls back a journal that it takes for one left by a crash, while
    // the writer's locks do not reach it and the writer is still writing.
    sqlite3 *db = nullptr;
    if (Error error = openWhileOthersWrite(path, readOnly || !m_shareReason.isEmpty(), &db)) {
        return error.reason() == Error::Busy && othersMayWrite()
            ? error
            : Error::failure(error.reason(), failure.arg(path, error.message()));
    }
    m_db = db;
    m_path = path;
    m_encodedPath = QFile::encodeName(path);
    ++m_openSerial;
    m_logPending = false;
    m_seen = {};
    noteFileSeen();
    m_readOnlyReason.clear();
    if (m_seen.links > 1 && m_seenThroughLog)
        m_readOnlyReason = hardLinkReason(path);
    applyReadOnly();
    return {};
}

// The engine reads the file only at the first statement; the schema is read
// here so that a file that is no database, or is locked, fails to open.
Error SqliteFile::openHandle(const QString &path, bool reading, sqlite3 **handle)
{
    sqlite3 *db = nullptr;
    int flags = (reading ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    QByteArray name = QFile::encodeName(path);
    // A log on a share is read as a file that nobody changes: without locks,
    // and with the log's index in this program's own memory, never in the
    // shared one that the machine holding the file uses (a reader there could
    // cut it short under the writer). It is opened afresh for every lookup.
    if (m_readAfresh) {
        flags |= SQLITE_OPEN_URI;
        name = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    }
    int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        // A double-quoted name that is no column must be an error, not a string.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        sqlite3_busy_timeout(db, m_busyTimeoutMs);
        sqlite3_progress_handler(db, 1000, &SqliteFile::progress, this);
        Sqlite::addFunctions(db);
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const Error error = Sqlite::failure(db, rc);
        sqlite3_close(db);
        return error;
    }
    *handle = db;
    return {};
}

void SqliteFile::close()
{
    if (!m_db)
        return;
    const Fate now = fate();
    if (now != Fate::Same) {
        closeFor(now);
        return;
    }
    if (m_logPending)
        tryEmptyLog(m_busyTimeoutMs);
    closeHandle();
    m_deskLock.reset();
}

void SqliteFile::closeHandle()
{
    if (m_beforeClose)
        m_beforeClose();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // Its connection lets go of the file before anyone may move it.
    m_seenDigest = {};
}

// Every thousand steps of the engine's program.
int SqliteFile::progress(void *file)
{
    return static_cast<SqliteFile *>(file)->m_cancel->keepGoing() ? 0 : 1;
}

namespace {

// What a desk that reads meets while another machine commits: a journal that
// looks to it like one left by a crash (which a file opened read-only cannot
// roll back), a lock, or a journal gone between the engine's look and its open.
// A share may take longer than the whole wait to open or read a file once:
// a reading desk tries this often however long the tries take.
constexpr int leastTries = 5;

// Pages read while another machine writes them may also look damaged.
bool anotherDeskInTheWay(const Error &error)
{
    return error.reason() == Error::ReadOnly || error.reason() == Error::Busy
        || error.reason() == Error::NotFound || error.reason() == Error::Damaged;
}

// A file that still looks damaged once the wait is over is told as such.
Error anotherDeskWrites(const QString &path, const Error &last)
{
    if (last.reason() == Error::Damaged)
        return last;
    return Error::failure(
        Error::Busy,
        QStringLiteral("另一台电脑正在修改数据库文件 \"%1\"，请稍后重新查询。").arg(path));
}

} // namespace

// A desk that reads a file that another machine writes: the writer's locks do
// not reach it, so a read counts only when no commit ran while it did (the
// header's change counter, which a commit writes first, stayed as it was),
// and is tried again for a while when one did.
Error SqliteFile::read(const std::function<Error()> &readOnce)
{
    if (!othersMayWrite())
        return readOnce();
    QElapsedTimer waited;
    waited.start();
    for (int tries = 1;; ++tries) {
        const QByteArray before = writeMarks();
        const Error error = readOnce();
        const bool written = writeMarks() != before;
        if (!written && !(error && anotherDeskInTheWay(error)))
            return error;
        if (waited.elapsed() >= m_busyTimeoutMs && tries >= leastTries)
            return anotherDeskWrites(m_path, error);
        QThread::msleep(50);
        if (Error reopened = reopenToReadAgain())
            return reopened;
    }
}

// A file opened as immutable keeps the pages it read, whatever the writer has
// done to the file since: only a handle opened anew reads what is there now.
Error SqliteFile::reopenToReadAgain()
{
    if (!m_readAfresh)
        return {};
    closeHandle();
    if (Error error = openWhileOthersWrite(m_path, true, &m_db))
        return error;
    ++m_openSerial;
    return {};
}

// What a commit of another machine's changes first. Through a log, the
// header's change counter need not move: the file's and the log's stamps do.
QByteArray SqliteFile::writeMarks() const
{
    if (!m_readAfresh)
        return FileMarks::read(m_db, false);
    QByteArray marks;
    for (const QByteArray &path : {m_companionBase, m_companionBase + "-wal"}) {
        const FileIdentity file = FileIdentity::at(path);
        marks += QByteArray::number(file.inode) + ' ' + QByteArray::number(file.size) + ' '
            + QByteArray::number(file.modified) + ' ' + QByteArray::number(file.changed) + ';';
    }
    return marks;
}

// The same at opening, where the engine first reads the file.
Error SqliteFile::openWhileOthersWrite(const QString &path, bool reading, sqlite3 **handle)
{
    QElapsedTimer waited;
    waited.start();
    for (int tries = 1;; ++tries) {
        const Error error = openHandle(path, reading, handle);
        if (!error || !othersMayWrite() || !anotherDeskInTheWay(error))
            return error;
        if (waited.elapsed() >= m_busyTimeoutMs && tries >= leastTries)
            return anotherDeskWrites(path, error);
        QThread::msleep(50);
    }
}

// Whether another machine may commit while this desk reads: its locks would
// not keep this desk's reads apart from its commits.
bool SqliteFile::othersMayWrite() const
{
    return m_readAfresh || m_othersWrite || (m_deskLock && !m_deskLock->held())
        || !m_shareReason.isEmpty();
}

// What became of the open file. Cheap while nothing changed: one stat().
// Other programs write the file through their engines while we look, without
// a lock we could take: so the status is read before the marks, as every
// write moves the marks before the file's times, and a file whose marks stayed
// is read whole before it counts as rewritten. Only bytes that changed while
// the marks did not, before and after that reading, are a rewrite: its times,
// mode or owner alone are none.
SqliteFile::Fate SqliteFile::fate() const
{
    if (!m_db)
        return Fate::Same;
    // The file noted is the open one (see noteFileSeen): while it is still
    // at the path, the open file has not moved.
    const FileIdentity now = FileIdentity::at(m_encodedPath);
    if (!now.sameFile(m_seen))
        return fileMoved() ? Fate::Moved : Fate::Relinked;
    m_stampJustSeen = now.sameStamp(m_seen);
    if (m_stampJustSeen)
        return Fate::Same;
    // Marks that moved tell a write through an engine; a copy back from the
    // log under way, or a file last noted while one was, cannot be judged.
    const QByteArray marks = FileMarks::read(m_db, m_seenThroughLog);
    if (marks != m_seenMarks || !m_seenSettled || !FileMarks::settled(marks, m_seenThroughLog))
        return Fate::Same;
    if (!m_seenDigest.valid() || !m_seenDigest.get().taken)
        return Fate::Same;
    const quint64 digest = FileMarks::digest(m_db);
    if (FileMarks::read(m_db, m_seenThroughLog) != m_seenMarks)
        return Fate::Same;
    return digest == m_seenDigest.get().value ? Fate::Same : Fate::Rewritten;
}

// Closes a connection whose file is no longer the one at its path, so that
// the next open finds the file that is there now. Nothing of the old file's
// log may reach another file: the engine's own copy-back at closing is
// skipped, and the log and shared-memory files that belonged to the old file
// are removed once nobody can use them any more.
void SqliteFile::closeFor(Fate fate)
{
    const QString place = m_seen.resolved;
    if (fate == Fate::Moved && m_logPending) {
        // The open file is the old one, wherever it went: its own pages go
        // back into it.
        sqlite3_busy_timeout(m_db, 0);
        sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    if (fate != Fate::Relinked) {
        int on = 1;
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &on);
    }
    closeHandle();
    m_deskLock.reset();
    m_logPending = false;
    if (fate == Fate::Moved) {
        removeCompanions(place, m_seenLog, m_seenIndex);
    } else if (fate == Fate::Rewritten) {
        // The log index still describes the old bytes, and any log frames
        // are pages of the old file: whoever opens the file next must start
        // afresh. While another program has it open, they are its to drop.
        if (FileMarks::heldByAnotherProcess(m_seen))
            m_stale = {place, m_seen, m_seenLog, m_seenIndex};
        else
            removeCompanions(place, m_seenLog, m_seenIndex);
    }
}

// A file rewritten in place while another program had it open is not opened
// until that program lets go: the log index it keeps up describes the file's
// old bytes.
Error SqliteFile::clearStaleCompanions()
{
    if (m_stale.path.isEmpty())
        return {};
    const bool same = FileIdentity::at(m_stale.path).sameFile(m_stale.file)
        && (FileIdentity::at(m_stale.path + QLatin1String("-shm")).sameFile(m_stale.index)
            || FileIdentity::at(m_stale.path + QLatin1String("-wal")).sameFile(m_stale.log));
    if (same && FileMarks::heldByAnotherProcess(m_stale.file)) {
        return Error::failure(
            Error::FileChanged,
            QStringLiteral("数据库文件 \"%1\" 在程序运行期间被覆盖了，而另一个程序还打开着它，"
                           "它的日志还属于覆盖之前的文件。请关闭使用这个文件的其他程序后重新查询。")
                .arg(m_path));
    }
    if (same)
        removeCompanions(m_stale.path, m_stale.log, m_stale.index);
    m_stale = {};
    return {};
}

bool SqliteFile::fileMoved() const
{
    int moved = 0;
    return m_db && sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK
        && moved != 0;
}

Error SqliteFile::checkFile(bool placeOnly)
{
    if (!m_db)
        return Error::failure(Error::FileChanged, QStringLiteral("数据库文件没有打开"));
    DeskLock::Seen seen;
    const bool turnLost = m_deskLock && m_deskLock->held() && !m_deskLock->stillHeld(&seen);
    if (turnLost) {
        m_shareReason = writerReason(m_path, m_deskLock->path(), seen, m_deskLock->folderMachine());
        applyReadOnly();
    }
    // A share out of reach hides the file as well as the lock: the lock's
    // message says why.
    if (turnLost && seen.state == DeskLock::Seen::Unreadable)
        return Error::failure(Error::ReadOnly,
                              lockUnreadableReason(m_path, m_deskLock->path(), seen));
    const Fate now = fate();
    if (now != Fate::Same && !(placeOnly && now == Fate::Rewritten))
        return fileChanged(m_path);
    if (!m_readOnlyReason.isEmpty())
        return Error::failure(Error::ReadOnly, m_readOnlyReason);
    if (turnLost)
        return Error::failure(Error::ReadOnly, takenOverReason(m_path, m_deskLock->path(), seen));
    if (!readOnlyReason().isEmpty())
        return Error::failure(Error::ReadOnly, readOnlyReason());
    // A second name made while the file is open.
    if (m_seenThroughLog && FileIdentity::at(m_encodedPath).links > 1)
        return Error::failure(Error::ReadOnly, hardLinkReason(m_path));
    return checkCompanions(m_path, m_companions);
}

// One desk writes at a time, whether it reaches the file through a share or,
// on the machine that holds the folder, by a local path: the engine's locks
// reach neither from the other. The copies of that one machine share the
// turn, as its engine's locks keep them apart. On a share, a file that uses a
// log is only read, afresh at every lookup: its log's index cannot be shared.
void SqliteFile::claimShare(const QString &path, bool readOnly)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString lockBeside = resolved.isEmpty() ? path : resolved;
    m_shareReason.clear();
    m_readAfresh = false;
    m_othersWrite = false;
    const FileSystem system = FileSystem::of(path);
    if (system.shared && usesLogOnDisk(path)) {
        m_deskLock.reset();
        m_shareReason = logOnShareReason(path, system);
        m_readAfresh = true;
        return;
    }
    // A copy that only reads takes no turn, but on a share, or beside a lock
    // that a desk on one may have made, its reads meet that desk's commits.
    if (readOnly) {
        m_deskLock.reset();
        m_othersWrite = system.shared || DeskLock::isThere(lockBeside);
        return;
    }
    const bool folderMachine = !system.shared;
    if (!m_deskLock || m_deskLock->path() != DeskLock::pathFor(lockBeside)
        || m_deskLock->folderMachine() != folderMachine)
        m_deskLock = std::make_unique<DeskLock>(lockBeside, folderMachine);
    DeskLock::Seen seen;
    if (m_deskLock->acquire(&seen))
        return;
    // A local folder where no file can be made: nobody on a share can have
    // made a lock there either, and the engine's locks keep this machine's
    // copies apart.
    if (folderMachine && seen.state == DeskLock::Seen::NotMade) {
        m_deskLock.reset();
        return;
    }
    m_shareReason = writerReason(path, m_deskLock->path(), seen, folderMachine);
}

// At every lookup: the writer keeps its lock fresh, and a desk that only
// reads takes the lock once the writer has gone. When the turn changed hands,
// the file must be opened anew (true): for writing, or, by a writer whose
// lock another desk took over, for reading.
bool SqliteFile::takeTurnToWrite()
{
    if (!m_deskLock)
        return false;
    DeskLock::Seen seen;
    if (m_deskLock->held()) {
        if (!m_deskLock->stillHeld(&seen))
            return true;
        m_deskLock->refresh();
        return false;
    }
    if (m_deskLock->acquire(&seen))
        return true;
    m_shareReason = writerReason(m_path, m_deskLock->path(), seen, m_deskLock->folderMachine());
    applyReadOnly();
    return false;
}

void SqliteFile::applyReadOnly()
{
    sqlite3_exec(m_db,
                 readOnlyReason().isEmpty() ? "PRAGMA query_only = 0" : "PRAGMA query_only = 1",
                 nullptr, nullptr, nullptr);
}

// The marks are taken after every read: they must be those the engine last
// saw, or a change behind its back could pass for one through it. They are
// read first: a write through an engine that comes in between then moves
// them past what is noted. The rest changes only when the file was written,
// and is noted under a read lock of the engine's, so that no commit of
// another program's is half done in the digest; a copy back from the log,
// which that lock does not hold off, shows in the marks. A file noted while
// either ran is noted again at the next read. While the engine counted no
// change and the file's status stayed, what was noted still holds: nothing of
// the file is read again.
void SqliteFile::noteFileSeen()
{
    if (!m_db)
        return;
    // The digest begun at the last note was read beside this read: it must
    // be of the bytes this read found, not of any written since.
    if (m_seenDigest.valid())
        m_seenDigest.wait();
    // A status read just before this read will do: a file changed since
    // then shows at the next look, as one changed after the read would.
    const bool stampSeen = std::exchange(m_stampJustSeen, false);
    const bool settled = m_seenSettled && !digestMissed();
    if (settled && m_seenCounters.known && engineCounters(m_db) == m_seenCounters
        && (stampSeen || FileIdentity::at(m_encodedPath).sameStamp(m_seen)))
        return;
    Sqlite::Transaction reading(m_db);
    const bool locked = reading.begin() == SQLITE_OK
        && sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr)
            == SQLITE_OK;
    // Under the read lock the engine has read the header, so its counters
    // are those of the marks below.
    m_seenCounters = engineCounters(m_db);
    QByteArray marks = FileMarks::read(m_db, m_seenThroughLog);
    const FileIdentity now = FileIdentity::at(m_encodedPath);
    if (!now.sameStamp(m_seen) || !settled) {
        m_seen = FileIdentity::at(m_path, true);
        // A file put at the path since the engine opened its own is not the
        // open one: noted as no file, so that the next look finds it moved.
        if (fileMoved())
            m_seen.inode = 0;
        m_companionBase = QFile::encodeName(m_seen.resolved.isEmpty() ? m_path : m_seen.resolved);
        m_companions = companionsOf(m_companionBase);
        // Turning a log on or off rewrites the header, and so the stamp.
        // A reader of a log on a share keeps no shared index to read marks from.
        const bool throughLog = !m_readAfresh && FileMarks::usesLog(m_db);
        if (throughLog != m_seenThroughLog)
            marks = FileMarks::read(m_db, throughLog);
        m_seenThroughLog = throughLog;
        m_seenLog = FileIdentity::at(m_seen.resolved + QLatin1String("-wal"));
        m_seenIndex = FileIdentity::at(m_seen.resolved + QLatin1String("-shm"));
        m_seenSettled = locked && FileMarks::settled(marks, m_seenThroughLog)
            && FileMarks::read(m_db, m_seenThroughLog) == marks;
        takeDigest(marks);
    }
    m_seenMarks = marks;
}

// The digest of a whole file is read while the engine reads its rows: through
// a connection of its own on another thread, under a read lock of its own, and
// done before the read after it is noted. Only a digest of the bytes whose
// marks were noted counts. A log's marks are in its index, which a reader on a
// share keeps to itself: there the digest is read here.
void SqliteFile::takeDigest(const QByteArray &marks)
{
    if (m_seenThroughLog || m_readAfresh) {
        std::promise<FileMarks::Digest> here;
        here.set_value({true, m_seen, marks, FileMarks::digest(m_db)});
        m_seenDigest = here.get_future().share();
        return;
    }
    const FileIdentity file = m_seen;
    m_seenDigest = std::async(std::launch::async,
                              [path = m_encodedPath, wait = m_busyTimeoutMs, file, marks] {
                                  FileMarks::Digest digest = FileMarks::digestApart(path, wait);
                                  digest.taken = digest.taken && digest.marks == marks
                                      && digest.file.sameFile(file);
                                  return digest;
                              })
                       .share();
}

// A digest that could not be taken is taken again at the next read.
bool SqliteFile::digestMissed() const
{
    return m_seenDigest.valid()
        && m_seenDigest.wait_for(std::chrono::seconds(0)) == std::future_status::ready
        && !m_seenDigest.get().taken;
}

void SqliteFile::emptyLog()
{
    m_logPending = !tryEmptyLog(m_busyTimeoutMs);
}

// A reader that holds an older snapshot keeps the log from being emptied
// until it finishes; a listing of the whole table takes a moment.
bool SqliteFile::tryEmptyLog(int waitMs)
{
    if (!m_db)
        return true;
    sqlite3_busy_timeout(m_db, waitMs);
    const int rc
        = sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    // Frames copied back but still in the log count too: the log index would
    // still give the old file's size to a file put at the path.
    m_logPending = rc != SQLITE_OK;
    return !m_logPending;
}
