// Desks of an office sharing one table on a PostgreSQL server (a throw-away
// one the test starts), each desk a faultworker process: many edits of their
// own rows, then all of them at once on the same row, then a desk's session
// ended by the server and the server restarted, each in the middle of a
// save. A save reported done is in the table; no save overwrites one its desk
// had not seen; a refused or interrupted save says so, keeps the typed row,
// and leaves nothing half-written.

#include "error.h"
#include "fixture.h"
#include "pgserver.h"
#include "serverload.h"
#include "verify.h"
#include "worker.h"

#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

using Reply = Worker::Reply;

namespace {

constexpr int desks = 4;
constexpr int rowCount = 12;

QString firstValue(const QString &shownRow)
{
    return shownRow.section(QLatin1Char('|'), 0, 0);
}

} // namespace

class TestServerDesks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachDeskItsOwnRows();
    void allDesksOnOneRow();
    void sessionEndedMidSave();
    void serverRestartedMidSave();

private:
    QString nameOf(int id) const;
    // Makes every update of abcd take a second on the server.
    void slowSaves(bool slow);

    std::unique_ptr<PgServer> m_server;
    QTemporaryDir m_dir;
    int m_databases = 0;
    QString m_database;
    QString m_uri;
    std::vector<std::unique_ptr<Worker>> m_desks;
};

