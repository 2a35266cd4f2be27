// Desks on one database file on a network drive whose locks do not reach one
// another: a folder mounted twice over sshfs from a throw-away sshd on the
// loopback, a faultworker process behind each mount, as two machines on a
// share would be. One desk writes at a time: every save reported done is in
// the file, every refusal says why and who writes, the file stays sound, the
// writer's leaving hands the turn over at the next lookup, and a lock left
// by a desk that crashed is taken over once it has gone stale. A file that
// uses a write-ahead log is only read there.

#include "engine.h"
#include "error.h"
#include "fixture.h"
#include "sqlite/desklock.h"
#include "sqlite/sqlitefile.h"
#include "worker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Reply = Worker::Reply;

namespace {

constexpr int rowCount = 3000;
// A file system in user space, as a network client does, keeps a file that is
// removed while open under a hidden name until it is closed, which it learns
// a moment after the program closed it.
constexpr int hiddenNamesGoneMs = 3000;

// Gives the program's exit code, or -1 if it did not start, crashed or ran for more than a minute,
// so a caller that compares with 0 catches every kind of failure. What the program prints goes
// straight to the test's own output.
int run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        ? process.exitCode()
        : -1;
}

// A port on the loopback that nothing listens on now.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    // The port in the address is still 0 here, which asks the kernel to choose a free one;
    // getsockname then tells which it chose. If either call fails, the function returns 0.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Tries a real connection and drops it at once. On the loopback a port without a listener refuses
