// The merge of a new default into a user's copy, as the launcher runs it,
// stopped in every way short of finishing: killed with SIGKILL at random
// moments, and run with a limit on the size of the files it writes, as on a
// full disk. Every time, the user's file must be sound and either exactly the
// old one, with the old base, or exactly the merged one, with the old or the
// new base; and the next merge must finish the work. Two merges started at
// once must merge once.

#include "fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

using Rows = QList<QVariantList>;

namespace {

constexpr int placeCount = 3000;
const QString mergeProgram = QStringLiteral(MERGECODEDB_PATH);

QVariantList place(int i, int version)
{
    static const char *const regions[] = {"浙江", "江苏", "安徽", "福建", "江西"};
    return {QStringLiteral("地方%1").arg(i),
            QString::fromUtf8(regions[i % 5]),
            QString::number(100000 + (i * 7 + version * 13) % 900000),
            QStringLiteral("0%1").arg(10 + i % 900),
            QStringLiteral("上级%1").arg(i / 20),
            QString::number(110000 + i)};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, bool readOnly = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !readOnly
        || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup
                               | QFileDevice::ReadOther);
}

// The user's table with its row ids, and the file's edition.
Rows state(const QString &path)
{
    return Fixture::select(path, QStringLiteral("SELECT rowid, * FROM abcd ORDER BY rowid"))
        + Fixture::select(path, QStringLiteral("PRAGMA user_version"));
}

QStringList partials(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden);
}

struct Run
{
    int exitCode = -1;
    QString errors;
};

// The files before the merge, made once; each trial starts from a copy of them.
struct Before
{
    QByteArray fresh, user, base;

    void placeIn(const QString &dir) const
    {
        QVERIFY(writeFile(dir + QStringLiteral("/default.db"), fresh, true));
        QVERIFY(writeFile(dir + QStringLiteral("/winsys.dll"), user));
        QVERIFY(writeFile(dir + QStringLiteral("/winsys.dll.base"), base, true));
    }
};

Run runMerge(const QString &dir, qint64 fileSizeLimit = -1)
{
    QProcess process;
    if (fileSizeLimit >= 0) {
        process.setChildProcessModifier([fileSizeLimit] {
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            // A write past the limit then fails with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
        });
    }
    process.start(mergeProgram,
                  {dir + QStringLiteral("/default.db"), dir + QStringLiteral("/winsys.dll")});
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

class TestKilledMerge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAtRandomMoments();
    void fileThatCannotGrow();
    void twoMergesAtOnce();
    void cutAfterTheCommit();
    void fullDiskWhileCopyingTheDefault();

private:
    // Whether the folder holds the merged file and what goes with it.
    void checkFinished(const QString &dir, const QString &context);

    QTemporaryDir m_dir;
    Before m_before;
    Rows m_oldState;
    Rows m_mergedState;
    QByteArray m_mergedBytes;
    QByteArray m_report; // what the undisturbed merge reported, in its file
    QString m_summary;   // and on standard error, its folder named FOLDER
    qint64 m_mergeNs = 0;
};

void TestKilledMerge::initTestCase()
{
    // The base, the user's copy of it with edits of all kinds, and a new default with
    // changes of all kinds: a few thousand rows, so that a merge takes a while.
    Rows baseRows, freshRows;
    for (int i = 0; i < placeCount; ++i) {
        baseRows << place(i, 0);
        if (i % 11 != 0)
            freshRows << place(i, i % 7 == 0 ? 1 : 0);
    }
    for (int i = placeCount; i < placeCount + 300; ++i)
        freshRows << place(i, 0);
    const QString base = m_dir.filePath(QStringLiteral("base.db"));
    const QString fresh = m_dir.filePath(QStringLiteral("default.db"));
    const QString user = m_dir.filePath(QStringLiteral("user.db"));
    Fixture::makeCodeDatabase(base, baseRows);
    Fixture::exec(base, QStringLiteral("PRAGMA user_version=100"));
    Fixture::makeCodeDatabase(fresh, freshRows);
    Fixture::exec(fresh, QStringLiteral("PRAGMA user_version=200"));
    QVERIFY(QFile::copy(base, user));
    Fixture::exec(user,
                  QStringLiteral("UPDATE abcd SET \"邮政编码\" = 'U' || rowid WHERE rowid % 13 = 0;"
                                 "DELETE FROM abcd WHERE rowid % 17 = 0;"));
    for (int k = 0; k < 100; ++k) {
        Fixture::exec(user,
                      QStringLiteral("INSERT INTO abcd VALUES ('我的%1', '北京', NULL, "
                                     "'010', '北京市', '9%2')")
                          .arg(k)
                          .arg(k, 5, 10, QLatin1Char('0')));
    }
    m_before = {readFile(fresh), readFile(user), readFile(base)};
    m_oldState = state(user);

    // The merge undisturbed, for what a finished one leaves and how long it takes.
    QTemporaryDir dir;
    m_before.placeIn(dir.path());
    QElapsedTimer timer;
    timer.start();
    const Run run = runMerge(dir.path());
    m_mergeNs = timer.nsecsElapsed();
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.errors.contains(QStringLiteral("已合并新版数据")), qPrintable(run.errors));
    const QString merged = dir.filePath(QStringLiteral("winsys.dll"));
    m_mergedState = state(merged);
    m_mergedBytes = readFile(merged);
    m_report = readFile(dir.filePath(QStringLiteral("winsys.dll.merge.txt")));
    m_summary = QString(run.errors).replace(dir.path(), QStringLiteral("FOLDER"));
    QVERIFY(m_mergedState != m_oldState);
    QCOMPARE(m_mergedState.last().value(0).toInt(), 200);
}