void TestServerDesks::initTestCase()
{
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

void TestServerDesks::init()
{
    m_database = QStringLiteral("office%1").arg(++m_databases);
    m_uri = m_server->createDatabase(m_database);
    QList<QVariantList> rows;
    for (int r = 1; r <= rowCount; ++r)
        rows << QVariantList{QStringLiteral("地区%1").arg(r), "省", "100000", "010"};
    const QString file = m_dir.filePath(m_database + ".db");
    Fixture::makeCodeDatabase(file, rows);
    ServerLoad::Loaded loaded;
    QVERIFY_OK(ServerLoad::load(m_uri, file, false, &loaded));
    for (int d = 0; d < desks; ++d) {
        m_desks.push_back(std::make_unique<Worker>(m_uri, 5000));
        QCOMPARE(m_desks.back()->ask({"open"}).outcome(), QStringLiteral("rows"));
    }
}

void TestServerDesks::cleanup()
{
    m_desks.clear();
}

QString TestServerDesks::nameOf(int id) const
{
    return m_server
        ->query(m_database, QStringLiteral("select 地区名称 from abcd where 编号 = %1").arg(id))
        .value(0)
        .value(0)
        .toString();
}

void TestServerDesks::slowSaves(bool slow)
{
    m_server->query(m_database,
                    slow ? "create function slow() returns trigger language plpgsql as"
                           " $$ begin perform pg_sleep(1); return new; end $$;"
                           " create trigger slow before update on abcd for each row"
                           " execute function slow()"
                         : "drop trigger slow on abcd");
}

// Every desk saves its own rows, all at the same time: each save goes
// through, and each row ends with what its desk saved last.
void TestServerDesks::eachDeskItsOwnRows()
{
    // Desk d keeps to the rows d + 1, d + 1 + desks, ...
    const auto rowOf
        = [](int desk, int round) { return desk + 1 + desks * (round % (rowCount / desks)); };
    QHash<int, QString> last;
    for (int round = 0; round < 200; ++round) {
        for (int d = 0; d < desks; ++d) {
            const QString value = QStringLiteral("d%1r%2").arg(d).arg(round);
            m_desks[d]->send({"edit", QString::number(rowOf(d, round)), "0=" + value});
            last[rowOf(d, round)] = value;
        }
        for (auto &desk : m_desks)
            desk->flush();
        for (int d = 0; d < desks; ++d) {
            const Reply reply(m_desks[d]->receive());
            QVERIFY2(reply.outcome() == QLatin1String("saved"), qPrintable(reply.text()));
        }
    }
    QCOMPARE(last.size(), rowCount);
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        QCOMPARE(nameOf(it.key()), it.value());
}

// All desks read the same row and save it at the same moment, round after
// round. The saves that went through form one chain: each began from the
// value the one before it saved, so none overwrote a save its desk had not
// seen; the others were refused for it.
void TestServerDesks::allDesksOnOneRow()
{
    const QString id = QStringLiteral("1");
    QHash<QString, QString> savedAfter; // value read -> value saved over it
    int refused = 0;
    QString saved;
    for (int round = 0; round < 100; ++round) {
        for (int d = 0; d < desks; ++d) {
            m_desks[d]->send({"open"});
            m_desks[d]->send({"edit", id, QStringLiteral("0=d%1r%2").arg(d).arg(round)});
        }
        for (auto &desk : m_desks)
            desk->flush();
        for (int d = 0; d < desks; ++d) {
            QCOMPARE(m_desks[d]->receive().value(0), QStringLiteral("rows"));
            const Reply reply(m_desks[d]->receive());
            if (reply.outcome() == QLatin1String("saved")) {
                const QString before = firstValue(reply.before());
                QVERIFY2(!savedAfter.contains(before),
                         qPrintable("two saves over " + before + ": " + reply.text()));
                savedAfter.insert(before, firstValue(reply.shown()));
            } else {
                QVERIFY2(reply.outcome() == QLatin1String("refused"), qPrintable(reply.text()));
                QVERIFY2(reply.reason() == Error::RowChanged || reply.reason() == Error::Busy,
                         qPrintable(reply.text()));
                QCOMPARE(reply.state(), QStringLiteral("edit"));
                ++refused;
                m_desks[d]->ask({"cancel"});
            }
        }
    }
    // Follow the chain from the first value to the last save.
    QString value = QStringLiteral("地区1");
    int chained = 0;
    while (savedAfter.contains(value)) {
        value = savedAfter.value(value);
        ++chained;
    }
    QCOMPARE(chained, savedAfter.size());
    QCOMPARE(nameOf(1), value);
    qInfo("%d saves went through, %d were refused", int(savedAfter.size()), refused);
    QVERIFY(refused > 0);
}

// The server ends a desk's session while its save is under way: the save is
// refused, nothing of it is in the table, the row stays typed, and the same
// save made again goes through on a new session.
void TestServerDesks::sessionEndedMidSave()
{
    slowSaves(true);
    Worker &desk = *m_desks[0];
    desk.send({"edit", "2", "0=中途"});
    desk.flush();
    QThread::msleep(400);
    QVERIFY(m_server->terminateBackends(m_database) > 0);
    const Reply refused(desk.receive());
    QVERIFY2(refused.outcome() == QLatin1String("refused"), qPrintable(refused.text()));
    QVERIFY2(refused.reason() == Error::Unreachable, qPrintable(refused.text()));
    QCOMPARE(refused.state(), QStringLiteral("edit"));
    QCOMPARE(firstValue(refused.shown()), QStringLiteral("中途"));
    QCOMPARE(nameOf(2), QStringLiteral("地区2"));

    const Reply saved = desk.ask({"post"});
    QVERIFY2(saved.outcome() == QLatin1String("saved"), qPrintable(saved.text()));
    QCOMPARE(nameOf(2), QStringLiteral("中途"));
    slowSaves(false);
    // Every other desk lost its session too; its next lookup makes a new one.
    QCOMPARE(m_desks[1]->ask({"open"}).outcome(), QStringLiteral("rows"));
}

void TestServerDesks::serverRestartedMidSave()
{
    slowSaves(true);
    Worker &desk = *m_desks[0];
    desk.send({"edit", "3", "0=重启"});
    desk.flush();
    QThread::msleep(400);
    QVERIFY(m_server->restart());
    const Reply refused(desk.receive());
    QVERIFY2(refused.outcome() == QLatin1String("refused"), qPrintable(refused.text()));
    QVERIFY2(refused.reason() == Error::Unreachable, qPrintable(refused.text()));
    QCOMPARE(refused.state(), QStringLiteral("edit"));
    QCOMPARE(nameOf(3), QStringLiteral("地区3"));
    slowSaves(false);

    const Reply saved = desk.ask({"post"});
    QVERIFY2(saved.outcome() == QLatin1String("saved"), qPrintable(saved.text()));
    QCOMPARE(nameOf(3), QStringLiteral("重启"));
    // A desk that was idle through the restart saves as ever.
    const Reply idle = m_desks[1]->ask({"edit", "4", "0=闲置"});
    QVERIFY2(idle.outcome() == QLatin1String("saved"), qPrintable(idle.text()));
    QCOMPARE(m_desks[2]->ask({"open"}).outcome(), QStringLiteral("rows"));
}

QTEST_GUILESS_MAIN(TestServerDesks)
#include "tst_serverdesks.moc"