// immediately, so this can be polled while sshd starts.
bool listens(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected
        = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Gives each row as "code=name", the form in which desksSaveAtOnce joins the two words of a
// "saved" line, so that a report can be looked up as one string.
QStringList rowsOfTheFile(const QString &path)
{
    QStringList rows;
    for (const QVariantList &row :
         Fixture::select(path, QStringLiteral("select 区划代码 || '=' || 地区名称 from abcd")))
        rows << row[0].toString();
    return rows;
}

// A lock as another desk leaves it: whole, under its name at once.
void writeLock(const QString &path, const QByteArray &text)
{
    QFile file(path + QStringLiteral(".new"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
    file.close();
    QVERIFY(::rename(QFile::encodeName(file.fileName()).constData(),
                     QFile::encodeName(path).constData())
            == 0);
}

// Every message about who writes says since when.
bool hasTime(const QString &message)
{
    static const QRegularExpression time(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"));
    return time.match(message).hasMatch();
}

// The lock of a desk on another machine, whose clock is its own.
DeskLock::Holder farDesk(int clockOffsetSeconds)
{
    DeskLock::Holder far = DeskLock::Holder::thisDesk();
    far.host = QStringLiteral("desk-far-away");
    far.user = QStringLiteral("colleague");
    far.pid = 4242;
    far.since = QDateTime::currentDateTimeUtc().addSecs(clockOffsetSeconds - 60);
    far.heartbeat = far.since;
    return far;
}

class NoWatch : public CancelCheck
{
public:
    bool keepGoing() override { return true; }
};

qint64 countOn(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    qint64 count = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

} // namespace

class TestNetworkDrive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void desksSaveAtOnce_data();
    void desksSaveAtOnce();
    void secondDeskReadsUntilTheWriterLeaves();
    void lockOfACrashedDeskIsTakenOver();
    void liveLockOfADeskWithAnotherClock_data();
    void liveLockOfADeskWithAnotherClock();
    void writerWhoseTurnWasTakenStops();
    void readerBesideAWriter_data();
    void readerBesideAWriter();
    void findToolBesideAWriter();
    void readerBesideAJournalLeftByACrash();
    void logReaderReadsAgainAfresh();
    void writerQuitsBesideACachingShare();
    void shareLostAndBack();
    void threeDesksAtAStaleLock();
    void lockThatCannotBeRead_data();
    void lockThatCannotBeRead();

private:
    QString sharedFile() const { return m_root.filePath(QStringLiteral("shared/winsys.dll")); }
    QString lockFile() const { return sharedFile() + QStringLiteral(".lock"); }
    QString throughMount(int mount) const
    {
        return m_root.filePath(QStringLiteral("mount%1/winsys.dll").arg(mount));
    }
    // The folder's own machine opens it by its local path (0), the desks
    // through the mounts (1 to 4).
    QString pathOf(int desk) const { return desk == 0 ? sharedFile() : throughMount(desk); }
    void makeFile(const QString &journal);
    bool mount(int number, const QString &options, QProcess *foreground = nullptr);
    QStringList besideTheFile() const;

    QTemporaryDir m_root;
    QProcess m_sshd;
    QStringList m_mounted;
    QString m_unmount;
    QString m_sshfs;
    quint16 m_port = 0;
    QString m_options;
    QString m_uncached;
    QProcess m_lostMount; // mount 4, in the foreground, to be cut off
};

// Every step needs root (sshd, and mounting), the FUSE device and the
// programs; without them the test says which is missing.
void TestNetworkDrive::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("mounting a folder over sshfs here needs root");
    if (!QFile::exists(QStringLiteral("/dev/fuse")))
        QSKIP("no FUSE device (/dev/fuse): no sshfs mount can be made");
    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    m_sshfs = QStandardPaths::findExecutable(QStringLiteral("sshfs"));
    const QString &sshfs = m_sshfs;
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    m_unmount = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
    if (!QFile::exists(sshd) || sshfs.isEmpty() || keygen.isEmpty() || m_unmount.isEmpty())
        QSKIP("sshd, sshfs, ssh-keygen or fusermount3 is missing (tools/setup.sh installs them)");

    const QString root = m_root.path();
    for (const char *folder : {"shared", "mount1", "mount2", "mount3", "mount4"})
        QVERIFY(QDir(root).mkdir(QString::fromLatin1(folder)));
    for (const char *key : {"host_key", "user_key"}) {
        QCOMPARE(run(keygen,
                     {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                      QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                      m_root.filePath(QString::fromLatin1(key))}),
                 0);
    }
    QVERIFY(QFile::copy(m_root.filePath(QStringLiteral("user_key.pub")),
                        m_root.filePath(QStringLiteral("authorized_keys"))));
    m_port = freePort();
    const quint16 port = m_port;
    QFile config(m_root.filePath(QStringLiteral("sshd_config")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_key\n"
                                "AuthorizedKeysFile %2/authorized_keys\nPidFile %2/sshd.pid\n"
                                "StrictModes no\nUsePAM no\nPermitRootLogin prohibit-password\n"
                                "PasswordAuthentication no\nSubsystem sftp internal-sftp\n")
                     .arg(port)
                     .arg(root)
                     .toUtf8());
    config.close();
    QDir().mkpath(QStringLiteral("/run/sshd")); // its privilege separation folder
    m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sshd.start(
        sshd,
        {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config.fileName()});
    QVERIFY(m_sshd.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(listens(port), 10000);

    // No caching of names or attributes on mounts 1, 2 and 4: each asks the
    // server, as the desks of a share see each other's files. Mount 3 keeps
    // them for 20 seconds, as a share's client may.
    m_options = QStringLiteral("IdentityFile=%1/user_key,StrictHostKeyChecking=no,"
                               "UserKnownHostsFile=/dev/null,BatchMode=yes")
                    .arg(root);
    m_uncached = QStringLiteral(",dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0");
    QVERIFY(mount(1, m_uncached));
    QVERIFY(mount(2, m_uncached));
    QVERIFY(mount(3,
                  QStringLiteral(",dir_cache=yes,dcache_timeout=20,attr_timeout=20,"
                                 "entry_timeout=20,negative_timeout=20")));
    QVERIFY(mount(4, m_uncached, &m_lostMount));
}

bool TestNetworkDrive::mount(int number, const QString &options, QProcess *foreground)
{
    const QString point = m_root.filePath(QStringLiteral("mount%1").arg(number));
    const QStringList arguments = {QStringLiteral("-p"),
                                   QString::number(m_port),
                                   QStringLiteral("-o"),
                                   m_options + options,
                                   QStringLiteral("root@127.0.0.1:%1/shared").arg(m_root.path()),
                                   point};
    if (!foreground) {
        if (run(m_sshfs, arguments) != 0)
            return false;
    } else {
        foreground->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        foreground->start(m_sshfs, QStringList{QStringLiteral("-f")} + arguments);
        // Mounted once the mount table has it.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000
               && run(QStringLiteral("mountpoint"), {QStringLiteral("-q"), point}) != 0)
            QTest::qWait(50);
    }
    if (!m_mounted.contains(point))
        m_mounted << point;
    return run(QStringLiteral("mountpoint"), {QStringLiteral("-q"), point}) == 0;
}

// The names in the shared folder: the file and, while a desk writes, its lock.
QStringList TestNetworkDrive::besideTheFile() const
{
    return QDir(m_root.filePath(QStringLiteral("shared")))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                   QDir::Name);
}

void TestNetworkDrive::cleanupTestCase()
{
    for (const QString &point : std::as_const(m_mounted))
        run(m_unmount, {QStringLiteral("-u"), QStringLiteral("-z"), point});
    if (m_lostMount.state() != QProcess::NotRunning) {
        m_lostMount.terminate();
        m_lostMount.waitForFinished(5000);
    }
    if (m_sshd.state() != QProcess::NotRunning) {
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(5000))
            m_sshd.kill();
    }
}

