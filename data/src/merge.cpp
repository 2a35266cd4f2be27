#include "merge.h"

#include "sqlite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace codedb {

namespace {

const QString table = QStringLiteral("abcd");
const QStringList codeColumns
    = {QStringLiteral("地区名称"), QStringLiteral("省市名"),   QStringLiteral("邮政编码"),
       QStringLiteral("电话区号"), QStringLiteral("所属地区"), QStringLiteral("区划代码")};
enum Column { placeName = 0, regionName = 1, parentName = 4, divisionCode = 5 };

struct DbCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct Row
{
    qint64 rowid = 0;
    CodeRow values;
    // Something in a column the user added to the table.
    bool ownColumns = false;
};

Error failure(const QString &what, const QString &path, const QString &reason)
{
    return Error::failure(QStringLiteral("%1 %2：%3").arg(what, path, reason));
}

Error engineFailure(const QString &what, const QString &path, sqlite3 *db, int code)
{
    return failure(what, path, Sqlite::errorText(db, code));
}

// Opens an existing file, never creating one.
Error openDatabase(const QString &what, const QString &path, bool writable, int busyTimeoutMs,
                   Db *db)
{
    sqlite3 *raw = nullptr;
    const int code
        = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                          writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
    db->reset(raw);
    if (code != SQLITE_OK)
        return engineFailure(what, path, raw, code);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    return {};
}

Error readEdition(const QString &what, const QString &path, sqlite3 *db, int *edition)
{
    Sqlite::Statement statement;
    int code = statement.prepare(db, QStringLiteral("PRAGMA user_version"));
    if (code == SQLITE_OK)
        code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW)
        return engineFailure(what, path, db, code);
    *edition = sqlite3_column_int(statement.get(), 0);
    return {};
}

Error editionOf(const QString &what, const QString &path, int *edition)
{
    Db db;
    if (Error error = openDatabase(what, path, false, 0, &db))
        return error;
    return readEdition(what, path, db.get(), edition);
}

// NULL and the empty text both say "no value": the grid saves an emptied cell as
// the empty text, the data build writes NULL.
bool blank(const QVariant &value)
{
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

Error readRows(const QString &what, const QString &path, sqlite3 *db, QList<Row> *rows)
{
    QStringList names;
    QStringList own;
    for (const Sqlite::TableColumn &column : Sqlite::tableColumns(db, table)) {
        names << column.name;
        if (!codeColumns.contains(column.name) && !column.primaryKey)
            own << Sqlite::quoted(column.name);
    }
    if (names.isEmpty())
        return failure(what, path, QStringLiteral("没有代码表 abcd"));
    QStringList selected{QStringLiteral("rowid")};
    for (const QString &column : codeColumns) {
        if (!names.contains(column))
            return failure(what, path, QStringLiteral("代码表 abcd 没有“%1”列").arg(column));
        selected << Sqlite::quoted(column);
    }
    selected << own;
    Sqlite::Statement statement;
    int code = statement.prepare(db,
                                 QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                     .arg(selected.join(QLatin1Char(',')), table));
    if (code != SQLITE_OK)
        return engineFailure(what, path, db, code);
    rows->clear();
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        Row row;
        row.rowid = sqlite3_column_int64(statement.get(), 0);
        for (int c = 0; c < codeColumns.size(); ++c)
            row.values << Sqlite::columnValue(statement.get(), c + 1);
        for (int c = 1 + int(codeColumns.size()); c < sqlite3_column_count(statement.get()); ++c) {
            const QVariant value = Sqlite::columnValue(statement.get(), c);
            row.ownColumns = row.ownColumns || !blank(value);
        }
        rows->append(row);
    }
    if (code != SQLITE_DONE)
        return engineFailure(what, path, db, code);
    return {};
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (blank(a) || blank(b))
        return blank(a) && blank(b);
    return a.typeId() == b.typeId() && a == b;
}

bool sameRow(const CodeRow &a, const CodeRow &b)
{
    for (int c = 0; c < codeColumns.size(); ++c) {
        if (!sameValue(a[c], b[c]))
            return false;
    }
    return true;
}

