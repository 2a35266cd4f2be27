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

// The merge proper, under the folder's lock. Errors up to the commit leave the
// user's file as it was; `committed` tells the caller which kind it got.
Error mergeLocked(const QString &defaultPath, const QString &userPath, MergeReport *report,
                  const MergeSettings &settings, bool *committed)
{
    const QString base = basePath(userPath);
    UniqueFile newBase(partialTemplate(userPath));
    if (Error error = copyDefault(defaultPath, &newBase))
        return error;

    QList<Row> baseRows, freshRows, userRows;
    {
        Sqlite::Database db;
        if (Error error = openDatabase(baseWhat, base, Sqlite::Database::ReadOnly, 0, &db))
            return error;
        if (Error error = readRows(baseWhat, base, db.get(), &baseRows))
            return error;
    }
    {
        Sqlite::Database db;
        if (Error error
            = openDatabase(freshWhat, newBase.fileName(), Sqlite::Database::ReadOnly, 0, &db))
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

    int userEdition = 0;
    {
        Sqlite::Database user;
        if (Error error = openDatabase(yoursWhat, userPath, Sqlite::Database::ReadWrite,
                                       settings.busyTimeoutMs, &user))
            return error;
        if (sqlite3_db_readonly(user.get(), "main") == 1)
            return failure(yoursWhat, userPath, user.get(), SQLITE_READONLY);
        // Immediate: writers are waited for here, and kept out until the end,
        // so that the backup is the file the merge starts from.
        Sqlite::Transaction transaction(user.get());
        if (const int code = transaction.begin(Sqlite::Transaction::Immediate))
            return failure(yoursWhat, userPath, user.get(), code);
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
            // Nothing is changed twice; the report is made again from the backup.
            QList<Row> before;
            Sqlite::Database db;
            if (Error error
                = openDatabase(backupWhat, finishedBackup, Sqlite::Database::ReadOnly, 0, &db))
                return error;
            if (Error error = readRows(backupWhat, finishedBackup, db.get(), &before))
                return error;
            planMerge(baseRows, freshRows, before, report);
        } else {
            if (Error error = backUp(userPath, pending))
                return error;
            const auto withoutBackup = [&pending](const Error &error) {
                QFile::remove(pending);
                return error;
            };
            const Plan plan = planMerge(baseRows, freshRows, userRows, report);
            if (!plan.deletes.isEmpty() || !plan.updates.isEmpty() || !plan.inserts.isEmpty()
                || !finishing) {
                if (Error error = apply(yoursWhat, userPath, user.get(), plan))
                    return withoutBackup(error);
                int code = Sqlite::exec(
                    user.get(), QStringLiteral("PRAGMA user_version=%1").arg(report->newEdition));
                if (code == SQLITE_OK)
                    code = transaction.commit();
                if (code != SQLITE_OK)
                    return withoutBackup(failure(yoursWhat, userPath, user.get(), code));
            }
        }
        *committed = true;
        report->merged = true;
        // An existing backup is never replaced: this one gets a name of its own.
        if (report->backup.isEmpty()) {
            report->backup = newBackupPath(userPath, report->oldEdition);
            if (Error error = renameOver(pending, report->backup))
                return error;
        }
    }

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