void TestNetworkDrive::init()
{
    QDir shared(m_root.filePath(QStringLiteral("shared")));
    for (const QString &name : besideTheFile()) {
        if (QFileInfo(shared.filePath(name)).isDir())
            QVERIFY(shared.rmdir(name));
        else
            QVERIFY(shared.remove(name));
    }
}

// Must run before a desk opens the file. It writes past the mounts, and the journal mode "wal" is
// kept in the database file itself, so the desks find it there when they open it.
void TestNetworkDrive::makeFile(const QString &journal)
{
    Fixture::makeCodeDatabase(sharedFile(), Fixture::numberedRows(rowCount));
    Fixture::exec(sharedFile(), QStringLiteral("pragma journal_mode = ") + journal);
}

// Two desks start at once, each saving rows of its own as fast as it can:
// through the two mounts, or one on the folder's own machine by its local
// path beside one through the share.
void TestNetworkDrive::desksSaveAtOnce_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<int>("firstDesk");
    QTest::addColumn<QString>("refusedSaying");

    QTest::newRow("rollback journal") << "delete" << 1 << "正由";
    QTest::newRow("write-ahead log") << "wal" << 1 << "预写日志";
    QTest::newRow("rollback journal, the folder's own machine") << "delete" << 0 << "正由";
    QTest::newRow("write-ahead log, the folder's own machine") << "wal" << 0 << "预写日志";
}

void TestNetworkDrive::desksSaveAtOnce()
{
    QFETCH(QString, journal);
    QFETCH(int, firstDesk);
    QFETCH(QString, refusedSaying);

    makeFile(journal);
    constexpr int saves = 100;
    std::unique_ptr<QProcess> desks[2];
    for (int desk = 0; desk < 2; ++desk) {
        desks[desk] = std::make_unique<QProcess>();
        desks[desk]->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        desks[desk]->start(QStringLiteral(FAULTWORKER_PATH),
                           {QStringLiteral("share"), pathOf(desk == 0 ? firstDesk : 2),
                            QString::number(desk), QStringLiteral("2"), QString::number(saves)});
    }
    QMap<QString, QString> lastSaved;
    QStringList unexplained;
    int refused[2] = {0, 0};
    int savedCount[2] = {0, 0};
    for (int desk = 0; desk < 2; ++desk) {
        QVERIFY(desks[desk]->waitForFinished(300000));
        QCOMPARE(desks[desk]->exitStatus(), QProcess::NormalExit);
        QCOMPARE(desks[desk]->exitCode(), 0);
        for (const QString &line : QString::fromUtf8(desks[desk]->readAllStandardOutput())
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("saved "))) {
                lastSaved.insert(line.section(' ', 1, 1), line.section(' ', 2, 2));
                ++savedCount[desk];
            } else if (line.startsWith(QLatin1String("refused "))
                       && line.section(' ', 1, 1).toInt() == Error::ReadOnly
                       && line.contains(refusedSaying) && line.contains(QStringLiteral("只能查看")))
                ++refused[desk];
            else if (line != QLatin1String("done"))
                unexplained << line;
        }
    }
    QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join('\n')));
    if (journal == QLatin1String("wal") && firstDesk == 0) {
        // The folder's own machine writes its log; the share only reads.
        QCOMPARE(savedCount[0], saves);
        QCOMPARE(refused[1], saves);
    } else if (journal == QLatin1String("wal")) {
        QCOMPARE(refused[0] + refused[1], 2 * saves);
    } else {
        // One desk wrote every save; the other was refused until the first
        // had gone, and then wrote too.
        QCOMPARE(qMax(savedCount[0], savedCount[1]), saves);
        QCOMPARE(savedCount[0] + refused[0], saves);
        QCOMPARE(savedCount[1] + refused[1], saves);
        QVERIFY(refused[0] + refused[1] > 0);
    }
    const QStringList rows = rowsOfTheFile(sharedFile());
    for (auto saved = lastSaved.cbegin(); saved != lastSaved.cend(); ++saved)
        QVERIFY2(rows.contains(saved.key() + '=' + saved.value()), qPrintable(saved.key()));
    QCOMPARE(Fixture::integrity(sharedFile()), QStringLiteral("ok"));
    QVERIFY(!QFile::exists(lockFile()));
}