void TestKilledMerge::checkFinished(const QString &dir, const QString &context)
{
    const QString user = dir + QStringLiteral("/winsys.dll");
    QVERIFY2(state(user) == m_mergedState,
             qPrintable(context + QStringLiteral("not the merged rows")));
    QVERIFY2(readFile(user) == m_mergedBytes,
             qPrintable(context + QStringLiteral("not the merged bytes")));
    QVERIFY2(readFile(dir + QStringLiteral("/winsys.dll.base")) == m_before.fresh,
             qPrintable(context + QStringLiteral("the base is not the new default")));
    Rows backup = state(dir + QStringLiteral("/winsys.dll.100.bak"));
    QVERIFY2(backup == m_oldState,
             qPrintable(context + QStringLiteral("the backup is not the old file")));
    QVERIFY2(readFile(dir + QStringLiteral("/winsys.dll.merge.txt")) == m_report,
             qPrintable(context + QStringLiteral("not the report of the merge")));
    QVERIFY2(partials(dir).isEmpty(), qPrintable(context + partials(dir).join(QLatin1Char(' '))));
    // One backup however often the merge was stopped, and nothing else left over.
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QVERIFY2(
        files
            == QStringList({QStringLiteral("default.db"), QStringLiteral("winsys.dll"),
                            QStringLiteral("winsys.dll.100.bak"), QStringLiteral("winsys.dll.base"),
                            QStringLiteral("winsys.dll.merge.txt")}),
        qPrintable(context + files.join(QLatin1Char(' '))));
}

void TestKilledMerge::killedAtRandomMoments()
{
    QRandomGenerator random(23);
    const int kills = 40;
    int old = 0, mergedOldBase = 0, mergedNewBase = 0, killedRunning = 0;
    for (int kill = 0; kill < kills; ++kill) {
        const QString context = QStringLiteral("kill %1: ").arg(kill + 1);
        QTemporaryDir dir;
        m_before.placeIn(dir.path());
        const QString user = dir.filePath(QStringLiteral("winsys.dll"));

        QProcess child;
        child.start(mergeProgram, {dir.filePath(QStringLiteral("default.db")), user});
        QVERIFY(child.waitForStarted());
        // From the start of the process to a little past the end of an undisturbed merge.
        QThread::usleep(random.bounded(quint64(m_mergeNs * 3 / 2 / 1000) + 1));
        killedRunning += child.state() == QProcess::Running ? 1 : 0;
        child.kill();
        QVERIFY(child.waitForFinished(60000));

        QCOMPARE(Fixture::integrity(user), QStringLiteral("ok"));
        const Rows now = state(user);
        const QByteArray base = readFile(dir.filePath(QStringLiteral("winsys.dll.base")));
        if (now == m_oldState) {
            QVERIFY2(readFile(user) == m_before.user,
                     qPrintable(context + QStringLiteral("old rows, other bytes")));
            QVERIFY2(base == m_before.base,
                     qPrintable(context + QStringLiteral("old file, new base")));
            ++old;
        } else {
            QVERIFY2(now == m_mergedState,
                     qPrintable(context + QStringLiteral("neither the old nor the merged rows")));
            QVERIFY2(readFile(user) == m_mergedBytes,
                     qPrintable(context + QStringLiteral("merged rows, other bytes")));
            QVERIFY2(base == m_before.base || base == m_before.fresh,
                     qPrintable(context + QStringLiteral("the base is neither")));
            ++(base == m_before.base ? mergedOldBase : mergedNewBase);
        }

        // The next start finishes the work.
        const Run next = runMerge(dir.path());
        QVERIFY2(next.exitCode == 0, qPrintable(context + next.errors));
        checkFinished(dir.path(), context);
    }
    qInfo("%d kills (%d of a running merge): the old file %d times, the merged one %d times with "
          "the old base and %d times with the new",
          kills, killedRunning, old, mergedOldBase, mergedNewBase);
    QVERIFY(killedRunning > 0);
    QVERIFY(old > 0);
}

