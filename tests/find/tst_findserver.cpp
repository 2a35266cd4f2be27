/*
 * Loads a two-row code table into a database on a PostgreSQL server, looks an address up with the
 * quorvale-find program, renames the district on the server with SQL and looks it up under its new
 * name. The server is started once, before the tests, and lives as long as the test object. Each
 * lookup is a new process, so nothing kept in memory from the first can answer the second.
 */
#include "fixture.h"
#include "pgserver.h"
#include "serverload.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// quorvale-find on an office's table on a PostgreSQL server: the server's
// rows, with the changes made there, not the default's.
class TestFindServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTheServersTableAsItIsNow();

private:
    QStringList find(const QStringList &arguments, int *exitCode);

    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_server;
};

void TestFindServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

QStringList TestFindServer::find(const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(QStringLiteral(QUORVALE_FIND_PATH), arguments);
    process.closeWriteChannel();
    // After a timeout or a crash exitCode keeps the caller's old value. In the second lookup that
    // is the 0 of the first, so it is the empty list that makes the test fail.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

void TestFindServer::readsTheServersTableAsItIsNow()
{
    const QString file = m_dir.filePath("office.db");
    Fixture::makeCodeDatabase(file,
                              {
                                  {"杭州市", "浙江", "310000", "0571", "浙江省", "330100"},
                                  {"江干区", "浙江", "310016", "0571", "杭州市", "330104"},
                              });
    const QString uri = m_server->createDatabase("office");
    ServerLoad::Loaded loaded;
    QVERIFY(!ServerLoad::load(uri, file, false, &loaded));

    int exitCode = -1;
    QStringList out = find({"--connection", uri, "杭州江干区"}, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(out.value(1),
             QStringLiteral("1,杭州江干区,地址,浙江,杭州市,江干区,310016,0571,330104,"));

    m_server->query("office",
                    "UPDATE abcd SET \"地区名称\" = '钱塘区' WHERE \"区划代码\" = '330104'");
    out = find({"--connection", uri, "杭州钱塘区"}, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(out.value(1),
             QStringLiteral("1,杭州钱塘区,地址,浙江,杭州市,钱塘区,310016,0571,330104,"));
}

QTEST_GUILESS_MAIN(TestFindServer)
#include "tst_findserver.moc"