void TestNetworkDrive::secondDeskReadsUntilTheWriterLeaves()
{
    makeFile(QStringLiteral("delete"));
    // Held by pointer so that the test can end this desk halfway while the second goes on.
    auto first = std::make_unique<Worker>(throughMount(1), 1000);
    Worker second(throughMount(2), 1000);
    QCOMPARE(first->ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    QCOMPARE(second.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));

    // The first edit takes the turn to write. The desk keeps it after the save is done, which is
    // why the second desk is refused next although nothing is being written at that moment.
    Reply reply
        = first->ask({QStringLiteral("edit"), QStringLiteral("id1"), QStringLiteral("0=第一")});
    QCOMPARE(reply.outcome(), QStringLiteral("saved"));
    reply = second.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
    QCOMPARE(reply.outcome(), QStringLiteral("refused"));
    QCOMPARE(reply.reason(), int(Error::ReadOnly));
    // Both workers run on this machine, so the writer's host in the message is this one. The
    // message must also say what to do and name the section of the documentation to read.
    QVERIFY2(
        reply.message().contains(QStringLiteral("正由 %1 上的").arg(QSysInfo::machineHostName()))
            && reply.message().contains(
                QStringLiteral("这里只能查看；对方关闭程序后重新查询即可修改"))
            && reply.message().contains(QStringLiteral("Sharing the table in an office")),
        qPrintable(reply.message()));
    // Refused at the first change, before anything was typed into the row.
    QCOMPARE(reply.state(), QStringLiteral("browse"));

    first.reset(); // the writer's program ends
    QVERIFY(!QFile::exists(sharedFile() + QStringLiteral(".lock")));
    // The turn passes only at a new lookup, so the second desk has to open again before it may
    // edit.
    QCOMPARE(second.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    reply = second.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
    QVERIFY2(reply.outcome() == QStringLiteral("saved"), qPrintable(reply.text()));
    // The second desk first read the file before id1 was saved. Had it written from what it knew
    // then, the first desk's change would be missing here.
    const QStringList rows = rowsOfTheFile(sharedFile());
    QVERIFY(rows.contains(QStringLiteral("id1=第一")));
    QVERIFY(rows.contains(QStringLiteral("id2=第二")));
    QCOMPARE(Fixture::integrity(sharedFile()), QStringLiteral("ok"));
}

// A lock of a desk on this machine: kept while its program runs, however
// old its time, and taken over at once when that program has gone.
void TestNetworkDrive::lockOfACrashedDeskIsTakenOver()
{
    makeFile(QStringLiteral("delete"));
    QProcess program;
    program.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(program.waitForStarted());
    DeskLock::Holder left = DeskLock::Holder::thisDesk();
    left.user = QStringLiteral("crashed");
    left.pid = program.processId();
    left.since = QDateTime::currentDateTimeUtc().addSecs(-600);
    writeLock(lockFile(), left.text());

    Worker desk(throughMount(2), 1000);
    QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    Reply reply
        = desk.ask({QStringLiteral("edit"), QStringLiteral("id3"), QStringLiteral("0=接管")});
    QCOMPARE(reply.outcome(), QStringLiteral("refused"));
    QVERIFY2(reply.message().contains(QStringLiteral("上的 crashed 修改"))
                 && hasTime(reply.message()),
             qPrintable(reply.message()));
    desk.ask({QStringLiteral("cancel")});

    program.kill();
    QVERIFY(program.waitForFinished());
    QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    reply = desk.ask({QStringLiteral("edit"), QStringLiteral("id3"), QStringLiteral("0=接管")});
    QVERIFY2(reply.outcome() == QStringLiteral("saved"), qPrintable(reply.text()));
    QFile lock(lockFile());
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(DeskLock::Holder::parse(lock.readAll()).user == QStringLiteral("crashed"), false);
    QVERIFY(rowsOfTheFile(sharedFile()).contains(QStringLiteral("id3=接管")));
    QTRY_COMPARE_WITH_TIMEOUT(besideTheFile().join(' '),
                              QStringLiteral("winsys.dll winsys.dll.lock"), hiddenNamesGoneMs);
}

// A desk on another machine keeps its lock fresh, but its clock is ten
// minutes behind or ahead of this one: its lock is live all the same.
void TestNetworkDrive::liveLockOfADeskWithAnotherClock_data()
{
    QTest::addColumn<int>("clockOffset");
    QTest::newRow("ten minutes behind") << -600;
    QTest::newRow("ten minutes ahead") << 600;
}

void TestNetworkDrive::liveLockOfADeskWithAnotherClock()
{
    QFETCH(int, clockOffset);
    makeFile(QStringLiteral("delete"));
    DeskLock::Holder far = farDesk(clockOffset);
    writeLock(lockFile(), far.text());
    Worker desk(throughMount(1), 1000);
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(700);
        far.heartbeat = QDateTime::currentDateTimeUtc().addSecs(clockOffset);
        writeLock(lockFile(), far.text());
        QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
        const Reply reply = desk.ask(
            {QStringLiteral("edit"), QStringLiteral("id1"), QStringLiteral("0=时钟%1").arg(i)});
        QCOMPARE(reply.outcome(), QStringLiteral("refused"));
        QVERIFY2(reply.message().contains(QStringLiteral("正由 desk-far-away 上的 colleague 修改"))
                     && hasTime(reply.message()),
                 qPrintable(reply.message()));
        desk.ask({QStringLiteral("cancel")});
    }
    QFile lock(lockFile());
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(DeskLock::Holder::parse(lock.readAll()).user, QStringLiteral("colleague"));
    QVERIFY(!rowsOfTheFile(sharedFile()).join(' ').contains(QStringLiteral("时钟")));
}