// A key's part as the columns' RTRIM collation compares it: trailing blanks do not count.
QString keyPart(const QVariant &value)
{
    QString text = blank(value) ? QString() : value.toString();
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

QString keyOf(const CodeRow &row)
{
    const QString code = keyPart(row[divisionCode]);
    if (!code.isEmpty())
        return QStringLiteral("code\x1f") + code;
    return QStringLiteral("name\x1f") + keyPart(row[regionName]) + QLatin1Char('\x1f')
        + keyPart(row[parentName]) + QLatin1Char('\x1f') + keyPart(row[placeName]);
}

// For each row of `from`, the index of the row of `to` it is matched with, or -1.
// Rows match only by key; where a key has several rows, rows that are alike (as
// `alike` says) match first and the rest in table order, so that no row is
// matched twice.
template<typename Alike>
QList<int> matchRows(const QList<const Row *> &from, const QList<const Row *> &to, Alike alike)
{
    QHash<QString, QList<int>> byKey;
    for (int j = 0; j < to.size(); ++j)
        byKey[keyOf(to[j]->values)] << j;
    QList<int> match(from.size(), -1);
    QList<bool> taken(to.size(), false);
    for (bool alikeOnly : {true, false}) {
        for (int i = 0; i < from.size(); ++i) {
            if (match[i] >= 0)
                continue;
            for (int j : byKey.value(keyOf(from[i]->values))) {
                if (!taken[j] && (!alikeOnly || alike(i, j))) {
                    match[i] = j;
                    taken[j] = true;
                    break;
                }
            }
        }
    }
    return match;
}

QList<const Row *> pointers(const QList<Row> &rows)
{
    QList<const Row *> list;
    for (const Row &row : rows)
        list << &row;
    return list;
}

struct Plan
{
    QList<qint64> deletes;
    QList<std::pair<qint64, CodeRow>> updates;
    QList<CodeRow> inserts;
};

Plan planMerge(const QList<Row> &base, const QList<Row> &fresh, const QList<Row> &user,
               MergeReport *report)
{
    Plan plan;
    const QList<const Row *> baseRows = pointers(base);
    const QList<const Row *> freshRows = pointers(fresh);
    const QList<const Row *> userRows = pointers(user);
    const QList<int> freshOf = matchRows(baseRows, freshRows, [&](int i, int j) {
        return sameRow(base[i].values, fresh[j].values);
    });
    // A user's row that holds the new values is the one of that base row too: so
    // it is after a merge, which must find the same rows when it is run again.
    const QList<int> userOf = matchRows(baseRows, userRows, [&](int i, int j) {
        return sameRow(base[i].values, user[j].values)
            || (freshOf[i] >= 0 && sameRow(fresh[freshOf[i]].values, user[j].values));
    });
    QList<bool> userFromBase(user.size(), false);
    QList<bool> freshFromBase(fresh.size(), false);

    for (int i = 0; i < base.size(); ++i) {
        const CodeRow &was = base[i].values;
        const Row *yours = userOf[i] >= 0 ? &user[userOf[i]] : nullptr;
        const Row *theirs = freshOf[i] >= 0 ? &fresh[freshOf[i]] : nullptr;
        if (yours)
            userFromBase[userOf[i]] = true;
        if (theirs)
            freshFromBase[freshOf[i]] = true;

        if (!yours) {
            // Deleted by the user: it stays deleted, but a change of the data is worth telling.
            if (theirs && !sameRow(theirs->values, was))
                report->kept << KeptRow{was, {}, theirs->values};
            continue;
        }
        const bool yoursChanged = !sameRow(yours->values, was);
        if (!theirs) {
            if (yoursChanged || yours->ownColumns) {
                report->kept << KeptRow{was, yours->values, {}};
            } else {
                plan.deletes << yours->rowid;
                report->removed << yours->values;
            }
            continue;
        }
        // Also what a merge stopped after its commit left behind.
        if (sameRow(yours->values, theirs->values))
            continue;
        if (!yoursChanged) {
            plan.updates << std::make_pair(yours->rowid, theirs->values);
            report->updated << RowChange{yours->values, theirs->values};
        } else if (!sameRow(theirs->values, was)) {
            report->kept << KeptRow{was, yours->values, theirs->values};
        }
    }

    // Rows new in the data, against the rows the user added: a place both added
    // is added once, and the user's values win.
    QList<const Row *> freshAdded, userAdded;
    for (int j = 0; j < fresh.size(); ++j) {
        if (!freshFromBase[j])
            freshAdded << &fresh[j];
    }
    for (int j = 0; j < user.size(); ++j) {
        if (!userFromBase[j])
            userAdded << &user[j];
    }
    const QList<int> userOfAdded = matchRows(freshAdded, userAdded, [&](int k, int j) {
        return sameRow(freshAdded[k]->values, userAdded[j]->values);
    });
    for (int k = 0; k < freshAdded.size(); ++k) {
        const CodeRow &theirs = freshAdded[k]->values;
        if (userOfAdded[k] < 0) {
            plan.inserts << theirs;
            report->added << theirs;
        } else if (!sameRow(userAdded[userOfAdded[k]]->values, theirs)) {
            report->kept << KeptRow{{}, userAdded[userOfAdded[k]]->values, theirs};
        }
    }
    return plan;
}

// One write that must change exactly one row: OR ABORT, so that the file's own
// conflict clauses cannot turn it into something else.
int stepOneChange(sqlite3 *db, sqlite3_stmt *statement)
{
    const int code = sqlite3_step(statement);
    if (code != SQLITE_DONE)
        return code;
    return sqlite3_changes(db) == 1 ? SQLITE_OK : SQLITE_CONSTRAINT;
}

int apply(sqlite3 *db, const Plan &plan)
{
    QStringList quoted, assignments;
    for (const QString &column : codeColumns) {
        quoted << Sqlite::quoted(column);
        assignments << Sqlite::quoted(column) + QStringLiteral("=?");
    }
    Sqlite::Statement remove, update, insert;
    int code = remove.prepare(db, QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(table));
    if (code == SQLITE_OK)
        code = update.prepare(db,
                              QStringLiteral("UPDATE OR ABORT %1 SET %2 WHERE rowid=?")
                                  .arg(table, assignments.join(QLatin1Char(','))));
    if (code == SQLITE_OK)
        code = insert.prepare(
            db,
            QStringLiteral("INSERT OR ABORT INTO %1 (%2) VALUES (%3)")
                .arg(table, quoted.join(QLatin1Char(',')),
                     QStringList(quoted.size(), QStringLiteral("?")).join(QLatin1Char(','))));
    for (qint64 rowid : plan.deletes) {
        if (code != SQLITE_OK)
            return code;
        sqlite3_reset(remove.get());
        sqlite3_bind_int64(remove.get(), 1, rowid);
        code = stepOneChange(db, remove.get());
    }
    for (const auto &[rowid, values] : plan.updates) {
        if (code != SQLITE_OK)
            return code;
        sqlite3_reset(update.get());
        for (int c = 0; c < values.size(); ++c)
            Sqlite::bind(update.get(), c + 1, values[c]);
        sqlite3_bind_int64(update.get(), int(values.size()) + 1, rowid);
        code = stepOneChange(db, update.get());
    }
    for (const CodeRow &values : plan.inserts) {
        if (code != SQLITE_OK)
            return code;
        sqlite3_reset(insert.get());
        for (int c = 0; c < values.size(); ++c)
            Sqlite::bind(insert.get(), c + 1, values[c]);
        code = stepOneChange(db, insert.get());
    }
    return code;
}

// The data folder's lock, held for a whole merge so that two launchers started
// at once merge once. A lock of the kernel's (flock), so that it goes with its
// holder however that ends, SIGKILL included, and no stale lock file is left to
// guess about.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    Error lock(const QString &folder, int timeoutMs)
    {
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return failure(QStringLiteral("文件夹"), folder,
                           QString::fromLocal8Bit(std::strerror(errno)));
        const QDeadlineTimer deadline(timeoutMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return failure(QStringLiteral("文件夹"), folder,
                               QString::fromLocal8Bit(std::strerror(errno)));
            if (deadline.hasExpired())
                return failure(QStringLiteral("文件夹"), folder,
                               QStringLiteral("另一个启动器正在合并这里的数据库，等待后仍未结束"));
            QThread::msleep(50);
        }
        return {};
    }

private:
    int m_fd = -1;
};

