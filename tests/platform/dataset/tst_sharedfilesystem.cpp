// Where a database file lives, and the lock that gives the desks of a network
// drive their turns to write, without a network drive: the kinds of file
// system by their numbers, and locks left behind as crashed desks leave them.

#include "sqlite/desklock.h"
#include "sqlite/filesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The rows of a test that a desk on the share and a copy on the folder's own
// machine each pass.
void whereTheDeskIs()
{
    QTest::addColumn<bool>("folderMachine");
    QTest::newRow("through a share") << false;
    QTest::newRow("on the folder's own machine") << true;
}

} // namespace

class TestSharedFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void localFolderIsLocal();
    void windowsSharesAreShared_data();
    void windowsSharesAreShared();
    void lockIsTakenOnce_data();
    void lockIsTakenOnce();
    void leftLocks_data();
    void leftLocks();
    void lockTakenOverIsNoLongerHeld();
    void leavingDuringATakeover_data();
    void leavingDuringATakeover();
    void lockThatIsNoFile();
    void heartbeatOutlastsABriefLoss();
    void lockOnTheFolderMachineAsWritableAsTheFile_data();
    void lockOnTheFolderMachineAsWritableAsTheFile();
};

void TestSharedFileSystem::kinds_data()
{
    // Unsigned 64 bits hold numbers such as 0xFF534D42, which would turn negative in a signed
    // 32-bit type and then match nothing.
    QTest::addColumn<quint64>("type");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("name");

    QTest::newRow("ext4") << quint64(0xEF53) << "ext4" << false << "ext4";
    QTest::newRow("xfs") << quint64(0x58465342) << "xfs" << false << "xfs";
    // With no mount name and a number that has no name of its own, the number itself in lower-case
    // hex is the name, and the file system counts as local.
    QTest::newRow("btrfs") << quint64(0x9123683E) << "" << false << "0x9123683e";
    QTest::newRow("tmpfs") << quint64(0x01021994) << "tmpfs" << false << "tmpfs";
    // The name from the mount table goes before the one the number would give: nfs4 here, as
    // fuse.sshfs below, where the same number without a mount name gives plain fuse.
    QTest::newRow("nfs") << quint64(0x6969) << "nfs4" << true << "nfs4";
    QTest::newRow("smb2") << quint64(0xFE534D42) << "" << true << "smb2";
    QTest::newRow("cifs") << quint64(0xFF534D42) << "cifs" << true << "cifs";
    QTest::newRow("smb") << quint64(0x517B) << "" << true << "smb";
    QTest::newRow("sshfs") << quint64(0x65735546) << "fuse.sshfs" << true << "fuse.sshfs";
    QTest::newRow("fuse, unnamed") << quint64(0x65735546) << "" << true << "fuse";
    QTest::newRow("9p") << quint64(0x01021997) << "9p" << true << "9p";
    QTest::newRow("ceph") << quint64(0x00C36400) << "ceph" << true << "ceph";
    QTest::newRow("afs") << quint64(0x5346414F) << "" << true << "afs";
    // The number says nothing in this row, so the mount name alone must make it shared.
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
    // A file of the kernel's own, with no disk behind it, must not be taken for a shared one.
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

// One program's files on one lock: the second goes on with the lock that
// names its program, and the lock goes with the last of them.
void TestSharedFileSystem::lockIsTakenOnce_data()
{
    whereTheDeskIs();
}

void TestSharedFileSystem::lockIsTakenOnce()
{
    QFETCH(bool, folderMachine);
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    auto first = std::make_unique<DeskLock>(database, folderMachine);
    DeskLock second(database, folderMachine);
    DeskLock::Seen seen;
    QVERIFY(first->acquire(&seen));
    QVERIFY(first->stillHeld());
    QVERIFY(second.acquire(&seen));
    QVERIFY(second.stillHeld());
    QFile file(database + QStringLiteral(".lock"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const DeskLock::Holder holder = DeskLock::Holder::parse(file.readAll());
    QCOMPARE(holder.host, QSysInfo::machineHostName());
    QCOMPARE(holder.pid, QCoreApplication::applicationPid());
    QCOMPARE(holder.folderMachine, folderMachine);
    QVERIFY(holder.since.isValid());
    // Windows deletes no file that a reader holds open without FILE_SHARE_DELETE, as QFile does.
    file.close();

    first.reset();
    QVERIFY(file.exists());
    QVERIFY(second.stillHeld());
    second.release();
    QVERIFY(!file.exists());
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A lock is taken over when its program on this machine has ended, or once
// its content has not changed for two minutes of this desk's own clock,
// whatever time the lock's own clock wrote into it, on this machine too.
void TestSharedFileSystem::leftLocks_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("programRuns");
    QTest::addColumn<int>("writtenSecondsAgo"); // by the holder's clock
    QTest::addColumn<int>("watchedSeconds");    // unchanged, by this desk's clock
    QTest::addColumn<bool>("takenOver");

    QTest::newRow("here, program ended") << "" << false << 0 << 0 << true;
    // A process of the lock's number runs: the lock's own program, or one that
    // took its number over; only silence tells which.
    QTest::newRow("here, program runs, silent a minute") << "" << true << 600 << 60 << false;
    QTest::newRow("here, a process of its number runs, silent two minutes")
        << "" << true << 600 << 121 << true;
    QTest::newRow("elsewhere, old time, just seen") << "desk-far-away" << true << 600 << 0 << false;
    QTest::newRow("elsewhere, new time, silent two minutes")
        << "desk-far-away" << true << -600 << 121 << true;
    QTest::newRow("elsewhere, silent a minute") << "desk-far-away" << true << 0 << 60 << false;
}

void TestSharedFileSystem::leftLocks()
{
    QFETCH(QString, host);
    QFETCH(bool, programRuns);
    QFETCH(int, writtenSecondsAgo);
    QFETCH(int, watchedSeconds);
    QFETCH(bool, takenOver);

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    // A program that ends at once: this one, asked only for its test functions.
    QProcess ended;
    ended.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    QVERIFY(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    DeskLock::Holder left = DeskLock::Holder::thisDesk();
    if (!host.isEmpty())
        left.host = host;
    left.user = QStringLiteral("someone");
    left.token = "left";
    left.pid = programRuns ? QCoreApplication::applicationPid() : endedPid;
    left.heartbeat = QDateTime::currentDateTimeUtc().addSecs(-writtenSecondsAgo);
    left.since = left.heartbeat.addSecs(-3600);
    QFile file(database + QStringLiteral(".lock"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(left.text());
    file.close();

    qint64 now = 1000;
    DeskLock lock(database, false, [&now] { return now; });
    DeskLock::Seen seen;
    const bool atOnce = lock.acquire(&seen);
    if (!atOnce) {
        QCOMPARE(seen.holder.user, QStringLiteral("someone"));
        now += qint64(watchedSeconds) * 1000;
    }
    QCOMPARE(atOnce || lock.acquire(&seen), takenOver);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const DeskLock::Holder held = DeskLock::Holder::parse(file.readAll());
    QCOMPARE(held.token == "left", !takenOver);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A desk silent too long finds its lock taken: it no longer writes, and
// letting go does not remove the new holder's lock.
void TestSharedFileSystem::lockTakenOverIsNoLongerHeld()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    DeskLock lock(database, false);
    DeskLock::Seen seen;
    QVERIFY(lock.acquire(&seen));
    DeskLock::Holder other;
    other.host = QStringLiteral("desk-far-away");
    other.user = QStringLiteral("colleague");
    other.pid = 42;
    other.since = other.heartbeat = QDateTime::currentDateTimeUtc();
    QFile file(database + QStringLiteral(".lock"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(other.text());
    file.close();

    QVERIFY(!lock.stillHeld(&seen));
    QCOMPARE(seen.holder.user, QStringLiteral("colleague"));
    QVERIFY(!lock.held());
    lock.release();
    QVERIFY(file.exists());
}

// A desk that leaves while another desk takes its lock over (it thought this
// one gone) leaves the lock to that desk, which is about to replace it: one
// removed then would have been the other desk's new lock.
void TestSharedFileSystem::leavingDuringATakeover_data()
{
    whereTheDeskIs();
}

void TestSharedFileSystem::leavingDuringATakeover()
{
    QFETCH(bool, folderMachine);
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    const QString lockPath = DeskLock::pathFor(database);
    DeskLock lock(database, folderMachine);
    DeskLock::Seen seen;
    QVERIFY(lock.acquire(&seen));
    QFile turn(lockPath + QStringLiteral(".takeover"));
    QVERIFY(turn.open(QIODevice::WriteOnly));
    turn.write("another desk's");
    turn.close();

    lock.release();
    QVERIFY(QFile::exists(lockPath));
    QVERIFY(turn.open(QIODevice::ReadOnly));
    QCOMPARE(turn.readAll(), QByteArray("another desk's"));
    turn.close();

    // Once the takeover is over, the lock is removed by the desk that leaves.
    QVERIFY(turn.remove());
    DeskLock again(database, folderMachine);
    QVERIFY(again.acquire(&seen));
    again.release();
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// What is in the lock's place that no desk can take over.
void TestSharedFileSystem::lockThatIsNoFile()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("winsys.dll.lock")));
    qint64 now = 1000;
    DeskLock lock(database, false, [&now] { return now; });
    DeskLock::Seen seen;
    QVERIFY(!lock.acquire(&seen));
    QCOMPARE(seen.state, DeskLock::Seen::Folder);
    QVERIFY(seen.since.isValid());
    now += 3600 * 1000;
    QVERIFY(!lock.acquire(&seen));
    QCOMPARE(seen.state, DeskLock::Seen::Folder);
    QVERIFY(QFileInfo(database + QStringLiteral(".lock")).isDir());
}

// The writer's share is gone for a moment while it is idle (its lock is not
// there to read): it goes on holding the lock and keeping it fresh once the
// lock is back, so that no other desk takes its silence for a crash.
void TestSharedFileSystem::heartbeatOutlastsABriefLoss()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    const QString lockPath = DeskLock::pathFor(database);
    qint64 now = 1000;
    DeskLock lock(database, false, [&now] { return now; });
    DeskLock::Seen seen;
    QVERIFY(lock.acquire(&seen));
    QVERIFY(QFile::rename(lockPath, lockPath + QStringLiteral(".away")));
    now += DeskLock::heartbeatSeconds * 1000;
    lock.refresh();
    QVERIFY(QFile::rename(lockPath + QStringLiteral(".away"), lockPath));
    now += DeskLock::heartbeatSeconds * 1000;
    lock.refresh();
    QVERIFY(lock.held());
    QFile file(lockPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(DeskLock::Holder::parse(file.readAll()).beat, 1);
}

// The copies on the folder's own machine share their lock, and every user who
// may write the file keeps it fresh; nobody else may write into it (a lock
// written by another user would refuse the owner's saves).
void TestSharedFileSystem::lockOnTheFolderMachineAsWritableAsTheFile_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::newRow("the owner's alone") << 0600;
    QTest::newRow("the group's too") << 0664;
    QTest::newRow("everybody's") << 0666;
    QTest::newRow("nobody may write") << 0444;
}

void TestSharedFileSystem::lockOnTheFolderMachineAsWritableAsTheFile()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no owner, group and others' modes (chmod) to give the file");
#else
    QFETCH(int, fileMode);
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("winsys.dll"));
    QFile file(database);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(::chmod(QFile::encodeName(database).constData(), mode_t(fileMode)) == 0);
    DeskLock lock(database, true);
    DeskLock::Seen seen;
    QVERIFY(lock.acquire(&seen));
    struct stat info = {};
    QVERIFY(::stat(QFile::encodeName(DeskLock::pathFor(database)).constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 0777), fileMode);
#endif
}

QTEST_GUILESS_MAIN(TestSharedFileSystem)
#include "tst_sharedfilesystem.moc"