// A writer whose lock another desk took over (it thought this one gone)
// commits nothing more: the save in hand is refused, the file unchanged.
void TestNetworkDrive::writerWhoseTurnWasTakenStops()
{
    makeFile(QStringLiteral("delete"));
    Worker desk(throughMount(1), 1000);
    QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    Reply reply
        = desk.ask({QStringLiteral("edit"), QStringLiteral("id1"), QStringLiteral("0=第一")});
    QCOMPARE(reply.outcome(), QStringLiteral("saved"));
    writeLock(lockFile(), farDesk(-600).text());
    reply = desk.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
    QCOMPARE(reply.outcome(), QStringLiteral("refused"));
    QCOMPARE(reply.reason(), int(Error::ReadOnly));
    QVERIFY2(reply.message().contains(QStringLiteral("desk-far-away 上的 colleague 已经接管")),
             qPrintable(reply.message()));
    desk.ask({QStringLiteral("cancel")});
    QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    reply = desk.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
    QCOMPARE(reply.outcome(), QStringLiteral("refused"));
    const QStringList rows = rowsOfTheFile(sharedFile());
    QVERIFY(rows.contains(QStringLiteral("id1=第一")));
    QVERIFY(!rows.contains(QStringLiteral("id2=第二")));
    QFile lock(lockFile());
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(DeskLock::Holder::parse(lock.readAll()).user, QStringLiteral("colleague"));
}

// A desk on the share looks the table up again and again while another
// saves: each lookup waits out the commits, and nothing it does can hurt
// the writer, on the folder's own machine in a write-ahead log too.
void TestNetworkDrive::readerBesideAWriter_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<int>("writerDesk");
    // How the reader opens the file: as the window does, or as quorvale-find
    // does, read-only from the start.
    QTest::addColumn<QString>("readerOpens");

    QTest::newRow("rollback journal, writer on the share") << "delete" << 1 << "";
    QTest::newRow("rollback journal, writer on the folder's own machine") << "delete" << 0 << "";
    QTest::newRow("write-ahead log, writer on the folder's own machine") << "wal" << 0 << "";
    QTest::newRow("rollback journal, writer on the share, read-only reader")
        << "delete" << 1 << "Provider=SQLite;Mode=Read;Data Source=";
    QTest::newRow("rollback journal, folder's own machine writes, read-only reader")
        << "delete" << 0 << "Provider=SQLite;Mode=Read;Data Source=";
}

