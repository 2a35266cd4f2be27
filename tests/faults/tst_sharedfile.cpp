// Copies of the program sharing one file, as a file opened "Share Deny None"
// is meant to be shared: each a faultworker process saving rows of its own and
// looking the table up again, while the file's times, mode and owner change
// under them (a backup tool, chmod g+w for a colleague), on a disk and on
// tmpfs, in both journal modes, one copy on a disk that syncs slowly. A copy
// never takes another's save, nor a change of the file's status, for a
// rewrite: no save is refused and no lookup fails but for a lock that another
// copy really held past the wait, and every save reported done is in the file.

#include "error.h"
#include "fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int rowCount = 600;

// Changes what the file system keeps of the file, never its bytes: by turns its
// mode, its owner (the same one again, which still counts as a change), and
// its times, set back as a restore does and forward as touch does.
void changeStatus(const QByteArray &path, int step)
{
    switch (step % 4) {
    case 0:
        ::chmod(path.constData(), step % 8 ? 0664 : 0644);
        break;
    case 1:
        if (::chown(path.constData(), ::getuid(), ::getgid()) != 0)
            qWarning("chown failed");
        break;
    case 2: {
        const timespec times[2] = {{1577836800, 0}, {1577836800, 0}};
        ::utimensat(AT_FDCWD, path.constData(), times, 0);
        break;
    }
    default:
        ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
    }
}

} // namespace

class TestSharedFile : public QObject
{
    Q_OBJECT

private slots:
    void copiesSaveTogether_data();
    void copiesSaveTogether();
};

void TestSharedFile::copiesSaveTogether_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("onTmpfs");
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("saves");
    QTest::addColumn<int>("slowSyncMs"); // of every other copy
    QTest::addColumn<bool>("statusChanges");

    QTest::newRow("rollback, disk") << "delete" << false << 2 << 150 << 0 << false;
    QTest::newRow("log, disk") << "wal" << false << 2 << 150 << 0 << false;
    QTest::newRow("rollback, tmpfs") << "delete" << true << 2 << 300 << 0 << false;
    QTest::newRow("log, tmpfs") << "wal" << true << 2 << 300 << 0 << false;
    QTest::newRow("log, disk, four copies") << "wal" << false << 4 << 60 << 0 << false;
    QTest::newRow("log, disk, slow sync") << "wal" << false << 2 << 40 << 150 << false;
    QTest::newRow("rollback, disk, slow sync") << "delete" << false << 2 << 40 << 150 << false;
    QTest::newRow("rollback, disk, status changes") << "delete" << false << 2 << 150 << 0 << true;
    QTest::newRow("log, tmpfs, status changes") << "wal" << true << 2 << 300 << 0 << true;
    QTest::newRow("log, disk, four copies, status changes")
        << "wal" << false << 4 << 60 << 0 << true;
}

void TestSharedFile::copiesSaveTogether()
{
    QFETCH(QString, journal);
    QFETCH(bool, onTmpfs);
    QFETCH(int, copies);
    QFETCH(int, saves);
    QFETCH(int, slowSyncMs);
    QFETCH(bool, statusChanges);

    if (onTmpfs && !QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        QSKIP("no tmpfs at /dev/shm to put the file on");
    QTemporaryDir dir(onTmpfs ? QStringLiteral("/dev/shm/quorvale-shared-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/quorvale-shared-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    Fixture::makeCodeDatabase(path, Fixture::numberedRows(rowCount));
    Fixture::exec(path, QStringLiteral("pragma journal_mode = ") + journal);

    // The copies that save, and one that only looks up, as a colleague does.
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int index = 0; index <= copies; ++index) {
        auto worker = std::make_unique<QProcess>();
        worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (index % 2 == 0 && slowSyncMs > 0) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SLOWSYNC_PATH));
            environment.insert(QStringLiteral("SLOW_SYNC_MS"), QString::number(slowSyncMs));
            // Under AddressSanitizer, whose library must otherwise load first.
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS"))
                                   + QStringLiteral(":verify_asan_link_order=0"));
            worker->setProcessEnvironment(environment);
        }
        worker->start(QStringLiteral(FAULTWORKER_PATH),
                      {QStringLiteral("share"), path, QString::number(index),
                       QString::number(copies),
                       QString::number(index < copies ? saves : 3 * saves)});
        QVERIFY(worker->waitForStarted());
        workers.push_back(std::move(worker));
    }

    const QByteArray encodedPath = QFile::encodeName(path);
    QElapsedTimer clock;
    clock.start();
    for (int step = 0; clock.elapsed() < 500000; ++step) {
        const bool running = std::any_of(workers.begin(), workers.end(), [](const auto &w) {
            return w->state() != QProcess::NotRunning;
        });
        if (!running)
            break;
        if (statusChanges)
            changeStatus(encodedPath, step);
        workers[std::size_t(step) % workers.size()]->waitForFinished(15);
    }

    QMap<QString, QString> lastSaved; // row id to the value saved last
    QStringList failures;
    int busy = 0;
    for (const auto &worker : workers) {
        QVERIFY2(worker->state() == QProcess::NotRunning || worker->waitForFinished(60000),
                 "a copy did not finish its saves");
        QCOMPARE(worker->exitStatus(), QProcess::NormalExit);
        QCOMPARE(worker->exitCode(), 0);
        const QStringList lines = QString::fromUtf8(worker->readAllStandardOutput()).split('\n');
        QVERIFY2(lines.contains(QStringLiteral("done")), qPrintable(lines.join('\n')));
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("saved ")))
                lastSaved.insert(line.section(' ', 1, 1), line.section(' ', 2, 2));
            else if (line.contains(QLatin1String("refused"))
                     && line.section(' ', 1, 1).toInt() == Error::Busy)
                ++busy;
            else if (line.contains(QLatin1String("refused")))
                failures << line;
        }
    }
    QVERIFY2(failures.isEmpty(),
             qPrintable(QStringLiteral("%1 refusals, the first: %2")
                            .arg(failures.size())
                            .arg(failures.value(0))));
    // A disk that syncs slowly holds the lock of a rollback journal for long.
    if (busy > 0)
        qInfo("%d saves or lookups waited past the lock's wait", busy);
    QVERIFY(lastSaved.size() >= qMin(rowCount, saves * copies) - busy);
    QVERIFY(busy < saves * copies / 2);

    const QList<QVariantList> file
        = Fixture::select(path, QStringLiteral("select 区划代码, 地区名称 from abcd"));
    QMap<QString, QString> stored;
    for (const QVariantList &row : file)
        stored.insert(row[0].toString(), row[1].toString());
    for (auto saved = lastSaved.cbegin(); saved != lastSaved.cend(); ++saved)
        QCOMPARE(stored.value(saved.key()), saved.value());
    QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestSharedFile)
#include "tst_sharedfile.moc"