// Files written beside the user's file are made under a name of this form and
// renamed into place when complete; the next merge clears away those of a merge
// that was killed.
QString partialTemplate(const QString &userPath)
{
    return userPath + QStringLiteral(".XXXXXX.partial");
}

void removeLeftovers(const QString &userPath)
{
    const QFileInfo user(userPath);
    QDir folder = user.dir();
    const QStringList names
        = folder.entryList({user.fileName() + QStringLiteral(".??????.partial")},
                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        folder.remove(name);
}

Error renameOver(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(),
                            QFile::encodeName(to).toStdString(), ec);
    if (ec)
        return failure(
            QStringLiteral("文件"), to,
            QStringLiteral("不能改名到位：%1").arg(QString::fromStdString(ec.message())));
    return {};
}

// Copies the new default beside the user's file, read-only: the copy is what is
// merged and, afterwards, the base; the installed file may be replaced meanwhile.
Error copyDefault(const QString &defaultPath, QTemporaryFile *copy)
{
    const QString what = QStringLiteral("默认数据库");
    QFile in(defaultPath);
    if (!in.open(QIODevice::ReadOnly))
        return failure(what, defaultPath, in.errorString());
    if (!copy->open())
        return failure(QStringLiteral("文件"), copy->fileTemplate(), copy->errorString());
    const QString where = QStringLiteral("基准副本的新版本");
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0)
            return failure(what, defaultPath, in.errorString());
        if (read == 0)
            break;
        if (copy->write(buffer.constData(), read) != read)
            return failure(where, copy->fileName(), copy->errorString());
    }
    if (!copy->flush() || ::fsync(copy->handle()) != 0)
        return failure(where, copy->fileName(), copy->errorString());
    copy->setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    copy->close();
    return {};
}