void TestNetworkDrive::readerBesideAWriter()
{
    QFETCH(QString, journal);
    QFETCH(int, writerDesk);
    QFETCH(QString, readerOpens);

    makeFile(journal);
    constexpr int saves = 150;
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(FAULTWORKER_PATH),
                 {QStringLiteral("share"), pathOf(writerDesk), QStringLiteral("0"),
                  QStringLiteral("1"), QString::number(saves)});
    QVERIFY(writer.waitForReadyRead(30000)); // the writer has its turn
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral(FAULTWORKER_PATH),
                 {QStringLiteral("share"), readerOpens + throughMount(2), QStringLiteral("1"),
                  QStringLiteral("1"), QString::number(2 * saves)});
    QVERIFY(writer.waitForFinished(300000));
    QVERIFY(reader.waitForFinished(300000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 0);
    QCOMPARE(reader.exitCode(), 0);
    const QStringList written
        = QString::fromUtf8(writer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(written.filter(QRegularExpression(QStringLiteral("^saved "))).size(), saves);
    const QStringList read
        = QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(read, QStringList{QStringLiteral("done")});
    QCOMPARE(Fixture::integrity(sharedFile()), QStringLiteral("ok"));
    // A desk on the share now reads every save reported done.
    QMap<QString, QString> lastSaved;
    for (const QString &line : written.filter(QRegularExpression(QStringLiteral("^saved "))))
        lastSaved.insert(line.section(' ', 1, 1), line.section(' ', 2, 2));
    Worker looking(throughMount(2), 1000);
    const QStringList seen = looking.ask({QStringLiteral("open")}).all.mid(1);
    QCOMPARE(seen.size(), rowCount);
    for (auto saved = lastSaved.cbegin(); saved != lastSaved.cend(); ++saved) {
        QVERIFY2(seen.filter(QRegularExpression(
                                 QStringLiteral("^%1\\|.*\\|%2$").arg(saved.value(), saved.key())))
                         .size()
                     == 1,
                 qPrintable(saved.key()));
    }
}

// quorvale-find, which opens the file read-only, run again and again on a
// desk of the share while another desk saves: every run answers, none fails
// with the engine's message.
void TestNetworkDrive::findToolBesideAWriter()
{
    makeFile(QStringLiteral("delete"));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(FAULTWORKER_PATH),
                 {QStringLiteral("share"), throughMount(1), QStringLiteral("0"),
                  QStringLiteral("1"), QStringLiteral("600")});
    QVERIFY(writer.waitForReadyRead(30000)); // the writer has its turn
    int runs = 0;
    // The writer's end is noted only when it is waited for.
    while (!(writer.waitForFinished(0) || writer.state() == QProcess::NotRunning)) {
        std::unique_ptr<QProcess> finds[4];
        for (auto &find : finds) {
            find = std::make_unique<QProcess>();
            find->start(QStringLiteral(QUORVALE_FIND_PATH),
                        {QStringLiteral("--db"), throughMount(2), QStringLiteral("100005")});
        }
        for (auto &find : finds) {
            QVERIFY(find->waitForFinished(60000));
            const QString said = QString::fromUtf8(find->readAllStandardError());
            QVERIFY2(find->exitStatus() == QProcess::NormalExit && find->exitCode() == 0,
                     qPrintable(QStringLiteral("run %1: %2").arg(runs).arg(said)));
            QVERIFY2(find->readAllStandardOutput().contains(",100005,"), qPrintable(said));
            ++runs;
        }
    }
    QVERIFY2(runs >= 20, qPrintable(QString::number(runs)));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 0);
}

