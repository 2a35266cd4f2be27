// A save into a file that cannot grow, as on a full disk: the dataset's own
// connection is limited to the pages the file has, plus a few. The save must be
// refused with a message, the row must stay as the user typed it, nothing
// stored may change, and once there is room the same save goes through.

#include "connection.h"
#include "fixture.h"
#include "query.h"

#include <QTemporaryDir>
#include <QTest>

using Row = QVariantList;

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void saveIntoAFileThatCannotGrow_data();
    void saveIntoAFileThatCannotGrow();
};

void TestFullDisk::saveIntoAFileThatCannotGrow_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("inserting");
    QTest::newRow("edit, rollback journal") << "delete" << false;
    QTest::newRow("new row, rollback journal") << "delete" << true;
    QTest::newRow("edit, write-ahead log") << "wal" << false;
    QTest::newRow("new row, write-ahead log") << "wal" << true;
}

void TestFullDisk::saveIntoAFileThatCannotGrow()
{
    QFETCH(QString, journal);
    QFETCH(bool, inserting);
    const QString big(40000, QChar(0x5730)); // about 30 pages of UTF-8
    int trials = 0;
    // The limit falls at different points of the save.
    for (int headroom : {0, 1, 2, 5, 10}) {
        const QString context = QStringLiteral("%1 free pages: ").arg(headroom);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("winsys.dll"));
        Fixture::makeCodeDatabase(path,
                                  {{"杭州市", "浙江", "310000", "0571"},
                                   {"北京市", "北京", "100000", "010"},
                                   {"合肥市", "安徽", "230000", "0551"}});
        Fixture::exec(path, QStringLiteral("pragma journal_mode = ") + journal);
        const QString everything = QStringLiteral("select rowid, * from abcd order by rowid");
        const QList<Row> before = Fixture::select(path, everything);

        Fixture::DataSet dataSet(path);
        TADOConnection &connection = dataSet.connection;
        TADOQuery &query = dataSet.query;
        query.setSQL({QStringLiteral("select * from abcd")});
        QVERIFY(!query.Open());
        const int pages
            = Fixture::select(path, QStringLiteral("pragma page_count")).value(0).value(0).toInt();
        QVERIFY(!connection.execute(
            QStringLiteral("PRAGMA max_page_count = %1").arg(pages + headroom)));

        if (inserting) {
            QVERIFY(!query.append());
        } else {
            QVERIFY(!query.moveTo(1));
            QVERIFY(!query.edit());
        }
        const int row = query.currentRow();
        QVERIFY(!query.setFieldText(0, big));
        QVERIFY(!query.setFieldText(1, QStringLiteral("新省")));
        const DataSetState editing = query.state();

        const Error error = query.post();
        QVERIFY2(error, qPrintable(context + QStringLiteral("the save went through")));
        QVERIFY2(error.reason() == Error::DiskFull, qPrintable(context + error.message()));
        QCOMPARE(query.state(), editing);
        QCOMPARE(query.currentRow(), row);
        QCOMPARE(query.value(row, 0).toString(), big);
        QCOMPARE(query.value(row, 1).toString(), QStringLiteral("新省"));
        QCOMPARE(query.recordCount(), inserting ? 4 : 3);
        QCOMPARE(Fixture::select(path, everything), before);
        QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));

        QVERIFY(!connection.execute(QStringLiteral("PRAGMA max_page_count = 1073741823")));
        const Error retried = query.post();
        QVERIFY2(!retried, qPrintable(context + retried.message()));
        QCOMPARE(query.state(), DataSetState::Browse);
        const QList<Row> after = Fixture::select(path, everything);
        QCOMPARE(after.size(), inserting ? 4 : 3);
        const Row saved = inserting ? after.last() : after[1];
        QCOMPARE(saved[1].toString(), big);
        QCOMPARE(saved[2].toString(), QStringLiteral("新省"));
        // The other rows are as they were.
        for (int r = 0; r < before.size(); ++r) {
            if (inserting || r != 1)
                QCOMPARE(after[r], before[r]);
        }
        ++trials;
    }
    qInfo("%d saves refused for want of room, then saved", trials);
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
