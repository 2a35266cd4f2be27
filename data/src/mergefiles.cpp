#include "mergefiles.h"

#include "merge.h"
#include "mergefailure.h"
#include "mergetable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace codedb {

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

namespace merging {

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Error FolderLock::lock(const QString &folder, int timeoutMs)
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

Error backUp(const QString &userPath, const QString &backup)
{
    const QString what = QStringLiteral("备份");
    QTemporaryFile temp(partialTemplate(userPath));
    if (!temp.open())
        return failure(what, backup, temp.errorString());
    temp.close();
    Sqlite::Database source, target;
    if (Error error = openDatabase(QStringLiteral("你的数据库"), userPath,
                                   Sqlite::Database::ReadWrite, 0, &source))
        return error;
    if (Error error = openDatabase(what, temp.fileName(), Sqlite::Database::ReadWrite, 0, &target))
        return error;
    if (const int code = Sqlite::exec(target.get(), QStringLiteral("PRAGMA journal_mode=OFF")))
        return failure(what, backup, target.get(), code);
    sqlite3_backup *copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!copy)
        return failure(what, backup, target.get(), sqlite3_errcode(target.get()));
    const int stepped = sqlite3_backup_step(copy, -1);
    const int finished = sqlite3_backup_finish(copy);
    if (stepped != SQLITE_DONE)
        return failure(what, backup, target.get(), stepped);
    if (finished != SQLITE_OK)
        return failure(what, backup, target.get(), finished);
    if (target.close())
        return failure(what, backup, QStringLiteral("不能关闭文件"));
    if (Error error = renameOver(temp.fileName(), backup))
        return error;
    temp.setAutoRemove(false);
    return {};
}

} // namespace merging

} // namespace codedb