// A desk on another machine crashed mid-save and left its journal, while its
// lock still looks fresh: a reading desk cannot roll the journal back, and
// says that another desk is writing, not what the engine says. Once the lock
// has gone, the next lookup takes the turn and the journal is rolled back.
void TestNetworkDrive::readerBesideAJournalLeftByACrash()
{
    makeFile(QStringLiteral("delete"));
    const QStringList before = rowsOfTheFile(sharedFile());
    Worker crashing(throughMount(1), 1000);
    QCOMPARE(crashing.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    QCOMPARE(crashing
                 .ask({QStringLiteral("exec"),
                       QStringLiteral("PRAGMA cache_size = 2; BEGIN IMMEDIATE; "
                                      "UPDATE abcd SET 地区名称 = 地区名称 || '半'")})
                 .outcome(),
             QStringLiteral("ok"));
    crashing.kill();
    QVERIFY(QFile::exists(sharedFile() + QStringLiteral("-journal")));
    writeLock(lockFile(), farDesk(0).text());

    Worker reader(throughMount(2), 1000);
    const Reply reply = reader.ask({QStringLiteral("open")});
    QCOMPARE(reply.outcome(), QStringLiteral("error"));
    QVERIFY2(reply.before().contains(QStringLiteral("另一台电脑正在修改数据库文件"))
                 && !reply.before().contains(QLatin1Char('(')),
             qPrintable(reply.text()));

    QVERIFY(QFile::remove(lockFile()));
    QCOMPARE(reader.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    QCOMPARE(rowsOfTheFile(sharedFile()), before);
    QVERIFY(!QFile::exists(sharedFile() + QStringLiteral("-journal")));
    QCOMPARE(Fixture::integrity(sharedFile()), QStringLiteral("ok"));
}

// A desk on the share reads a file with a log while the folder's own machine
// saves into it and copies the log back: the lookup that the save ran through
// is read again, from the file as it is now, not from pages the first read
// kept.
void TestNetworkDrive::logReaderReadsAgainAfresh()
{
    makeFile(QStringLiteral("wal"));
    NoWatch watch;
    SqliteFile reader(&watch);
    QVERIFY(!reader.open(throughMount(2), true));
    int reads = 0;
    qint64 changed = -1;
    const Error error = reader.read([&] {
        ++reads;
        changed = countOn(reader.handle(), "select count(*) from abcd where 地区名称 = '新'");
        if (reads == 1) {
            // The share gives a file's times in whole seconds: the save is
            // one that its times show.
            QThread::msleep(1100);
            Fixture::exec(sharedFile(),
                          QStringLiteral("update abcd set 地区名称 = '新' where 区划代码 = 'id1'"));
        }
        return Error();
    });
    QVERIFY2(!error, qPrintable(error.message()));
    QCOMPARE(reads, 2);
    QCOMPARE(changed, 1);
}

// The share's client keeps names and attributes for a while (mount 3): the
// writer's leaving still hands the turn over at the next lookup.
void TestNetworkDrive::writerQuitsBesideACachingShare()
{
    makeFile(QStringLiteral("delete"));
    auto writer = std::make_unique<Worker>(throughMount(2), 1000);
    QCOMPARE(writer->ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    QCOMPARE(writer->ask({QStringLiteral("edit"), QStringLiteral("id1"), QStringLiteral("0=第一")})
                 .outcome(),
             QStringLiteral("saved"));
    Worker next(throughMount(3), 1000);
    QCOMPARE(next.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    Reply reply
        = next.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
    QCOMPARE(reply.outcome(), QStringLiteral("refused"));
    QVERIFY2(hasTime(reply.message()), qPrintable(reply.message()));
    next.ask({QStringLiteral("cancel")});

    writer.reset();
    QVERIFY(!QFile::exists(lockFile()));
    QCOMPARE(next.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    reply = next.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
    QVERIFY2(reply.outcome() == QStringLiteral("saved"), qPrintable(reply.text()));
    QVERIFY(rowsOfTheFile(sharedFile()).contains(QStringLiteral("id2=第二")));
}

// The writer's mount is cut off mid-work and comes back: the lock that names
// it is still its own, and it goes when the program ends.
void TestNetworkDrive::shareLostAndBack()
{
    makeFile(QStringLiteral("delete"));
    {
        Worker desk(throughMount(4), 1000);
        QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
        QCOMPARE(desk.ask({QStringLiteral("edit"), QStringLiteral("id1"), QStringLiteral("0=第一")})
                     .outcome(),
                 QStringLiteral("saved"));
        m_lostMount.kill();
        QVERIFY(m_lostMount.waitForFinished());
        Reply reply
            = desk.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
        QCOMPARE(reply.outcome(), QStringLiteral("refused"));
        // The lock cannot be read: that is what the desk is told, with no
        // takeover by another desk and no hand-over promised.
        QVERIFY2(reply.message().contains(QStringLiteral("无法读取"))
                     && reply.message().contains(QStringLiteral("网络"))
                     && !reply.message().contains(QStringLiteral("接管"))
                     && !reply.message().contains(QStringLiteral("对方关闭程序"))
                     && hasTime(reply.message()),
                 qPrintable(reply.message()));
        desk.ask({QStringLiteral("cancel")});
        QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("error"));

        run(m_unmount, {QStringLiteral("-u"), QStringLiteral("-z"), m_root.filePath("mount4")});
        QVERIFY(mount(4, m_uncached, &m_lostMount));
        QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
        reply = desk.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
        QVERIFY2(reply.outcome() == QStringLiteral("saved"), qPrintable(reply.text()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(besideTheFile().join(' '), QStringLiteral("winsys.dll"),
                              hiddenNamesGoneMs);
    QVERIFY(rowsOfTheFile(sharedFile()).contains(QStringLiteral("id2=第二")));
}

// Three desks find one stale lock at the same moment: one takes it over,
// the others are told who writes, and nothing is left beside the file.
void TestNetworkDrive::threeDesksAtAStaleLock()
{
    makeFile(QStringLiteral("delete"));
    constexpr int mounts[] = {1, 2, 4};
    for (int round = 0; round < 30; ++round) {
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted());
        DeskLock::Holder left = DeskLock::Holder::thisDesk();
        left.user = QStringLiteral("crashed");
        left.pid = ended.processId();
        QVERIFY(ended.waitForFinished());
        left.heartbeat = QDateTime::currentDateTimeUtc().addSecs(-600);
        left.since = left.heartbeat.addSecs(-600);
        writeLock(lockFile(), left.text());

        std::unique_ptr<Worker> desks[3];
        for (int desk = 0; desk < 3; ++desk)
            desks[desk] = std::make_unique<Worker>(throughMount(mounts[desk]), 1000);
        // All three look up at once: the first lookup takes the turn to write.
        for (auto &desk : desks) {
            desk->send({QStringLiteral("open")});
            desk->flush();
        }
        for (auto &desk : desks)
            QCOMPARE(desk->receive().value(0), QStringLiteral("rows"));
        int saved = 0;
        QStringList refusals;
        for (auto &desk : desks) {
            const Reply reply
                = desk->ask({QStringLiteral("edit"), QStringLiteral("id%1").arg(round + 1),
                             QStringLiteral("0=r%1").arg(round)});
            if (reply.outcome() == QStringLiteral("saved"))
                ++saved;
            else if (reply.outcome() == QStringLiteral("refused")
                     && reply.reason() == int(Error::ReadOnly))
                refusals << reply.message();
            else
                QFAIL(qPrintable(reply.text()));
            // A desk that lost was told so by its lookup, and refused at the
            // first change: none was told it writes and then stopped at the
            // save.
            if (reply.outcome() == QStringLiteral("refused")) {
                QVERIFY2(reply.message().contains(QStringLiteral("正由"))
                             && !reply.message().contains(QStringLiteral("接管了"))
                             && reply.state() == QStringLiteral("browse"),
                         qPrintable(QStringLiteral("round %1: %2").arg(round).arg(reply.text())));
            }
        }
        QVERIFY2(saved == 1,
                 qPrintable(QStringLiteral("round %1: %2 saved; %3")
                                .arg(round)
                                .arg(saved)
                                .arg(refusals.join(" | "))));
        QTRY_COMPARE_WITH_TIMEOUT(besideTheFile().join(' '),
                                  QStringLiteral("winsys.dll winsys.dll.lock"), hiddenNamesGoneMs);
        for (auto &desk : desks)
            desk.reset();
        QTRY_COMPARE_WITH_TIMEOUT(besideTheFile().join(' '), QStringLiteral("winsys.dll"),
                                  hiddenNamesGoneMs);
    }
    QCOMPARE(Fixture::integrity(sharedFile()), QStringLiteral("ok"));
}

// A lock that is no file of ours to read: a folder in its place, seen through
// the share, or a file that the user of the folder's own machine may not read.
// The desk says what is there and what to do, and promises no takeover that
// would never come.
void TestNetworkDrive::lockThatCannotBeRead_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("saying");

    QTest::newRow("a folder, through the share") << true << "是一个文件夹";
    QTest::newRow("a file that may not be read, on the folder's own machine")
        << false << "无法读取";
}

void TestNetworkDrive::lockThatCannotBeRead()
{
    QFETCH(bool, folder);
    QFETCH(QString, saying);

    makeFile(QStringLiteral("delete"));
    QStringList runAs;
    if (folder) {
        QVERIFY(QDir().mkdir(lockFile()));
    } else {
        writeLock(lockFile(), farDesk(0).text());
        QVERIFY(QFile::setPermissions(lockFile(), {}));
        QVERIFY(QFile::setPermissions(sharedFile(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther
                                          | QFile::WriteOther));
        // The superuser reads any file: this desk runs as nobody.
        QVERIFY(QFile::setPermissions(m_root.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ExeOther));
        runAs = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                 QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    }
    Reply reply;
    {
        Worker desk(folder ? throughMount(1) : sharedFile(), 1000, runAs);
        QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
        reply = desk.ask({QStringLiteral("edit"), QStringLiteral("id1"), QStringLiteral("0=第一")});
    }
    QVERIFY(QFile::setPermissions(m_root.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(reply.outcome(), QStringLiteral("refused"));
    QCOMPARE(reply.reason(), int(Error::ReadOnly));
    QVERIFY2(reply.message().contains(saying)
                 && !reply.message().contains(QStringLiteral("即可接管"))
                 && hasTime(reply.message()),
             qPrintable(reply.message()));
    QCOMPARE(QFileInfo(lockFile()).isDir(), folder);
    QVERIFY(!rowsOfTheFile(sharedFile()).contains(QStringLiteral("id1=第一")));
}

QTEST_GUILESS_MAIN(TestNetworkDrive)
#include "tst_networkdrive.moc"