// A copy of the user's file as it stands, made by the engine from a connection
// of its own while the merge's transaction keeps every writer out, and renamed
// into place only when whole.
Error backUp(const QString &userPath, const QString &backup)
{
    const QString what = QStringLiteral("备份");
    QTemporaryFile temp(partialTemplate(userPath));
    if (!temp.open())
        return failure(what, backup, temp.errorString());
    temp.close();
    Db source, target;
    if (Error error = openDatabase(QStringLiteral("你的数据库"), userPath, true, 0, &source))
        return error;
    if (Error error = openDatabase(what, temp.fileName(), true, 0, &target))
        return error;
    if (Sqlite::exec(target.get(), QStringLiteral("PRAGMA journal_mode=OFF")) != SQLITE_OK)
        return engineFailure(what, backup, target.get(), sqlite3_errcode(target.get()));
    sqlite3_backup *copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!copy)
        return engineFailure(what, backup, target.get(), sqlite3_errcode(target.get()));
    const int stepped = sqlite3_backup_step(copy, -1);
    const int finished = sqlite3_backup_finish(copy);
    if (stepped != SQLITE_DONE)
        return engineFailure(what, backup, target.get(), stepped);
    if (finished != SQLITE_OK)
        return engineFailure(what, backup, target.get(), finished);
    if (sqlite3_close(target.release()) != SQLITE_OK)
        return failure(what, backup, QStringLiteral("不能关闭文件"));
    if (Error error = renameOver(temp.fileName(), backup))
        return error;
    temp.setAutoRemove(false);
    return {};
}

Error writeReport(const MergeReport &report, const QString &userPath)
{
    QSaveFile file(reportPath(userPath));
    if (!file.open(QIODevice::WriteOnly) || file.write(reportText(report, userPath).toUtf8()) < 0
        || !file.commit())
        return failure(QStringLiteral("报告"), file.fileName(), file.errorString());
    return {};
}

