// Where a database file lives, and the lock that gives the desks of a network
// drive their turns to write, without a network drive: the kinds of file
// system by their numbers, and locks left behind as crashed desks leave them.

#include "sqlite/desklock.h"
#include "sqlite/filesystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

class TestSharedFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void localFolderIsLocal();
    void windowsSharesAreShared_data();
    void windowsSharesAreShared();
    void lockIsTakenOnce();
    void leftLocks_data();
    void leftLocks();
    void lockTakenOverIsNoLongerHeld();
};

void TestSharedFileSystem::kinds_data()
{
    QTest::addColumn<quint64>("type");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("name");

    QTest::newRow("ext4") << quint64(0xEF53) << "ext4" << false << "ext4";
    QTest::newRow("xfs") << quint64(0x58465342) << "xfs" << false << "xfs";
    QTest::newRow("btrfs") << quint64(0x9123683E) << "" << false << "0x9123683e";
    QTest::newRow("tmpfs") << quint64(0x01021994) << "tmpfs" << false << "tmpfs";
    QTest::newRow("nfs") << quint64(0x6969) << "nfs4" << true << "nfs4";
    QTest::newRow("smb2") << quint64(0xFE534D42) << "" << true << "smb2";
    QTest::newRow("cifs") << quint64(0xFF534D42) << "cifs" << true << "cifs";
    QTest::newRow("smb") << quint64(0x517B) << "" << true << "smb";
    QTest::newRow("sshfs") << quint64(0x65735546) << "fuse.sshfs" << true << "fuse.sshfs";
    QTest::newRow("fuse, unnamed") << quint64(0x65735546) << "" << true << "fuse";
    QTest::newRow("9p") << quint64(0x01021997) << "9p" << true << "9p";
    QTest::newRow("ceph") << quint64(0x00C36400) << "ceph" << true << "ceph";
    QTest::newRow("afs") << quint64(0x5346414F) << "" << true << "afs";
    QTest::newRow("fuse by its table only")
        << quint64(0x1234) << "fuse.rclone" << true << "fuse.rclone";
}

void TestSharedFileSystem::kinds()
{
    QFETCH(quint64, type);
    QFETCH(QString, mount);
    QFETCH(bool, shared);
    QFETCH(QString, name);

    const FileSystem system = FileSystem::ofType(type, mount);
    QCOMPARE(system.shared, shared);
    QCOMPARE(system.name, name);
}

void TestSharedFileSystem::localFolderIsLocal()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    QVERIFY(!FileSystem::of(path).shared); // not there yet: its folder decides
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!FileSystem::of(path).shared);
    QVERIFY(!FileSystem::of(QStringLiteral("/proc/self/status")).shared);
}

// Another machine's share, by its UNC path: shared, and named by its volume,
// as a user sees it, without asking that machine first.
void TestSharedFileSystem::windowsSharesAreShared_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("volume");

    QTest::newRow("backslashes") << "\\\\desk-far-away\\codes\\winsys.dll"
                                 << "\\\\desk-far-away\\codes";
    QTest::newRow("slashes") << "//desk-far-away/codes/office/winsys.dll"
                             << "\\\\desk-far-away\\codes";
    QTest::newRow("long form") << "\\\\?\\UNC\\desk-far-away\\codes\\winsys.dll"
                               << "\\\\desk-far-away\\codes";
}

void TestSharedFileSystem::windowsSharesAreShared()
{
#ifndef Q_OS_WIN
    QSKIP("only Windows names other machines' shares by UNC paths");
#endif
    QFETCH(QString, path);
    QFETCH(QString, volume);
    const FileSystem system = FileSystem::of(path);
    QVERIFY(system.shared);
    QVERIFY2(system.name.startsWith(volume, Qt::CaseInsensitive), qPrintable(system.name));
}

void TestSharedFileSystem::lockIsTakenOnce()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    DeskLock first(database);
    DeskLock second(database);
    DeskLock::Holder holder;
    QVERIFY(first.acquire(&holder));
    QVERIFY(first.stillHeld());
    QVERIFY(!second.acquire(&holder));
    QCOMPARE(holder.host, QSysInfo::machineHostName());
    QCOMPARE(holder.pid, QCoreApplication::applicationPid());
    QVERIFY(holder.since.isValid());

    first.release();
    QVERIFY(!QFile::exists(database + QStringLiteral(".lock")));
    QVERIFY(second.acquire(&holder));
}

// A lock is taken over only when it has not been kept fresh for two minutes
// and, when its desk is this machine, that desk's program has ended.
void TestSharedFileSystem::leftLocks_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("programRuns");
    QTest::addColumn<int>("silentSeconds");
    QTest::addColumn<bool>("takenOver");

    QTest::newRow("here, program ended, silent long") << "" << false << 600 << true;
    QTest::newRow("here, program ended, just now") << "" << false << 30 << false;
    QTest::newRow("here, program runs, silent long") << "" << true << 600 << false;
    QTest::newRow("elsewhere, silent long") << "desk-far-away" << true << 600 << true;
    QTest::newRow("elsewhere, fresh") << "desk-far-away" << true << 20 << false;
}

void TestSharedFileSystem::leftLocks()
{
    QFETCH(QString, host);
    QFETCH(bool, programRuns);
    QFETCH(int, silentSeconds);
    QFETCH(bool, takenOver);

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    // A program that ends at once: this one, asked only for its test functions.
    QProcess ended;
    ended.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    QVERIFY(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    DeskLock::Holder left;
    left.host = host.isEmpty() ? QSysInfo::machineHostName() : host;
    left.user = QStringLiteral("someone");
    left.pid = programRuns ? QCoreApplication::applicationPid() : endedPid;
    left.heartbeat = QDateTime::currentDateTimeUtc().addSecs(-silentSeconds);
    left.since = left.heartbeat.addSecs(-3600);
    QFile file(database + QStringLiteral(".lock"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(left.text());
    file.close();

    DeskLock lock(database);
    DeskLock::Holder holder;
    QCOMPARE(lock.acquire(&holder), takenOver);
    QCOMPARE(holder.user, QStringLiteral("someone"));
    QCOMPARE(holder.heartbeat.toSecsSinceEpoch(), left.heartbeat.toSecsSinceEpoch());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const DeskLock::Holder now = DeskLock::Holder::parse(file.readAll());
    QCOMPARE(now.pid, takenOver ? QCoreApplication::applicationPid() : left.pid);
    QCOMPARE(now.user == QStringLiteral("someone"), !takenOver);
}

// A desk silent too long finds its lock taken: it no longer writes, and
// letting go does not remove the new holder's lock.
void TestSharedFileSystem::lockTakenOverIsNoLongerHeld()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    DeskLock lock(database);
    DeskLock::Holder holder;
    QVERIFY(lock.acquire(&holder));
    DeskLock::Holder other;
    other.host = QStringLiteral("desk-far-away");
    other.user = QStringLiteral("colleague");
    other.pid = 42;
    other.since = other.heartbeat = QDateTime::currentDateTimeUtc();
    QFile file(database + QStringLiteral(".lock"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(other.text());
    file.close();

    QVERIFY(!lock.stillHeld(&holder));
    QCOMPARE(holder.user, QStringLiteral("colleague"));
    QVERIFY(!lock.held());
    lock.release();
    QVERIFY(file.exists());
}

QTEST_GUILESS_MAIN(TestSharedFileSystem)
#include "tst_sharedfilesystem.moc"
