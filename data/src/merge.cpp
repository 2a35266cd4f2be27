#include "merge.h"

#include "mergefailure.h"
#include "mergefiles.h"
#include "mergeplan.h"
#include "mergereport.h"
#include "mergetable.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace CodeDb {

namespace Merging {

namespace {

const QString yoursWhat = QStringLiteral("你的数据库");
const QString baseWhat = QStringLiteral("基准副本");
const QString freshWhat = QStringLiteral("默认数据库");
const QString backupWhat = QStringLiteral("备份");

// The rows of the base the user's copy came from and of the new default,
// from the copy of the default about to become the base. Leaves `fresh` empty
// and the report unmerged when the default is no newer edition.
Error readBaseAndDefault(const QString &defaultPath, const QString &base, const QString &newBase,
                         MergeReport *report, QList<Row> *baseRows, QList<Row> *freshRows,
                         bool *newer)
{
    {
        Sqlite::Database db;
        if (Error error = openDatabase(baseWhat, base, Sqlite::Database::ReadOnly, 0, &db))
            return error;
        if (Error error = readRows(baseWhat, base, db.get(), baseRows))
            return error;
    }
    Sqlite::Database db;
    if (Error error = openDatabase(freshWhat, newBase, Sqlite::Database::ReadOnly, 0, &db))
        return error;
    if (Error error = readEdition(freshWhat, defaultPath, db.get(), &report->newEdition))
        return error;
    *newer = report->newEdition > report->oldEdition;
    if (!*newer) {
        report->merged = false;
        return {};
    }
    return readRows(freshWhat, defaultPath, db.get(), freshRows);
}

// A merge finished before it was cut short changes nothing twice: the report
// is made again from the backup, the file as it was before that merge.
Error replanFromBackup(const QString &backup, const QList<Row> &baseRows,
                       const QList<Row> &freshRows, MergeReport *report)
{
    QList<Row> before;
    Sqlite::Database db;
    if (Error error = openDatabase(backupWhat, backup, Sqlite::Database::ReadOnly, 0, &db))
        return error;
    if (Error error = readRows(backupWhat, backup, db.get(), &before))
        return error;
    planMerge(baseRows, freshRows, before, report);
    return {};
}

// Changes the user's file, backed up under `pending`, by the plan and commits,
// with the new edition. On any failure the backup goes again: the file is as
// it was.
Error applyPlan(const QString &userPath, sqlite3 *user, Sqlite::Transaction &transaction,
                const QString &pending, const Plan &plan, bool finishing, int newEdition)
{
    const auto withoutBackup = [&pending](const Error &error) {
        QFile::remove(pending);
        return error;
    };
    if (plan.deletes.isEmpty() && plan.updates.isEmpty() && plan.inserts.isEmpty() && finishing)
        return {};
    if (Error error = apply(yoursWhat, userPath, user, plan))
        return withoutBackup(error);
    int code = Sqlite::exec(user, QStringLiteral("PRAGMA user_version=%1").arg(newEdition));
    if (code == SQLITE_OK)
        code = transaction.commit();
    if (code != SQLITE_OK)
        return withoutBackup(failure(yoursWhat, userPath, user, code));
    return {};
}

// The user's file, read and changed in one immediate transaction: writers
// are waited for here, and kept out until the end, so that the backup is the
// file the merge starts from.
Error mergeIntoUserFile(const QString &userPath, const MergeSettings &settings,
                        const QList<Row> &baseRows, const QList<Row> &freshRows,
                        MergeReport *report, bool *committed)
{
    Sqlite::Database user;
    if (Error error = openDatabase(yoursWhat, userPath, Sqlite::Database::ReadWrite,
                                   settings.busyTimeoutMs, &user))
        return error;
    if (sqlite3_db_readonly(user.get(), "main") == 1)
        return failure(yoursWhat, userPath, user.get(), SQLITE_READONLY);
    Sqlite::Transaction transaction(user.get());
    if (const int code = transaction.begin(Sqlite::Transaction::Immediate))
        return failure(yoursWhat, userPath, user.get(), code);
    int userEdition = 0;
    QList<Row> userRows;
    if (Error error = checkIntact(yoursWhat, userPath, user.get()))
        return error;
    if (Error error = readEdition(yoursWhat, userPath, user.get(), &userEdition))
        return error;
    if (Error error = readRows(yoursWhat, userPath, user.get(), &userRows))
        return error;

    // The backup waits under a name of its own until the commit: one left by
    // a merge cut short before it is of a file that stayed as it was, and
    // goes; one left after it (or, once given its place, the newest backup)
    // is the backup of the merge that is finished here.
    const QString pending = pendingBackupPath(userPath, report->oldEdition);
    const bool finishing = userEdition == report->newEdition;
    QString finishedBackup;
    if (!finishing)
        QFile::remove(pending);
    else if (QFileInfo(pending).isFile())
        finishedBackup = pending;
    else
        finishedBackup = report->backup = newestBackupPath(userPath, report->oldEdition);

    if (!finishedBackup.isEmpty()) {
        if (Error error = replanFromBackup(finishedBackup, baseRows, freshRows, report))
            return error;
    } else {
        if (Error error = backUp(userPath, pending))
            return error;
        const Plan plan = planMerge(baseRows, freshRows, userRows, report);
        if (Error error = applyPlan(userPath, user.get(), transaction, pending, plan, finishing,
                                    report->newEdition))
            return error;
    }
    *committed = true;
    report->merged = true;
    // An existing backup is never replaced: this one gets a name of its own.
    if (report->backup.isEmpty()) {
        report->backup = newBackupPath(userPath, report->oldEdition);
        if (Error error = renameOver(pending, report->backup))
            return error;
    }
    return {};
}

// The merge proper, under the folder's lock. Errors up to the commit leave the
// user's file as it was; `committed` tells the caller which kind it got.
Error mergeLocked(const QString &defaultPath, const QString &userPath, MergeReport *report,
                  const MergeSettings &settings, bool *committed)
{
    const QString base = basePath(userPath);
    UniqueFile newBase(partialTemplate(userPath));
    if (Error error = copyDefault(defaultPath, &newBase))
        return error;

    QList<Row> baseRows, freshRows;
    bool newer = false;
    if (Error error = readBaseAndDefault(defaultPath, base, newBase.fileName(), report, &baseRows,
                                         &freshRows, &newer))
        return error;
    if (!newer)
        return {};
    if (Error error = mergeIntoUserFile(userPath, settings, baseRows, freshRows, report, committed))
        return error;

    if (Error error = writeReport(*report, userPath))
        return error;
    if (Error error = renameOver(newBase.fileName(), base))
        return error;
    newBase.setAutoRemove(false);
    return {};
}

} // namespace

} // namespace Merging

