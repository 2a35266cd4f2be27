// A user whose process dies while it saves: faultworker saves rows in a loop
// and is killed with SIGKILL at a random moment, again and again. Every time,
// the file must be sound, every row wholly one version (all its columns of one
// generation), and no save that was reported done may be missing.

#include "fixture.h"
#include "generation.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TestKilledSave : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileSaving_data();
    void killedWhileSaving();
};

void TestKilledSave::killedWhileSaving_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << "delete";
    QTest::newRow("write-ahead log") << "wal";
}

void TestKilledSave::killedWhileSaving()
{
    QFETCH(QString, journal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    constexpr int rowCount = 6;
    QList<QVariantList> rows;
    for (int r = 0; r < rowCount; ++r) {
        QVariantList row;
        for (int c = 0; c < 6; ++c)
            row << generationText(0, c);
        rows << row;
    }
    Fixture::makeCodeDatabase(path, rows);
    Fixture::exec(path, QStringLiteral("pragma journal_mode = ") + journal);

    // The newest generation of each row that a save reported done.
    QList<qint64> done(rowCount, 0);
    QRandomGenerator random(journal == QLatin1String("wal") ? 17 : 19);
    const int kills = 40;
    int saves = 0;
    int unreported = 0;
    for (int kill = 0; kill < kills; ++kill) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(FAULTWORKER_PATH),
                    {QStringLiteral("save"), path, QString::number(random.generate())});
        QVERIFY(child.waitForStarted());
        while (!child.canReadLine())
            QVERIFY2(child.waitForReadyRead(60000), "the saving process never started saving");
        const QByteArray ready = child.readLine();
        QCOMPARE(ready, QByteArray("ready\n"));

        QThread::msleep(random.bounded(60));
        QVERIFY2(child.state() == QProcess::Running, child.readAll().constData());
        child.kill();
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // A line cut short by the kill is no report.
        for (const QByteArray &line : child.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() != 3 || words[0] != "committed")
                continue;
            const int row = words[1].toInt();
            const qint64 generation = words[2].toLongLong();
            QVERIFY2(generation > done[row], line.constData());
            done[row] = generation;
            ++saves;
        }

        const QString context = QStringLiteral("after kill %1: ").arg(kill + 1);
        QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
        const QList<QVariantList> stored
            = Fixture::select(path, QStringLiteral("select * from abcd order by rowid"));
        QCOMPARE(stored.size(), rowCount);
        for (int r = 0; r < rowCount; ++r) {
            const qint64 generation
                = stored[r][0].toString().section(QLatin1Char(':'), 0, 0).toLongLong();
            for (int c = 0; c < 6; ++c) {
                QVERIFY2(stored[r][c].toString() == generationText(generation, c),
                         qPrintable(context + QStringLiteral("row %1 mixes versions").arg(r)));
            }
            // The save under way when the kill came may have been written or not.
            QVERIFY2(
                generation == done[r] || generation == done[r] + 1,
                qPrintable(context
                           + QStringLiteral("row %1 holds generation %2, the last save reported "
                                            "done wrote %3")
                                 .arg(r)
                                 .arg(generation)
                                 .arg(done[r])));
            if (generation != done[r])
                ++unreported;
            done[r] = generation;
        }
    }
    qInfo("%d kills, %d saves reported done, %d saves written but not reported", kills, saves,
          unreported);
    QVERIFY(saves > 0);
}

QTEST_GUILESS_MAIN(TestKilledSave)
#include "tst_killedsave.moc"
