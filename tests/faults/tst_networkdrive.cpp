// Desks on one database file on a network drive whose locks do not reach one
// another: a folder mounted twice over sshfs from a throw-away sshd on the
// loopback, a faultworker process behind each mount, as two machines on a
// share would be. One desk writes at a time: every save reported done is in
// the file, every refusal says why and who writes, the file stays sound, the
// writer's leaving hands the turn over at the next lookup, and a lock left
// by a desk that crashed is taken over once it has gone stale. A file that
// uses a write-ahead log is only read there.

#include "error.h"
#include "fixture.h"
#include "sqlite/desklock.h"
#include "worker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Reply = Worker::Reply;

namespace {

constexpr int rowCount = 3000;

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
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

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

QStringList rowsOfTheFile(const QString &path)
{
    QStringList rows;
    for (const QVariantList &row :
         Fixture::select(path, QStringLiteral("select 区划代码 || '=' || 地区名称 from abcd")))
        rows << row[0].toString();
    return rows;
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

private:
    QString sharedFile() const { return m_root.filePath(QStringLiteral("shared/winsys.dll")); }
    QString throughMount(int mount) const
    {
        return m_root.filePath(QStringLiteral("mount%1/winsys.dll").arg(mount));
    }
    void makeFile(const QString &journal);

    QTemporaryDir m_root;
    QProcess m_sshd;
    QStringList m_mounted;
    QString m_unmount;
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
    const QString sshfs = QStandardPaths::findExecutable(QStringLiteral("sshfs"));
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    m_unmount = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
    if (!QFile::exists(sshd) || sshfs.isEmpty() || keygen.isEmpty() || m_unmount.isEmpty())
        QSKIP("sshd, sshfs, ssh-keygen or fusermount3 is missing (tools/setup.sh installs them)");

    const QString root = m_root.path();
    for (const char *folder : {"shared", "mount1", "mount2"})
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
    const quint16 port = freePort();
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

    // No caching of names or attributes: each mount asks the server, as the
    // desks of a share see each other's files.
    const QString options
        = QStringLiteral("IdentityFile=%1/user_key,StrictHostKeyChecking=no,"
                         "UserKnownHostsFile=/dev/null,BatchMode=yes,dir_cache=no,"
                         "attr_timeout=0,entry_timeout=0,negative_timeout=0")
              .arg(root);
    for (int mount = 1; mount <= 2; ++mount) {
        const QString point = m_root.filePath(QStringLiteral("mount%1").arg(mount));
        QCOMPARE(run(sshfs,
                     {QStringLiteral("-p"), QString::number(port), QStringLiteral("-o"), options,
                      QStringLiteral("root@127.0.0.1:%1/shared").arg(root), point}),
                 0);
        m_mounted << point;
    }
}

void TestNetworkDrive::cleanupTestCase()
{
    for (const QString &point : std::as_const(m_mounted))
        run(m_unmount, {QStringLiteral("-u"), point});
    if (m_sshd.state() != QProcess::NotRunning) {
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(5000))
            m_sshd.kill();
    }
}

void TestNetworkDrive::init()
{
    QDir shared(m_root.filePath(QStringLiteral("shared")));
    for (const QString &name : shared.entryList(QDir::Files))
        QVERIFY(shared.remove(name));
}

void TestNetworkDrive::makeFile(const QString &journal)
{
    Fixture::makeCodeDatabase(sharedFile(), Fixture::numberedRows(rowCount));
    Fixture::exec(sharedFile(), QStringLiteral("pragma journal_mode = ") + journal);
}

// Two desks start at once, each through its own mount, each saving rows of
// its own as fast as it can.
void TestNetworkDrive::desksSaveAtOnce_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("refusedSaying");

    QTest::newRow("rollback journal") << "delete"
                                      << "正由";
    QTest::newRow("write-ahead log") << "wal"
                                     << "预写日志";
}