Error mergeNewEdition(const QString &defaultPath, const QString &userPath, MergeReport *report,
                      const MergeSettings &settings)
{
    using namespace Merging;
    *report = MergeReport();
    const QString base = basePath(userPath);
    const auto unchanged = [&userPath](const Error &error) {
        return Error::failure(
            error.reason(),
            QStringLiteral("没有合并新版数据，%1 保持原样。%2").arg(userPath, error.message()));
    };
    if (!QFileInfo::exists(userPath))
        return unchanged(failure(yoursWhat, userPath, QStringLiteral("不存在"), Error::NotFound));
    if (!QFileInfo::exists(base))
        return unchanged(failure(baseWhat, base,
                                 QStringLiteral("不存在：这个文件不是由默认数据库复制而来的"),
                                 Error::NotFound));
    if (Error error = editionOf(freshWhat, defaultPath, &report->newEdition))
        return unchanged(error);
    if (Error error = editionOf(baseWhat, base, &report->oldEdition))
        return unchanged(error);
    if (report->newEdition <= report->oldEdition)
        return {};

    FolderLock lock;
    if (Error error = lock.lock(QFileInfo(userPath).absolutePath(), settings.lockTimeoutMs))
        return unchanged(error);
    // Another launcher may have merged while this one waited.
    if (Error error = editionOf(baseWhat, base, &report->oldEdition))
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
            error.reason(),
            QStringLiteral("%1 已合并新版数据，但没有做完（下次启动时补上，不会重复改动）。%2")
                .arg(userPath, error.message()));
    return {};
}

} // namespace CodeDb