// The merge proper, under the folder's lock. Errors up to the commit leave the
// user's file as it was; `committed` tells the caller which kind it got.
Error mergeLocked(const QString &defaultPath, const QString &userPath, MergeReport *report,
                  const MergeSettings &settings, bool *committed)
{
    const QString base = basePath(userPath);
    const QString yoursWhat = QStringLiteral("你的数据库");
    const QString baseWhat = QStringLiteral("基准副本");
    const QString freshWhat = QStringLiteral("默认数据库");

    QTemporaryFile newBase(partialTemplate(userPath));
    if (Error error = copyDefault(defaultPath, &newBase))
        return error;

    QList<Row> baseRows, freshRows, userRows;
    {
        Db db;
        if (Error error = openDatabase(baseWhat, base, false, 0, &db))
            return error;
        if (Error error = readRows(baseWhat, base, db.get(), &baseRows))
            return error;
    }
    {
        Db db;
        if (Error error = openDatabase(freshWhat, newBase.fileName(), false, 0, &db))
            return error;
        if (Error error = readEdition(freshWhat, defaultPath, db.get(), &report->newEdition))
            return error;
        if (report->newEdition <= report->oldEdition) {
            report->merged = false;
            return {};
        }
        if (Error error = readRows(freshWhat, defaultPath, db.get(), &freshRows))
            return error;
    }

    Db user;
    if (Error error = openDatabase(yoursWhat, userPath, true, settings.busyTimeoutMs, &user))
        return error;
    if (sqlite3_db_readonly(user.get(), "main") == 1)
        return engineFailure(yoursWhat, userPath, user.get(), SQLITE_READONLY);
    int userEdition = 0;
    {
        // Immediate: writers are waited for here, and kept out until the end,
        // so that the backup is the file the merge starts from.
        Sqlite::Transaction transaction(user.get());
        if (const int code = transaction.begin(Sqlite::Transaction::Immediate))
            return engineFailure(yoursWhat, userPath, user.get(), code);
        {
            Sqlite::Statement check;
            int code = check.prepare(user.get(), QStringLiteral("PRAGMA quick_check"));
            if (code == SQLITE_OK)
                code = sqlite3_step(check.get());
            if (code != SQLITE_ROW)
                return engineFailure(yoursWhat, userPath, user.get(), code);
            const QString verdict = Sqlite::columnValue(check.get(), 0).toString();
            if (verdict != QLatin1String("ok"))
                return failure(yoursWhat, userPath,
                               QStringLiteral("数据库文件已损坏 (%1)").arg(verdict));
        }
        if (Error error = readEdition(yoursWhat, userPath, user.get(), &userEdition))
            return error;
        if (Error error = readRows(yoursWhat, userPath, user.get(), &userRows))
            return error;

        // A merge stopped after its commit has made the backup of the file as it
        // was before; that one stays.
        const QString backup = backupPath(userPath, report->oldEdition);
        if (userEdition != report->newEdition || !QFileInfo::exists(backup)) {
            if (Error error = backUp(userPath, backup))
                return error;
        }

        const Plan plan = planMerge(baseRows, freshRows, userRows, report);
        if (!plan.deletes.isEmpty() || !plan.updates.isEmpty() || !plan.inserts.isEmpty()
            || userEdition != report->newEdition) {
            int code = apply(user.get(), plan);
            if (code == SQLITE_OK)
                code = Sqlite::exec(
                    user.get(), QStringLiteral("PRAGMA user_version=%1").arg(report->newEdition));
            if (code == SQLITE_OK)
                code = transaction.commit();
            if (code != SQLITE_OK)
                return engineFailure(yoursWhat, userPath, user.get(), code);
        }
    }
    user.reset();
    *committed = true;
    report->merged = true;

    // The report of the merge that made the changes is not replaced by that of
    // the run that finishes it.
    if (userEdition != report->newEdition || !QFileInfo::exists(reportPath(userPath))) {
        if (Error error = writeReport(*report, userPath))
            return error;
    }
    if (Error error = renameOver(newBase.fileName(), base))
        return error;
    newBase.setAutoRemove(false);
    return {};
}

QString shown(const CodeRow &row)
{
    QStringList values;
    for (const QVariant &value : row)
        values << (blank(value) ? QStringLiteral("-") : value.toString());
    return values.join(QStringLiteral(" | "));
}

} // namespace

QString basePath(const QString &userPath)
{
    return userPath + QStringLiteral(".base");
}

QString backupPath(const QString &userPath, int edition)
{
    return userPath + QStringLiteral(".%1.bak").arg(edition);
}

QString reportPath(const QString &userPath)
{
    return userPath + QStringLiteral(".merge.txt");
}