void TestNetworkDrive::desksSaveAtOnce()
{
    QFETCH(QString, journal);
    QFETCH(QString, refusedSaying);

    makeFile(journal);
    constexpr int saves = 100;
    std::unique_ptr<QProcess> desks[2];
    for (int desk = 0; desk < 2; ++desk) {
        desks[desk] = std::make_unique<QProcess>();
        desks[desk]->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        desks[desk]->start(QStringLiteral(FAULTWORKER_PATH),
                           {QStringLiteral("share"), throughMount(desk + 1), QString::number(desk),
                            QStringLiteral("2"), QString::number(saves)});
    }
    QMap<QString, QString> lastSaved;
    QStringList unexplained;
    int refused[2] = {0, 0};
    int savedCount[2] = {0, 0};
    for (int desk = 0; desk < 2; ++desk) {
        QVERIFY(desks[desk]->waitForFinished(300000));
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
    if (journal == QLatin1String("wal")) {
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
    QVERIFY(!QFile::exists(sharedFile() + QStringLiteral(".lock")));
}

void TestNetworkDrive::secondDeskReadsUntilTheWriterLeaves()
{
    makeFile(QStringLiteral("delete"));
    auto first = std::make_unique<Worker>(throughMount(1), 1000);
    Worker second(throughMount(2), 1000);
    QCOMPARE(first->ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    QCOMPARE(second.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));

    Reply reply
        = first->ask({QStringLiteral("edit"), QStringLiteral("id1"), QStringLiteral("0=第一")});
    QCOMPARE(reply.outcome(), QStringLiteral("saved"));
    reply = second.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
    QCOMPARE(reply.outcome(), QStringLiteral("refused"));
    QCOMPARE(reply.reason(), int(Error::ReadOnly));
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
    QCOMPARE(second.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    reply = second.ask({QStringLiteral("edit"), QStringLiteral("id2"), QStringLiteral("0=第二")});
    QVERIFY2(reply.outcome() == QStringLiteral("saved"), qPrintable(reply.text()));
    const QStringList rows = rowsOfTheFile(sharedFile());
    QVERIFY(rows.contains(QStringLiteral("id1=第一")));
    QVERIFY(rows.contains(QStringLiteral("id2=第二")));
    QCOMPARE(Fixture::integrity(sharedFile()), QStringLiteral("ok"));
}

// A lock of a desk on this machine whose program is gone: kept while its
// heartbeat is fresh, taken over once it is two minutes old.
void TestNetworkDrive::lockOfACrashedDeskIsTakenOver()
{
    makeFile(QStringLiteral("delete"));
    QProcess crashed;
    crashed.start(QStringLiteral("true"));
    QVERIFY(crashed.waitForStarted());
    DeskLock::Holder left;
    left.host = QSysInfo::machineHostName();
    left.user = QStringLiteral("crashed");
    left.pid = crashed.processId();
    QVERIFY(crashed.waitForFinished());
    const auto leaveLock = [&](int secondsAgo) {
        left.heartbeat = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
        left.since = left.heartbeat.addSecs(-600);
        QFile lock(sharedFile() + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(left.text());
    };

    leaveLock(10);
    Worker desk(throughMount(2), 1000);
    QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    Reply reply
        = desk.ask({QStringLiteral("edit"), QStringLiteral("id3"), QStringLiteral("0=接管")});
    QCOMPARE(reply.outcome(), QStringLiteral("refused"));
    QVERIFY2(reply.message().contains(QStringLiteral("上的 crashed 修改"))
                 && reply.message().contains(QStringLiteral("分钟没有更新之后，重新查询即可接管")),
             qPrintable(reply.message()));
    desk.ask({QStringLiteral("cancel")});

    leaveLock(600);
    QCOMPARE(desk.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    reply = desk.ask({QStringLiteral("edit"), QStringLiteral("id3"), QStringLiteral("0=接管")});
    QVERIFY2(reply.outcome() == QStringLiteral("saved"), qPrintable(reply.text()));
    QFile lock(sharedFile() + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(DeskLock::Holder::parse(lock.readAll()).user == QStringLiteral("crashed"), false);
    QVERIFY(rowsOfTheFile(sharedFile()).contains(QStringLiteral("id3=接管")));
}

QTEST_GUILESS_MAIN(TestNetworkDrive)
#include "tst_networkdrive.moc"
