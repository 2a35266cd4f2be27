#include "connection.h"
#include "fixture.h"
#include "query.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using Row = QVariantList;

// Writes through the dataset, checked through a second connection to the file.
class TestQuery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editIsWrittenToTheFile();
    void duplicatesStayUntouched();
    void insertIsWrittenOnce();
    void untouchedNewRowIsNeverWritten();
    void refusedWrites_data();
    void refusedWrites();
    void lockedFileIsWaitedOnThenRetried();
    void deleteRemovesExactlyThatRow();
    void staleDeleteIsRefused();
    void requiredFieldStopsTheSave();
    void textThatDoesNotConvert();
    void resultsThatCannotBeModified_data();
    void resultsThatCannotBeModified();
    void invalidUtf8SurvivesAnEditOfAnotherColumn();

private:
    void open(const QString &sql = "select * from abcd");
    QList<Row> table() const;

    QTemporaryDir *m_dir = nullptr;
    QString m_path;
    TADOConnection *m_connection = nullptr;
    TADOQuery *m_query = nullptr;
};

void TestQuery::init()
{
    m_dir = new QTemporaryDir;
    m_path = m_dir->filePath("codes.db");
    Fixture::makeCodeDatabase(m_path, {
        {"杭州市", "浙江", "310000", "0571"},
        {"同名", "浙江", "1", "1"},
        {"同名", "浙江", "1", "1"},
        {"同名", "浙江", "1", "1"},
        {"北京市", "北京", "100000", "010"},
    });
    m_connection = new TADOConnection;
    m_connection->setConnectionString("Data Source=" + m_path);
    m_connection->setBusyTimeoutMs(100);
    m_query = new TADOQuery;
    m_query->setConnection(m_connection);
}

void TestQuery::cleanup()
{
    delete m_query;
    delete m_connection;
    delete m_dir;
}

void TestQuery::open(const QString &sql)
{
    m_query->Close();
    m_query->setSQL({sql});
    const Error error = m_query->Open();
    QVERIFY2(!error, qPrintable(error.message()));
}

QList<Row> TestQuery::table() const
{
    return Fixture::select(m_path, "select rowid, 地区名称, 邮政编码 from abcd order by rowid");
}

void TestQuery::editIsWrittenToTheFile()
{
    open();
    QVERIFY(m_query->canModify());
    QVERIFY(!m_query->moveTo(4));
    QVERIFY(!m_query->edit());
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QVERIFY(!m_query->setFieldText(2, "100001"));
    QCOMPARE(table()[4][2].toString(), QStringLiteral("100000")); // storing does not save
    QVERIFY(!m_query->moveTo(0));                                 // moving does
    QCOMPARE(m_query->state(), DataSetState::Browse);
    QCOMPARE(table()[4][2].toString(), QStringLiteral("100001"));
    QCOMPARE(m_query->displayText(4, 2), QStringLiteral("100001"));
}

void TestQuery::duplicatesStayUntouched()
{
    open();
    QVERIFY(!m_query->moveTo(2));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, "改名"));
    QVERIFY(!m_query->post());
    QCOMPARE(table()[1][1].toString(), QStringLiteral("同名"));
    QCOMPARE(table()[2][1].toString(), QStringLiteral("改名"));
    QCOMPARE(table()[3][1].toString(), QStringLiteral("同名"));

    QVERIFY(!m_query->moveTo(3));
    QVERIFY(!m_query->remove());
    QCOMPARE(Fixture::select(m_path, "select count(*) from abcd where 地区名称 = '同名'")[0][0].toInt(), 1);
    QCOMPARE(m_query->recordCount(), 4);
}

void TestQuery::insertIsWrittenOnce()
{
    open();
    QVERIFY(!m_query->moveTo(1));
    QVERIFY(!m_query->insert());
    QCOMPARE(m_query->currentRow(), 1);
    QCOMPARE(m_query->recordCount(), 6);
    QVERIFY(m_query->isNewRow(1));
    QVERIFY(!m_query->setFieldText(0, "新地方"));
    QVERIFY(!m_query->post());
    QVERIFY(!m_query->post());
    QVERIFY(!m_query->moveTo(0));
    QCOMPARE(Fixture::select(m_path, "select count(*) from abcd where 地区名称 = '新地方'")[0][0].toInt(), 1);
    QCOMPARE(m_query->displayText(1, 0), QStringLiteral("新地方"));

    // The saved row is an ordinary row now: an edit updates it in place.
    QVERIFY(!m_query->moveTo(1));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(1, "某省"));
    QVERIFY(!m_query->post());
    QCOMPARE(Fixture::select(m_path, "select 省市名 from abcd where 地区名称 = '新地方'"),
             (QList<Row>{{"某省"}}));
}