Error mergeNewEdition(const QString &defaultPath, const QString &userPath, MergeReport *report,
                      const MergeSettings &settings)
{
    *report = MergeReport();
    const QString base = basePath(userPath);
    const auto unchanged = [&userPath](const Error &error) {
        return Error::failure(
            QStringLiteral("没有合并新版数据，%1 保持原样。%2").arg(userPath, error.message()));
    };
    if (!QFileInfo::exists(userPath))
        return unchanged(failure(QStringLiteral("你的数据库"), userPath, QStringLiteral("不存在")));
    if (!QFileInfo::exists(base))
        return unchanged(failure(QStringLiteral("基准副本"), base,
                                 QStringLiteral("不存在：这个文件不是由默认数据库复制而来的")));
    if (Error error = editionOf(QStringLiteral("默认数据库"), defaultPath, &report->newEdition))
        return unchanged(error);
    if (Error error = editionOf(QStringLiteral("基准副本"), base, &report->oldEdition))
        return unchanged(error);
    if (report->newEdition <= report->oldEdition)
        return {};

    FolderLock lock;
    if (Error error = lock.lock(QFileInfo(userPath).absolutePath(), settings.lockTimeoutMs))
        return unchanged(error);
    // Another launcher may have merged while this one waited.
    if (Error error = editionOf(QStringLiteral("基准副本"), base, &report->oldEdition))
        return unchanged(error);
    if (report->newEdition <= report->oldEdition)
        return {};
    removeLeftovers(userPath);

    bool committed = false;
    const Error error = mergeLocked(defaultPath, userPath, report, settings, &committed);
    if (error && !committed)
        return unchanged(error);
    if (error)
        return Error::failure(
            QStringLiteral("%1 已合并新版数据，但没有做完（下次启动时补上，不会重复改动）。%2")
                .arg(userPath, error.message()));
    return {};
}

QString reportText(const MergeReport &report, const QString &userPath)
{
    const QString name = QFileInfo(userPath).fileName();
    QStringList text;
    text << QStringLiteral("%1 已合并新版数据（版本 %2 → %3）。")
                .arg(name)
                .arg(report.oldEdition)
                .arg(report.newEdition)
         << QStringLiteral("合并前的文件保存在 %1。要回到合并前：关闭程序，把它复制为 %2。")
                .arg(QFileInfo(backupPath(userPath, report.oldEdition)).fileName(), name)
         << QStringLiteral("每行依次是：%1；- 表示空。")
                .arg(codeColumns.join(QStringLiteral(" | ")));

    text << QString() << QStringLiteral("新增 %1 行（新数据添加的）：").arg(report.added.size());
    for (const CodeRow &row : report.added)
        text << QStringLiteral("  ") + shown(row);
    text << QString()
         << QStringLiteral("更新 %1 行（你没有改过，换成了新数据）：").arg(report.updated.size());
    for (const RowChange &change : report.updated)
        text << QStringLiteral("  原来：") + shown(change.before)
             << QStringLiteral("  现在：") + shown(change.after);
    text << QString()
         << QStringLiteral("删除 %1 行（新数据已不再有，你也没有改过）：")
                .arg(report.removed.size());
    for (const CodeRow &row : report.removed)
        text << QStringLiteral("  ") + shown(row);
    text << QString()
         << QStringLiteral("保留你的修改 %1 行（新数据也改了这些行，没有替换你的）：")
                .arg(report.kept.size());
    for (const KeptRow &row : report.kept) {
        if (row.yours.isEmpty()) {
            text << QStringLiteral("  你删除了：") + shown(row.base)
                 << QStringLiteral("  新数据改为：%1（没有加回）").arg(shown(row.theirs));
        } else if (row.theirs.isEmpty()) {
            text << QStringLiteral("  你的：") + shown(row.yours)
                 << QStringLiteral("  新数据已不再有这一行（原来：%1）").arg(shown(row.base));
        } else if (row.base.isEmpty()) {
            text << QStringLiteral("  你添加的：") + shown(row.yours)
                 << QStringLiteral("  新数据也添加了：") + shown(row.theirs);
        } else {
            text << QStringLiteral("  原来：") + shown(row.base)
                 << QStringLiteral("  你的：") + shown(row.yours)
                 << QStringLiteral("  新数据：") + shown(row.theirs);
        }
        text << QString();
    }
    if (!text.last().isEmpty())
        text << QString();
    return text.join(QLatin1Char('\n'));
}

QString summaryLine(const MergeReport &report, const QString &userPath)
{
    return QStringLiteral("%1 已合并新版数据（版本 %2 → %3）：新增 %4 行，更新 %5 行，删除 %6 "
                          "行，保留你的修改 %7 行；合并前的文件在 %8，详见 %9")
        .arg(userPath)
        .arg(report.oldEdition)
        .arg(report.newEdition)
        .arg(report.added.size())
        .arg(report.updated.size())
        .arg(report.removed.size())
        .arg(report.kept.size())
        .arg(backupPath(userPath, report.oldEdition), reportPath(userPath));
}

} // namespace codedb
