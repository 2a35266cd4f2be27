/*
 * Drives a query on a three-row file and compares, after each step, what the model above it shows:
 * texts, row counts, signals and row markers. The objects form a chain, from the file's query
 * through a data source to the model, and the cases change only the query, so whatever the model
 * shows has come up that chain. init() builds the chain for each case with the dataset still
 * closed, and the case opens it. The model tester stays attached throughout and can fail a step
 * after which the case itself compares nothing.
 */
#include "datasetmodel.h"
#include "datasource.h"
#include "fixture.h"
#include "query.h"
#include "verify.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The dataset as a table for views, checked by Qt's own model tester through
// every change the dataset makes: opens and closes, edits, new rows kept and
// dropped, deletions, and the blank row of an empty result.
class TestDataSetModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void followsEveryChangeOfTheDataSet();
    void emptyAndClosedResultsShowOneBlankRow();
    void markerShowsTheCurrentRowAndItsState();

private:
    // Gives the display texts of one column from top to bottom, as a view would read them; the
    // blank row of an empty result counts as a row and gives an empty text.
    QStringList column(int column) const;

    QTemporaryDir *m_dir = nullptr;
    Fixture::DataSet *m_file = nullptr;
    // Points into m_file, which owns the query, so cleanup() does not delete it.
    TADOQuery *m_query = nullptr;
    TDataSource *m_source = nullptr;
    DataSetModel *m_model = nullptr;
    QAbstractItemModelTester *m_tester = nullptr;
};

void TestDataSetModel::init()
{
    m_dir = new QTemporaryDir;
    const QString path = m_dir->filePath(QStringLiteral("codes.db"));
    Fixture::makeCodeDatabase(path,
                              {{"北京市", "北京", "100000", "010"},
                               {"杭州市", "浙江", "310000", "0571"},
                               {"西湖区", "浙江", "310013", "0571"}});
    m_file = new Fixture::DataSet(path);
    m_query = &m_file->query;
    m_source = new TDataSource;
    m_source->setDataSet(m_query);
    m_model = new DataSetModel(m_source);
    // In this mode a broken model rule is reported as a failure of the running test, not just
    // logged.
    m_tester = new QAbstractItemModelTester(m_model,
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestDataSetModel::cleanup()
{
    // Taken apart in the reverse order of init(), so that no object outlives the one it was built
    // on.
    delete m_tester;
    delete m_model;
    delete m_source;
    delete m_file;
    delete m_dir;
}

QStringList TestDataSetModel::column(int column) const
{
    QStringList texts;
    for (int row = 0; row < m_model->rowCount(); ++row)
        texts << m_model->index(row, column).data().toString();
    return texts;
}

void TestDataSetModel::followsEveryChangeOfTheDataSet()
{
    // The spies are attached before the dataset opens and their counts are running totals: the 1
    // expected of each further down also says that opening, moving and edit() added nothing to it.
    QSignalSpy inserted(m_model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);

    QVERIFY_OK(m_file->open());
    QCOMPARE(m_model->columnCount(), 6);
    QCOMPARE(m_model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("省市名"));
    QCOMPARE(column(0), (QStringList{"北京市", "杭州市", "西湖区"}));

    QVERIFY(!m_query->moveTo(1));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, QStringLiteral("临安区")));
    QCOMPARE(changed.count(), 1);
    // The model shows the typed text at once, before post() has saved it.
    QCOMPARE(m_model->index(1, 0).data().toString(), QStringLiteral("临安区"));
    QVERIFY(!m_query->post());
    QCOMPARE(column(0), (QStringList{"北京市", "临安区", "西湖区"}));

    QVERIFY(!m_query->insert());
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(m_model->rowCount(), 4);
    // Dropping the new row must be announced as one removed row, with the three old rows left as
    // they were.
    m_query->cancel();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(column(0), (QStringList{"北京市", "临安区", "西湖区"}));

    QVERIFY(!m_query->append());
    QVERIFY(!m_query->setFieldText(0, QStringLiteral("余杭区")));
    QVERIFY(!m_query->post());
    QCOMPARE(column(0), (QStringList{"北京市", "临安区", "西湖区", "余杭区"}));

    // Deleting the first of four rows moves the others up: 余杭区 goes from row 3 to row 2. Its area
    // code was never set, and the null reads as an empty text.
    QVERIFY(!m_query->moveTo(0));
    QVERIFY(!m_query->remove());
    QCOMPARE(column(0), (QStringList{"临安区", "西湖区", "余杭区"}));
    QCOMPARE(m_model->index(2, 3).data().toString(), QString());

    m_query->Close();
    QCOMPARE(m_model->rowCount(), 1);
}

void TestDataSetModel::emptyAndClosedResultsShowOneBlankRow()
{
    QCOMPARE(m_model->rowCount(), 1); // not opened yet
    QCOMPARE(m_model->columnCount(), 1);
    // No row has the province 无, so the result has its six columns but no record; isRecord() tells
    // the blank row from a real one.
    QVERIFY_OK(m_file->open(QStringLiteral("select * from abcd where 省市名 = '无'")));
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(m_model->columnCount(), 6);
    QVERIFY(!m_model->isRecord(0));
    QCOMPARE(m_model->index(0, 0).data().toString(), QString());

    // A new row in an empty result takes the blank row's place, and gives it back.
    QVERIFY(!m_query->insert());
    // The count stays at 1 on the way in and out, so only isRecord() shows the change from blank
    // row to new row and back.
    QCOMPARE(m_model->rowCount(), 1);
    QVERIFY(m_model->isRecord(0));
    QVERIFY(!m_query->setFieldText(0, QStringLiteral("新")));
    QCOMPARE(m_model->index(0, 0).data().toString(), QStringLiteral("新"));
    m_query->cancel();
    QCOMPARE(m_model->rowCount(), 1);
    QVERIFY(!m_model->isRecord(0));
}

void TestDataSetModel::markerShowsTheCurrentRowAndItsState()
{
    QVERIFY_OK(m_file->open());
    const auto marker
        = [this](int row) { return m_model->headerData(row, Qt::Vertical).toString(); };
    QCOMPARE(marker(0), QStringLiteral("\u25B6"));
    QCOMPARE(marker(1), QString());
    QVERIFY(!m_query->moveTo(2));
    QVERIFY(!m_query->edit());
    QCOMPARE(marker(2), QStringLiteral("I"));
    QCOMPARE(marker(0), QString());
    m_query->cancel();
    QVERIFY(!m_query->insert());
    QCOMPARE(marker(2), QStringLiteral("*"));
}

QTEST_GUILESS_MAIN(TestDataSetModel)
#include "tst_datasetmodel.moc"