void TestKilledMerge::fileThatCannotGrow()
{
    int refused = 0;
    int refusedInTheTransaction = 0;
    bool merged = false;
    // From nothing at all to room enough, a page and a half at a time.
    for (qint64 limit = 0; !merged; limit += 6144) {
        const QString context = QStringLiteral("files limited to %1 bytes: ").arg(limit);
        QVERIFY2(limit < 16 * m_mergedBytes.size(),
                 qPrintable(context + QStringLiteral("never merged")));
        QTemporaryDir dir;
        m_before.placeIn(dir.path());
        const QString user = dir.filePath(QStringLiteral("winsys.dll"));
        const Run run = runMerge(dir.path(), limit);
        QVERIFY2(run.exitCode == 0 || run.exitCode == 1, qPrintable(context + run.errors));
        QCOMPARE(Fixture::integrity(user), QStringLiteral("ok"));
        if (run.exitCode == 0) {
            checkFinished(dir.path(), context);
            merged = true;
            continue;
        }
        ++refused;
        QVERIFY2(run.errors.startsWith(
                     QStringLiteral("mergecodedb: 没有合并新版数据，%1 保持原样").arg(user))
                     && run.errors.count(QLatin1Char('\n')) == 1,
                 qPrintable(context + run.errors));
        if (run.errors.contains(QStringLiteral("你的数据库")))
            ++refusedInTheTransaction;
        QVERIFY2(readFile(user) == m_before.user,
                 qPrintable(context + QStringLiteral("the file changed")));
        QVERIFY2(readFile(dir.filePath(QStringLiteral("winsys.dll.base"))) == m_before.base,
                 qPrintable(context + QStringLiteral("the base changed")));
        QVERIFY2(partials(dir.path()).isEmpty(),
                 qPrintable(context + partials(dir.path()).join(QLatin1Char(' '))));
        const QString backup = dir.filePath(QStringLiteral("winsys.dll.100.bak"));
        if (QFile::exists(backup))
            QVERIFY2(state(backup) == m_oldState,
                     qPrintable(context + QStringLiteral("a bad backup")));
    }
    qInfo("%d merges refused for want of room, %d of them in the user's file", refused,
          refusedInTheTransaction);
    QVERIFY(refusedInTheTransaction > 0);
}

void TestKilledMerge::twoMergesAtOnce()
{
    for (int round = 0; round < 5; ++round) {
        const QString context = QStringLiteral("round %1: ").arg(round + 1);
        QTemporaryDir dir;
        m_before.placeIn(dir.path());
        const QStringList arguments{dir.filePath(QStringLiteral("default.db")),
                                    dir.filePath(QStringLiteral("winsys.dll"))};
        QProcess first, second;
        first.start(mergeProgram, arguments);
        second.start(mergeProgram, arguments);
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(first.readAllStandardError())
            + QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(said.count(QStringLiteral("已合并新版数据")) == 1
                     && said.count(QLatin1Char('\n')) == 1,
                 qPrintable(context + said));
        checkFinished(dir.path(), context);
    }
}

// A merge cut after its commit, before its report: the merged file with its
// backup, the old base, no report. The next start reports what the merge did,
// in the file and on standard error, as the undisturbed merge did.
void TestKilledMerge::cutAfterTheCommit()
{
    QTemporaryDir dir;
    m_before.placeIn(dir.path());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("winsys.dll")), m_mergedBytes));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("winsys.dll.100.bak")), m_before.user));

    const Run next = runMerge(dir.path());
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(QString(next.errors).replace(dir.path(), QStringLiteral("FOLDER")), m_summary);
    checkFinished(dir.path(), QString());
}

// No room for the copy of the new default, the first file the merge writes:
// the message gives the cause and what to do, not the engine's "Unknown error".
void TestKilledMerge::fullDiskWhileCopyingTheDefault()
{
    QTemporaryDir dir;
    m_before.placeIn(dir.path());
    const Run run = runMerge(dir.path(), 4096);
    QCOMPARE(run.exitCode, 1);
    for (const QString &said :
         {QStringLiteral("默认数据库"), QStringLiteral("磁盘已满"),
          QString::fromLocal8Bit(std::strerror(EFBIG)), QStringLiteral("腾出")})
        QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    QVERIFY2(!run.errors.contains(QStringLiteral("Unknown error")), qPrintable(run.errors));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("winsys.dll"))), m_before.user);
    QVERIFY2(partials(dir.path()).isEmpty(), qPrintable(partials(dir.path()).join(' ')));
}

QTEST_GUILESS_MAIN(TestKilledMerge)
#include "tst_killedmerge.moc"