void TestQuery::untouchedNewRowIsNeverWritten()
{
    open();
    QVERIFY(!m_query->moveTo(4));
    QVERIFY(!m_query->append());
    QCOMPARE(m_query->recordCount(), 6);
    QCOMPARE(m_query->currentRow(), 5);
    QVERIFY(!m_query->moveTo(4));
    QCOMPARE(m_query->recordCount(), 5);
    QCOMPARE(m_query->currentRow(), 4);
    QCOMPARE(table().size(), 5);

    // Dropping a new row before the target keeps the target the same row.
    QVERIFY(!m_query->moveTo(1));
    QVERIFY(!m_query->insert());
    QVERIFY(!m_query->moveTo(5));
    QCOMPARE(m_query->currentRow(), 4);
    QCOMPARE(m_query->displayText(4, 0), QStringLiteral("北京市"));
}

void TestQuery::refusedWrites_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("connectionMode");
    QTest::addColumn<QString>("expectedMessage");

    QTest::newRow("changed by another connection")
        << "update abcd set 邮政编码 = '999999' where rowid = 5" << "" << "修改";
    QTest::newRow("only trailing blanks changed")
        << "update abcd set 邮政编码 = '100000 ' where rowid = 5" << "" << "修改";
    QTest::newRow("deleted by another connection") << "delete from abcd where rowid = 5" << "" << "删除";
    QTest::newRow("read-only file") << "" << "Read" << "只读";
}

void TestQuery::refusedWrites()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, connectionMode);
    QFETCH(QString, expectedMessage);

    if (!connectionMode.isEmpty())
        m_connection->setConnectionString("Data Source=" + m_path + ";Mode=" + connectionMode);
    open();
    QVERIFY(!m_query->moveTo(4));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, "我的修改"));
    if (!meanwhile.isEmpty())
        Fixture::exec(m_path, meanwhile);
    const QList<Row> before = table();

    const Error error = m_query->moveTo(0);
    QVERIFY(error);
    QVERIFY2(error.message().contains(expectedMessage), qPrintable(error.message()));
    QCOMPARE(table(), before);
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QCOMPARE(m_query->currentRow(), 4);
    QCOMPARE(m_query->displayText(4, 0), QStringLiteral("我的修改"));

    m_query->cancel();
    QCOMPARE(m_query->displayText(4, 0), QStringLiteral("北京市"));
    QCOMPARE(table(), before);
}

void TestQuery::lockedFileIsWaitedOnThenRetried()
{
    open();
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, "杭州"));
    {
        Fixture::OtherConnection other(m_path);
        other.exec("begin immediate");
        const Error error = m_query->post();
        QVERIFY(error);
        QVERIFY2(error.message().contains("locked"), qPrintable(error.message()));
        QCOMPARE(m_query->state(), DataSetState::Edit);
        other.exec("rollback");
    }
    QVERIFY(!m_query->post());
    QCOMPARE(table()[0][1].toString(), QStringLiteral("杭州"));
}

void TestQuery::deleteRemovesExactlyThatRow()
{
    open();
    QVERIFY(!m_query->moveTo(4));
    QVERIFY(!m_query->remove());
    QCOMPARE(m_query->recordCount(), 4);
    QCOMPARE(m_query->currentRow(), 3);
    QCOMPARE(table().size(), 4);
    QCOMPARE(table().last()[1].toString(), QStringLiteral("同名"));

    // A new row is dropped, not written or deleted.
    QVERIFY(!m_query->append());
    QVERIFY(!m_query->setFieldText(0, "不要"));
    QVERIFY(!m_query->remove());
    QCOMPARE(m_query->recordCount(), 4);
    QCOMPARE(table().size(), 4);
}

void TestQuery::staleDeleteIsRefused()
{
    open();
    Fixture::exec(m_path, "update abcd set 电话区号 = '0999' where rowid = 1");
    const Error error = m_query->remove();
    QVERIFY(error);
    QVERIFY2(error.message().contains("修改"), qPrintable(error.message()));
    QCOMPARE(table().size(), 5);
    QCOMPARE(m_query->recordCount(), 5);
}

void TestQuery::requiredFieldStopsTheSave()
{
    Fixture::makeCodeDatabase(m_path, {{"a", "b"}},
                              "create table abcd (地区名称 text not null, 省市名 text, 编号 integer not null default 0)");
    open();
    QVERIFY(m_query->field(0).required);
    QVERIFY(!m_query->field(2).required);
    QVERIFY(!m_query->append());
    QVERIFY(!m_query->setFieldText(1, "省"));
    const Error error = m_query->post();
    QVERIFY(error);
    QVERIFY2(error.message().contains("地区名称"), qPrintable(error.message()));
    QCOMPARE(m_query->firstMissingRequired(), 0);
    QCOMPARE(m_query->state(), DataSetState::Insert);
    QVERIFY(!m_query->setFieldText(0, "名"));
    QVERIFY(!m_query->post());
    QCOMPARE(Fixture::select(m_path, "select * from abcd where 地区名称 = '名'"), (QList<Row>{{"名", "省", 0}}));
    QCOMPARE(m_query->value(1, 2).toInt(), 0); // the default, read back
}

void TestQuery::textThatDoesNotConvert()
{
    Fixture::makeCodeDatabase(m_path, {{"a", 1, 1.5}}, "create table abcd (地区名称 text, 人口 integer, 面积 real)");
    open();
    QCOMPARE(m_query->field(1).type, FieldType::Integer);
    QCOMPARE(m_query->field(2).type, FieldType::Float);
    QVERIFY(!m_query->edit());
    const Error error = m_query->setFieldText(1, "一百");
    QVERIFY(error);
    QVERIFY2(error.message().contains("人口"), qPrintable(error.message()));
    QVERIFY(m_query->setFieldText(2, "1,5"));
    QVERIFY(!m_query->isModified());
    QVERIFY(!m_query->setFieldText(1, " 42 "));
    QVERIFY(!m_query->setFieldText(2, "2.25"));
    QVERIFY(!m_query->post());
    QCOMPARE(Fixture::select(m_path, "select 人口, 面积 from abcd"), (QList<Row>{{42, 2.25}}));
}

void TestQuery::resultsThatCannotBeModified_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("grouped") << "select 省市名, count(*) from abcd group by 省市名";
    QTest::newRow("distinct") << "select distinct 省市名 from abcd";
    QTest::newRow("expression") << "select 地区名称 || '!' from abcd";
    QTest::newRow("join") << "select a.地区名称, b.省市名 from abcd a, abcd b where a.rowid = b.rowid";
    QTest::newRow("compound") << "select 地区名称 from abcd union all select 省市名 from abcd";
    QTest::newRow("view") << "select * from v";
}

void TestQuery::resultsThatCannotBeModified()
{
    QFETCH(QString, sql);
    Fixture::exec(m_path, "create view v as select * from abcd");
    open(sql);
    QVERIFY(m_query->recordCount() > 0);
    QVERIFY(!m_query->canModify());
    QVERIFY(m_query->edit());
    QVERIFY(m_query->append());
    QVERIFY(m_query->remove());
    QCOMPARE(m_query->state(), DataSetState::Browse);
    QCOMPARE(table().size(), 5);
}

void TestQuery::invalidUtf8SurvivesAnEditOfAnotherColumn()
{
    Fixture::exec(m_path, "update abcd set 地区名称 = cast(x'e6ff41' as text) where rowid = 1");
    open();
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(2, "310001"));
    QVERIFY(!m_query->post());
    QCOMPARE(Fixture::select(m_path, "select hex(地区名称), 邮政编码 from abcd where rowid = 1"),
             (QList<Row>{{"E6FF41", "310001"}}));
}

QTEST_GUILESS_MAIN(TestQuery)
#include "tst_query.moc"
