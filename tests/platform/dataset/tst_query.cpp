/*
 * Runs a query component against a small SQLite file and checks what its edits, inserts and
 * deletions leave there. Before each test a fresh temporary database is made and a data set is
 * tied to it; the test opens a query, moves, edits and posts, then reads the file back through a
 * separate connection, so that what the component shows and what is stored are compared
 * independently. Calls on the query yield an error that is true on failure, so a negated check
 * means success. Several tests change the file between the open and the save, and expect either a
 * precise refusal that keeps the typed text or a save that lands on the right row.
 */
#include "connection.h"
#include "fixture.h"
#include "query.h"
#include "verify.h"

#include <sqlite3.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using Row = QVariantList;

// Writes through the dataset, checked through a second connection to the file.
class TestQuery : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after every test, and again for each data row, so no
    // test sees rows that another one wrote.
    void init();
    void cleanup();

    void editIsWrittenToTheFile();
    void duplicatesStayUntouched();
    void insertIsWrittenOnce();
    void untouchedNewRowIsNeverWritten();
    // A slot whose name ends in _data only fills the table; the slot of the same name without the
    // suffix then runs once for each of its rows.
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
    void rowKeyColumnIsNotEditable();
    void wideTables_data();
    void wideTables();
    void widestJoinCannotBeModified();
    void widestTableFindsRowsAsStored();
    void savesLetGoOfTheOldRow();
    void savesStayWithinTheMemoryLimit();
    void columnNamesFoldLikeTheEngine();
    void parameterNamesFoldLikeColumnNames_data();
    void parameterNamesFoldLikeColumnNames();
    void columnAddedUnderTheRowKeysName();
    void schemaChangedBeforeASave_data();
    void schemaChangedBeforeASave();
    void statementFirstRunAfterAColumnChange_data();
    void statementFirstRunAfterAColumnChange();
    void lockedSchemaIsAnErrorNeverAnEmptyTable();

private:
    QList<Row> table() const;

    // Owned, made in init and deleted in cleanup. The directory has to outlive the data set, whose
    // database file lies in it.
    QTemporaryDir *m_dir = nullptr;
    QString m_path;
    Fixture::DataSet *m_dataSet = nullptr;
    // This pointer and m_query point into m_dataSet and are not deleted on their own; they are
    // valid only between init and cleanup.
    TADOConnection *m_connection = nullptr;
    TADOQuery *m_query = nullptr;
};

void TestQuery::init()
{
    m_dir = new QTemporaryDir;
    m_path = m_dir->filePath("codes.db");
    // Rowids run from 1 to 5, so record index n of the opened result is rowid n + 1: 北京市 is index
    // 4 and rowid 5. The three rows alike in the middle can be told apart by nothing but their
    // rowid.
    Fixture::makeCodeDatabase(m_path,
                              {
                                  {"杭州市", "浙江", "310000", "0571"},
                                  {"同名", "浙江", "1", "1"},
                                  {"同名", "浙江", "1", "1"},
                                  {"同名", "浙江", "1", "1"},
                                  {"北京市", "北京", "100000", "010"},
                              });
    m_dataSet = new Fixture::DataSet(m_path);
    m_connection = &m_dataSet->connection;
    m_query = &m_dataSet->query;
}

void TestQuery::cleanup()
{
    // The data set goes first, so that its connection to the file is gone before the directory is
    // removed.
    delete m_dataSet;
    delete m_dir;
}

QList<Row> TestQuery::table() const
{
    // The columns are numbered differently from the fields of the query: here 0 is the rowid, 1
    // the name and 2 the postal code, while in the opened result the name is field 0 and the
    // postal code field 2. The order by rowid makes the list index match the record index as long
    // as nothing is deleted or inserted.
    return Fixture::select(m_path, "select rowid, 地区名称, 邮政编码 from abcd order by rowid");
}

void TestQuery::editIsWrittenToTheFile()
{
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(m_query->canModify());
    // Index 4 is far from the row that is current after the open, so a save that went to the first
    // row would show up.
    QVERIFY(!m_query->moveTo(4));
    QVERIFY(!m_query->edit());
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QVERIFY(!m_query->setFieldText(2, "100001"));
    QCOMPARE(table()[4][2].toString(), QStringLiteral("100000")); // storing does not save
    QVERIFY(!m_query->moveTo(0));                                 // moving does
    QCOMPARE(m_query->state(), DataSetState::Browse);
    QCOMPARE(table()[4][2].toString(), QStringLiteral("100001"));
    // The row left behind must show the saved text too, not the one read at the open.
    QCOMPARE(m_query->displayText(4, 2), QStringLiteral("100001"));
}

void TestQuery::duplicatesStayUntouched()
{
    QVERIFY_OK(m_dataSet->open());
    // Index 2 is rowid 3, the middle one of three identical rows. A save that looked for the row
    // by its values alone would match rowids 2 and 4 as well.
    QVERIFY(!m_query->moveTo(2));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, "改名"));
    QVERIFY(!m_query->post());
    QCOMPARE(table()[1][1].toString(), QStringLiteral("同名"));
    QCOMPARE(table()[2][1].toString(), QStringLiteral("改名"));
    QCOMPARE(table()[3][1].toString(), QStringLiteral("同名"));

    // Three rows had the name; rowid 3 was renamed and rowid 4 is removed here, so just rowid 2 is
    // left with it.
    QVERIFY(!m_query->moveTo(3));
    QVERIFY(!m_query->remove());
    QCOMPARE(
        Fixture::select(m_path, "select count(*) from abcd where 地区名称 = '同名'")[0][0].toInt(),
        1);
    QCOMPARE(m_query->recordCount(), 4);
}

void TestQuery::insertIsWrittenOnce()
{
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(!m_query->moveTo(1));
    // The new row takes the place of the current one, index 1, and pushes the others down: five
    // records become six and the position stays 1.
    QVERIFY(!m_query->insert());
    QCOMPARE(m_query->currentRow(), 1);
    QCOMPARE(m_query->recordCount(), 6);
    QCOMPARE(m_query->state(), DataSetState::Insert); // the new row is the current one
    QVERIFY(!m_query->setFieldText(0, "新地方"));
    QVERIFY(!m_query->post());
    // After the first post the row is no longer pending, so neither this post nor the move that
    // follows may write it a second time.
    QVERIFY(!m_query->post());
    QVERIFY(!m_query->moveTo(0));
    QCOMPARE(Fixture::select(m_path, "select count(*) from abcd where 地区名称 = '新地方'")[0][0]
                 .toInt(),
             1);
    // The row keeps its place in the result although the file stores it under a new rowid. That is
    // why the file is searched by name here and not by position.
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
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(!m_query->moveTo(4));
    // Appending puts the new row after the last one, at index 5, whatever row is current.
    QVERIFY(!m_query->append());
    QCOMPARE(m_query->recordCount(), 6);
    QCOMPARE(m_query->currentRow(), 5);
    // Nothing was typed, so leaving the row discards it instead of inserting an empty record: the
    // count goes back from 6 to 5 and the file still has 5 rows.
    QVERIFY(!m_query->moveTo(4));
    QCOMPARE(m_query->recordCount(), 5);
    QCOMPARE(m_query->currentRow(), 4);
    QCOMPARE(table().size(), 5);

    // Dropping a new row before the target keeps the target the same row.
    QVERIFY(!m_query->moveTo(1));
    QVERIFY(!m_query->insert());
    // With the new row at index 1, 北京市 has moved from index 4 to 5. Leaving drops the new row, so
    // the target becomes 5 - 1 = 4 and must still be 北京市.
    QVERIFY(!m_query->moveTo(5));
    QCOMPARE(m_query->currentRow(), 4);
    QCOMPARE(m_query->displayText(4, 0), QStringLiteral("北京市"));
}

void TestQuery::refusedWrites_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("connectionMode");
    // The reason is carried as an int, so the enumeration needs no registration with Qt's
    // meta-type system.
    QTest::addColumn<int>("reason");

    QTest::newRow("changed by another connection")
        << "update abcd set 邮政编码 = '999999' where rowid = 5"
        << "" << int(Error::RowChanged);
    // The stored text differs from the one read by a single blank at its end. The check for a
    // changed row has to compare exactly, since a comparison that ignores trailing blanks would
    // overwrite this change.
    QTest::newRow("only trailing blanks changed")
        << "update abcd set 邮政编码 = '100000 ' where rowid = 5"
        << "" << int(Error::RowChanged);
    QTest::newRow("deleted by another connection") << "delete from abcd where rowid = 5"
                                                   << "" << int(Error::RowChanged);
    // Nothing happens meanwhile in this case. Editing in memory is still allowed on such a
    // connection; the refusal comes when the save tries to write.
    QTest::newRow("read-only file") << ""
                                    << "Read" << int(Error::ReadOnly);
}

void TestQuery::refusedWrites()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, connectionMode);
    QFETCH(int, reason);

    // The mode has to be set before the open, which is when the connection string is put to use.
    if (!connectionMode.isEmpty())
        m_connection->setConnectionString("Data Source=" + m_path + ";Mode=" + connectionMode);
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(!m_query->moveTo(4));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, "我的修改"));
    if (!meanwhile.isEmpty())
        Fixture::exec(m_path, meanwhile);
    // Taken after the other connection's change, so the comparison below shows that the refused
    // save altered nothing and that the foreign change is still there.
    const QList<Row> before = table();

    // Moving saves first, and because the save fails the move does not happen: the position stays
    // at 4, the row stays in edit state and the typed text is kept for another try.
    const Error error = m_query->moveTo(0);
    QVERIFY(error);
    QCOMPARE(int(error.reason()), reason);
    QCOMPARE(table(), before);
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QCOMPARE(m_query->currentRow(), 4);
    QCOMPARE(m_query->displayText(4, 0), QStringLiteral("我的修改"));

    // Cancelling puts back the row as it was read at the open, even where the file's row has been
    // deleted since, and writes nothing.
    m_query->cancel();
    QCOMPARE(m_query->displayText(4, 0), QStringLiteral("北京市"));
    QCOMPARE(table(), before);
}

void TestQuery::lockedFileIsWaitedOnThenRetried()
{
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, "杭州"));
    {
        Fixture::OtherConnection other(m_path);
        // An immediate transaction takes SQLite's write lock at once, while reading remains
        // possible. The post can therefore fail only when it comes to writing.
        other.exec("begin immediate");
        const Error error = m_query->post();
        QVERIFY(error);
        QCOMPARE(error.reason(), Error::Busy);
        QCOMPARE(m_query->state(), DataSetState::Edit);
        other.exec("rollback");
    }
    // The same post works once the lock is gone, without typing again: a busy error must leave the
    // pending edit whole.
    QVERIFY(!m_query->post());
    QCOMPARE(table()[0][1].toString(), QStringLiteral("杭州"));
}

void TestQuery::deleteRemovesExactlyThatRow()
{
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(!m_query->moveTo(4));
    QVERIFY(!m_query->remove());
    QCOMPARE(m_query->recordCount(), 4);
    // The last row was deleted, so the position falls back to the new last one, index 3. In the
    // middle of a result the index could stay as it is.
    QCOMPARE(m_query->currentRow(), 3);
    QCOMPARE(table().size(), 4);
    QCOMPARE(table().last()[1].toString(), QStringLiteral("同名"));

    // A new row is dropped, not written or deleted.
    QVERIFY(!m_query->append());
    QVERIFY(!m_query->setFieldText(0, "不要"));
    // This row has typed text but was never saved, so there is no stored row to delete. A deletion
    // by position or by a stale key would take one of the four that remain.
    QVERIFY(!m_query->remove());
    QCOMPARE(m_query->recordCount(), 4);
    QCOMPARE(table().size(), 4);
}

void TestQuery::staleDeleteIsRefused()
{
    QVERIFY_OK(m_dataSet->open());
    // The column changed is one that this test never touches, so the refusal shows that a deletion
    // compares more than the row key before it goes ahead.
    Fixture::exec(m_path, "update abcd set 电话区号 = '0999' where rowid = 1");
    const Error error = m_query->remove();
    QVERIFY(error);
    QCOMPARE(error.reason(), Error::RowChanged);
    QCOMPARE(table().size(), 5);
    QCOMPARE(m_query->recordCount(), 5);
}

void TestQuery::requiredFieldStopsTheSave()
{
    // Replaces the table that init made. This must come before the open, so that the fields are
    // described from the new columns.
    Fixture::makeCodeDatabase(
        m_path, {{"a", "b"}},
        "create table abcd (地区名称 text not null, 省市名 text, 编号 integer not null default 0)");
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(m_query->field(0).required);
    // This column is not null as well, but its default fills it when nothing is typed, so it must
    // not hold up a save. A field is required only when it is not null and has no default.
    QVERIFY(!m_query->field(2).required);
    QVERIFY(!m_query->append());
    QVERIFY(!m_query->setFieldText(1, "省"));
    const Error error = m_query->post();
    QVERIFY(error);
    QCOMPARE(error.reason(), Error::InvalidValue);
    QVERIFY2(error.message().contains("地区名称"), "the message names the field");
    // The result is a field index, so 0 means the first field and not that none is missing.
    QCOMPARE(m_query->firstMissingRequired(), 0);
    QCOMPARE(m_query->state(), DataSetState::Insert);
    QVERIFY(!m_query->setFieldText(0, "名"));
    QVERIFY(!m_query->post());
    QCOMPARE(Fixture::select(m_path, "select * from abcd where 地区名称 = '名'"),
             (QList<Row>{{"名", "省", 0}}));
    // The new row is at index 1, and field 2 was never typed: its 0 can only come from reading the
    // saved row back.
    QCOMPARE(m_query->value(1, 2).toInt(), 0); // the default, read back
}

void TestQuery::textThatDoesNotConvert()
{
    Fixture::makeCodeDatabase(m_path, {{"a", 1, 1.5}},
                              "create table abcd (地区名称 text, 人口 integer, 面积 real)");
    QVERIFY_OK(m_dataSet->open());
    QCOMPARE(m_query->field(1).type, FieldType::Integer);
    QCOMPARE(m_query->field(2).type, FieldType::Float);
    QVERIFY(!m_query->edit());
    const Error error = m_query->setFieldText(1, "一百");
    QVERIFY(error);
    QCOMPARE(error.reason(), Error::InvalidValue);
    QVERIFY2(error.message().contains("人口"), "the message names the field");
    // A decimal comma is refused rather than cut to 1 or taken as 15.
    QVERIFY(m_query->setFieldText(2, "1,5"));
    // Two refused texts leave the row unmodified. A refusal must not store half a value, or the
    // post below would write it.
    QVERIFY(!m_query->isModified());
    // Blanks around a number are dropped: the text becomes the integer 42, and that is what the
    // file holds in the end.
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
    QTest::newRow("join")
        << "select a.地区名称, b.省市名 from abcd a, abcd b where a.rowid = b.rowid";
    QTest::newRow("compound") << "select 地区名称 from abcd union all select 省市名 from abcd";
    QTest::newRow("view") << "select * from v";
    QTest::newRow("view with the row key") << "select * from vk";
    QTest::newRow("view with the row key and instead-of triggers") << "select * from vt";
    // The view has a real column called _rowid_, so asking for that name succeeds as it would on a
    // table. A check that relies on the name alone would take the view for one.
    QTest::newRow("row key of a view with instead-of triggers")
        << "select _rowid_, 地区名称 from vt";
    // Its writes change tables of its own, which no save may touch.
    QTest::newRow("full-text table") << "select * from ft";
}

void TestQuery::resultsThatCannotBeModified()
{
    QFETCH(QString, sql);
    // The triggers log what they are asked: a write that bypasses them and
    // goes to the table behind the view leaves no trace there.
    Fixture::exec(
        m_path,
        "begin; create view v as select * from abcd;"
        "create view vk as select rowid, * from abcd;"
        "create view vt as select rowid as _rowid_, * from abcd;"
        "create table log (x);"
        "create trigger vtu instead of update on vt begin insert into log values ('u'); end;"
        "create trigger vti instead of insert on vt begin insert into log values ('i'); end;"
        "create trigger vtd instead of delete on vt begin insert into log values ('d'); end; "
        "create virtual table ft using fts5(地区名称, 省市名);"
        "insert into ft select 地区名称, 省市名 from abcd;"
        "commit");
    QVERIFY_OK(m_dataSet->open(sql));
    // Without records, edit and remove could fail merely for want of a row; this makes sure that
    // the refusals below come from the kind of result.
    QVERIFY(m_query->recordCount() > 0);
    QVERIFY(!m_query->canModify());
    for (int c = 0; c < m_query->fieldCount(); ++c)
        QVERIFY(m_query->field(c).readOnly);
    // These checks are not negated: all three calls must fail, and they must leave the state at
    // Browse.
    QVERIFY(m_query->edit());
    QVERIFY(m_query->append());
    QVERIFY(m_query->remove());
    QCOMPARE(m_query->state(), DataSetState::Browse);
    QCOMPARE(table().size(), 5);
    QCOMPARE(Fixture::select(m_path, "select count(*) from log")[0][0].toInt(), 0);
    QCOMPARE(Fixture::select(m_path, "select count(*) from ft")[0][0].toInt(), 5);
}

void TestQuery::invalidUtf8SurvivesAnEditOfAnotherColumn()
{
    // The bytes E6 FF 41 are no valid UTF-8. Turned into a QString and back, they would come out
    // as replacement characters, so the save must neither write this column back from its shown
    // text nor miss the row because of it.
    Fixture::exec(m_path, "update abcd set 地区名称 = cast(x'e6ff41' as text) where rowid = 1");
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(2, "310001"));
    QVERIFY(!m_query->post());
    // Comparing through hex shows the stored bytes themselves, with no decoding in between.
    QCOMPARE(Fixture::select(m_path, "select hex(地区名称), 邮政编码 from abcd where rowid = 1"),
             (QList<Row>{{"E6FF41", "310001"}}));
}

// The row key, asked for by name, is shown but never edited: changing it
// would move the row.
void TestQuery::rowKeyColumnIsNotEditable()
{
    // Asking for the rowid first shifts the other fields by one: the name is field 1 here.
    QVERIFY_OK(m_dataSet->open("select rowid, 地区名称, 邮政编码 from abcd"));
    QVERIFY(m_query->canModify());
    QVERIFY(m_query->field(0).readOnly);
    QVERIFY(!m_query->field(1).readOnly);
    QVERIFY(!m_query->edit());
    // The refused text must not spoil the edit: the next field is still accepted, and the post
    // keeps the row under rowid 1.
    QVERIFY(m_query->setFieldText(0, "99"));
    QVERIFY(!m_query->setFieldText(1, "改名"));
    QVERIFY(!m_query->post());
    QCOMPARE(table()[0], (Row{1, "改名", "310000"}));
    QCOMPARE(table().size(), 5);
}

// Saves and deletions on tables as wide as the engine allows, the widest
// leaving no room for the row key in the result.
void TestQuery::wideTables_data()
{
    QTest::addColumn<int>("columns");
    QTest::newRow("1000 columns") << 1000;
    // Together with the row key this makes exactly 2000 result columns, SQLite's default limit.
    // With 2000 columns the key would be number 2001, so the row has to be found without it.
    QTest::newRow("1999 columns") << 1999;
    QTest::newRow("2000 columns") << 2000;
}

void TestQuery::wideTables()
{
    QFETCH(int, columns);
    QStringList names;
    for (int c = 0; c < columns; ++c)
        names << QStringLiteral("c%1 text").arg(c);
    QList<Row> rows;
    for (int r = 0; r < 4; ++r) {
        Row row;
        // Each value names its row and column: row 1 holds 1-0, 1-1 and so on, so a value that
        // lands in the wrong place is recognised.
        for (int c = 0; c < columns; ++c)
            row << QStringLiteral("%1-%2").arg(r).arg(c);
        rows << row;
    }
    rows[3] = rows[2]; // two rows alike in every column
    Fixture::makeCodeDatabase(m_path, rows, "create table abcd (" + names.join(", ") + ")");
    const QString last = QStringLiteral("c%1").arg(columns - 1);
    const QString listing = "select rowid, c0, " + last + " from abcd order by rowid";
    QVERIFY_OK(m_dataSet->open());
    QCOMPARE(m_query->fieldCount(), columns);
    QVERIFY(m_query->canModify());

    QVERIFY(!m_query->moveTo(1));
    QVERIFY(!m_query->edit());
    // The last column is the one that goes wrong first if columns are lost or shifted near the
    // limit.
    QVERIFY(!m_query->setFieldText(columns - 1, "改"));
    Error error = m_query->post();
    QVERIFY2(!error, qPrintable(error.message()));
    QCOMPARE(Fixture::select(m_path, listing),
             (QList<Row>{{1, "0-0", rows[0].last()},
                         {2, "1-0", "改"},
                         {3, "2-0", rows[2].last()},
                         {4, "2-0", rows[3].last()}}));

    // One of two rows alike is the other's twin: either is the row asked for.
    QVERIFY(!m_query->moveTo(3));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, "双"));
    error = m_query->post();
    QVERIFY2(!error, qPrintable(error.message()));
    // Only counts are compared, because either twin may have been the one written. One must be
    // changed and one left; a save that hit both would give 2 and 0.
    QCOMPARE(Fixture::select(m_path, "select count(*) from abcd where c0 = '双'")[0][0].toInt(), 1);
    QCOMPARE(Fixture::select(m_path, "select count(*) from abcd where c0 = '2-0'")[0][0].toInt(),
             1);

    QVERIFY(!m_query->append());
    QVERIFY(!m_query->setFieldText(0, "新"));
    error = m_query->post();
    QVERIFY2(!error, qPrintable(error.message()));
    // The row just inserted is edited without opening again, so the save must already know how to
    // find it in the file, at rowid 5.
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(1, "再改"));
    error = m_query->post();
    QVERIFY2(!error, qPrintable(error.message()));
    QCOMPARE(Fixture::select(m_path, "select c0, c1 from abcd where rowid = 5"),
             (QList<Row>{{"新", "再改"}}));

    QVERIFY(!m_query->moveTo(0));
    error = m_query->remove();
    QVERIFY2(!error, qPrintable(error.message()));
    QCOMPARE(Fixture::select(m_path, "select rowid from abcd order by rowid"),
             (QList<Row>{{2}, {3}, {4}, {5}}));

    // A row another connection changed is still told apart.
    Fixture::exec(m_path, "update abcd set c0 = '别人' where rowid = 2");
    // Rowid 1 was deleted above, so index 0 is now rowid 2, the row that the other connection just
    // changed.
    QVERIFY(!m_query->moveTo(0));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(1, "我的"));
    error = m_query->post();
    QVERIFY(error);
    QCOMPARE(error.reason(), Error::RowChanged);
    QCOMPARE(Fixture::select(m_path, "select c0, c1 from abcd where rowid = 2"),
             (QList<Row>{{"别人", "1-1"}}));
}

// A join as wide as the engine allows has no row key either, and its rows
// are no table's rows.
void TestQuery::widestJoinCannotBeModified()
{
    QStringList names;
    for (int c = 0; c < 1000; ++c)
        names << QStringLiteral("c%1").arg(c);
    Fixture::makeCodeDatabase(m_path, {{"a"}, {"b"}},
                              "create table abcd (" + names.join(", ") + ")");
    // Two tables of 1000 columns make 2000 result columns. Both spellings of the join are tried,
    // as the refusal must not hang on the word join appearing in the text.
    for (const char *sql : {"select * from abcd x, abcd y where x.rowid = y.rowid",
                            "select * from abcd x join abcd y on x.rowid = y.rowid"}) {
        QVERIFY_OK(m_dataSet->open(sql));
        QCOMPARE(m_query->fieldCount(), 2000);
        QVERIFY(!m_query->canModify());
        QVERIFY(m_query->edit());
    }
}

namespace {

// The table of 2000 columns, every column but c0 alike in every row, made with
// c0 untyped and then declared INTEGER, as another program may leave a file:
// a number and a text that the column's type would turn into that number.
QList<Row> makeWidestTable(const QString &path)
{
    QStringList names;
    for (int c = 1; c < 2000; ++c)
        names << QStringLiteral("c%1 text").arg(c);
    // A blob column converts nothing on storing, so the number 571 and the text 0571 are kept as
    // they are. The spelling c0 blob must match the replacement below, or the declared type would
    // not change.
    const QString create = "create table abcd (c0 blob, " + names.join(", ") + ")";
    QList<Row> rows;
    for (const QVariant &c0 : {QVariant(571), QVariant("0571")}) {
        Row row{c0};
        for (int c = 1; c < 2000; ++c)
            row << QStringLiteral("v%1").arg(c);
        rows << row;
    }
    Fixture::makeCodeDatabase(path, rows, create);
    // This rewrites only the declaration in the schema and leaves the rows alone. The second row
    // therefore still holds the text 0571 in a column now called INTEGER, which an ordinary insert
    // would have stored as 571.
    Fixture::exec(path,
                  "pragma writable_schema = on;"
                  "update sqlite_schema set sql = replace(sql, 'c0 blob', 'c0 integer')"
                  " where name = 'abcd';"
                  "pragma writable_schema = off;");
    return rows;
}

} // namespace

void TestQuery::widestTableFindsRowsAsStored()
{
    makeWidestTable(m_path);
    QVERIFY_OK(m_dataSet->open());
    QCOMPARE(m_query->fieldCount(), 2000);
    // The value must arrive as the text that is stored, not as the number 571. With no room for a
    // row key, c0 is all that tells the two rows apart.
    QCOMPARE(m_query->value(1, 0), QVariant("0571"));
    QVERIFY(!m_query->moveTo(1));
    QVERIFY(!m_query->edit());
    // If the row were looked up by a plain comparison, the column's type would turn 0571 into 571
    // and the first row would match. That is the mistake this edit would bring to light.
    QVERIFY(!m_query->setFieldText(1, "改"));
    const Error error = m_query->post();
    QVERIFY2(!error, qPrintable(error.message()));
    // The save lands on the row read, not on the one whose number its text
    // would turn into (the engine then stores the whole row by its column
    // types, 0571 too).
    QCOMPARE(Fixture::select(m_path, "select rowid, c0, c1 from abcd order by rowid"),
             (QList<Row>{{1, 571, "v1"}, {2, 571, "改"}}));
}

// Each save reads its row back; the copy it replaces is let go, however many
// saves there are.
void TestQuery::savesLetGoOfTheOldRow()
{
    // 5 << 20 is 5,242,880 characters, 5 MiB of ASCII text in the file, large enough for one kept
    // copy to stand out.
    const QString big(5 << 20, QLatin1Char('x'));
    Fixture::exec(m_path,
                  QStringLiteral("update abcd set 所属地区 = '%1' where rowid = 1").arg(big));
    QVERIFY_OK(m_dataSet->open());
    const std::size_t afterOpen = m_query->bytesHeld();
    for (int save = 0; save < 20; ++save) {
        QVERIFY(!m_query->edit());
        QVERIFY(!m_query->setFieldText(2, QString::number(310000 + save)));
        const Error error = m_query->post();
        QVERIFY2(!error, qPrintable(error.message()));
    }
    QCOMPARE(table()[0][2].toString(), QStringLiteral("310019"));
    // If every save kept the old copy, 20 saves would add at least 100 MiB. The bound of two
    // copies, about 10 MiB, leaves room for bookkeeping but fails if copies pile up.
    QVERIFY2(m_query->bytesHeld() < afterOpen + 2 * big.size(),
             qPrintable(QStringLiteral("%1 bytes held after the saves, %2 after the open")
                            .arg(m_query->bytesHeld())
                            .arg(afterOpen)));
}

// A save whose row, read back, would not fit into the memory left is refused
// before it commits, and keeps what the user typed.
void TestQuery::savesStayWithinTheMemoryLimit()
{
    const QString big(5 << 20, QLatin1Char('x'));
    Fixture::exec(m_path,
                  QStringLiteral("update abcd set 所属地区 = '%1' where rowid = 1").arg(big));
    QVERIFY_OK(m_dataSet->open());
    // The limit leaves 1 MiB above what is held now, while the row to be read back has 5 MiB of
    // text, so the save cannot fit although the typed value is short.
    m_query->setMemoryLimit(m_query->bytesHeld() + (1 << 20));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(2, "310001"));
    const Error error = m_query->post();
    QVERIFY(error);
    QCOMPARE(error.reason(), Error::TooLarge);
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QCOMPARE(m_query->value(0, 2).toString(), QStringLiteral("310001"));
    // The file still has the old code, so the refusal came before the commit and not after it.
    QCOMPARE(table()[0][2].toString(), QStringLiteral("310000"));

    // With 0 the limit no longer stops the save, and the text typed before the refusal is written
    // without being entered again.
    m_query->setMemoryLimit(0);
    QVERIFY(!m_query->post());
    QCOMPARE(table()[0][2].toString(), QStringLiteral("310001"));
}

// The engine tells column names apart by ASCII case only: Ä and ä are two.
void TestQuery::columnNamesFoldLikeTheEngine()
{
    Fixture::makeCodeDatabase(m_path, {{"a", "x", "y"}},
                              "create table abcd (地区名称 text, \"Ä\" text not null, \"ä\" text)");
    QVERIFY_OK(m_dataSet->open());
    // Folding by full Unicode rules would find Ä first and give 1.
    QCOMPARE(m_query->fieldIndex("ä"), 2);
    // The not null belongs to Ä alone. If the two names were mixed up, ä would be taken as
    // required and the insert below, which leaves it empty, would be refused.
    QVERIFY(m_query->field(1).required);
    QVERIFY(!m_query->field(2).required);
    QVERIFY(!m_query->append());
    QVERIFY(!m_query->setFieldText(0, "b"));
    QVERIFY(!m_query->setFieldText(1, "X"));
    const Error error = m_query->post();
    QVERIFY2(!error, qPrintable(error.message()));
    QCOMPARE(Fixture::select(m_path, "select * from abcd order by rowid"),
             (QList<Row>{{"a", "x", "y"}, {"b", "X", QVariant()}}));
}

void TestQuery::parameterNamesFoldLikeColumnNames_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("found"); // empty for none

    QTest::newRow("as written") << "Name" << QString("Name");
    QTest::newRow("with its colon") << ":Name" << QString("Name");
    QTest::newRow("ASCII case") << "nAME" << QString("Name");
    QTest::newRow("non-ASCII as written") << ":Ä" << QString("Ä");
    QTest::newRow("non-ASCII, other case") << "ä" << QString("ä");
    // Only whole names count, so the beginning of a parameter's name finds nothing.
    QTest::newRow("a part of a name") << "Nam" << QString();
    QTest::newRow("no name") << "" << QString();
}

// A parameter is found under the names that the engines bind it under, and no
// others: :Ä and :ä are two parameters, as they would be two columns.
void TestQuery::parameterNamesFoldLikeColumnNames()
{
    QFETCH(QString, asked);
    QFETCH(QString, found);
    // The parameters are known as soon as the SQL is set; no open is needed for the lookup.
    m_query->setSQL({"select * from abcd where 地区名称 = :Name or 省市名 = :Ä or 所属地区 = :ä"});
    const Parameter *parameter = m_query->parameterByName(asked);
    // A parameter that is not found becomes an empty string, which equals the empty entry in the
    // data.
    QCOMPARE(parameter ? parameter->name : QString(), found);
}

// Rows are written back through the name under which their key was read; a
// column that another program gave that name since would take the key's place.
void TestQuery::columnAddedUnderTheRowKeysName()
{
    QVERIFY_OK(m_dataSet->open());
    // In SQLite _rowid_ is another name for the row key only while no column has that name. From
    // here on it means the new column, which is empty in the existing rows.
    Fixture::exec(m_path, "alter table abcd add column _rowid_ text");
    QVERIFY(!m_query->append());
    QVERIFY(!m_query->setFieldText(0, "新"));
    // An insert is refused as well as an edit, and the state stays Insert so that nothing typed is
    // lost.
    Error error = m_query->post();
    QVERIFY(error);
    QCOMPARE(error.reason(), Error::SchemaChanged);
    QCOMPARE(m_query->state(), DataSetState::Insert);
    QCOMPARE(table().size(), 5);
    m_query->cancel();
    QVERIFY(!m_query->moveTo(0));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, "改"));
    error = m_query->post();
    QCOMPARE(error.reason(), Error::SchemaChanged);
    QCOMPARE(table()[0][1].toString(), QStringLiteral("杭州市"));

    // A new lookup reads the table as it is now.
    m_query->cancel();
    // The open describes the table again, and the same insert that was refused before now goes
    // through as the sixth row.
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(!m_query->append());
    QVERIFY(!m_query->setFieldText(0, "新"));
    error = m_query->post();
    QVERIFY2(!error, qPrintable(error.message()));
    QCOMPARE(table().size(), 6);
}

// Another program changes the schema between the lookup and the save: only a
// change to what the save writes, reads back or finds the row by refuses it.
void TestQuery::schemaChangedBeforeASave_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("refused");

    QTest::newRow("index made") << "create index other on abcd(所属地区)" << false;
    QTest::newRow("column added") << "alter table abcd add column 备注 text" << false;
    QTest::newRow("vacuumed") << "vacuum" << false;
    QTest::newRow("other table made") << "create table notes(x)" << false;
    // The save writes the postal code, not this column, but the row was read with it under its old
    // name, so it can no longer be checked or read back.
    QTest::newRow("column renamed") << "alter table abcd rename column 地区名称 to 名称" << true;
    QTest::newRow("column read back dropped") << "alter table abcd drop column 区划代码" << true;
}

void TestQuery::schemaChangedBeforeASave()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, refused);
    // Reads one column by itself because table() also asks for 地区名称, which no longer exists after
    // the rename.
    const auto postalCodeOfRow5 = [this] {
        return Fixture::select(m_path, "select 邮政编码 from abcd where rowid = 5")[0][0]
            .toString();
    };

    QVERIFY_OK(m_dataSet->open());
    QVERIFY(!m_query->moveTo(4));
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(2, "100001"));
    // The change comes after the typing and before the post, so the save meets a schema other than
    // the one its fields were read from.
    Fixture::exec(m_path, meanwhile);

    const Error error = m_query->post();
    if (refused) {
        QVERIFY(error);
        QCOMPARE(error.reason(), Error::SchemaChanged);
        QCOMPARE(m_query->state(), DataSetState::Edit);
        QCOMPARE(postalCodeOfRow5(), QStringLiteral("100000"));
        return;
    }
    QVERIFY_OK(error);
    QCOMPARE(postalCodeOfRow5(), QStringLiteral("100001"));
    // And the next save too, now that the new schema is known.
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(2, "100002"));
    QVERIFY_OK(m_query->post());
    QCOMPARE(postalCodeOfRow5(), QStringLiteral("100002"));
    // Checks the file as a whole after both saves, including that an index made by the other
    // connection agrees with the rows.
    QCOMPARE(Fixture::integrity(m_path), QStringLiteral("ok"));
}

// A statement that this connection prepares for the first time after another
// program changed the table's columns is described from the columns as they
// are now: headings and values stay together, and no row is read past its end.
void TestQuery::statementFirstRunAfterAColumnChange_data()
{
    QTest::addColumn<QString>("change");

    // SQLite does not rewrite the existing rows when a column is added, so the stored rows are
    // shorter than the new column list and the default has to be supplied on reading.
    QTest::newRow("column added") << "alter table abcd add column 备注 text default '注'";
    QTest::newRow("column dropped") << "alter table abcd drop column 所属地区";
    QTest::newRow("column renamed") << "alter table abcd rename column 邮政编码 to 邮编";
}

void TestQuery::statementFirstRunAfterAColumnChange()
{
    QFETCH(QString, change);

    // The first open makes this connection read the old columns. Without it there would be no
    // outdated schema to go wrong with.
    QVERIFY_OK(m_dataSet->open());
    Fixture::exec(m_path, change);
    const QString sql = QStringLiteral("select * from abcd where 省市名 = '浙江'");
    QVERIFY_OK(m_dataSet->open(sql));

    const QList<Row> expected = Fixture::select(m_path, sql);
    // The headings expected are taken from a new connection, which has never seen the old columns.
    // The database is declared before the statement, so that the statement is destroyed first and
    // the connection closed after it.
    Sqlite::Database other;
    QVERIFY_OK(other.open(m_path, Sqlite::Database::ReadOnly));
    Sqlite::Statement names;
    QCOMPARE(names.prepare(other.get(), sql), SQLITE_OK);
    // The count differs with the case: six columns to begin with, then seven after the addition,
    // five after the drop and still six after the rename.
    QCOMPARE(m_query->fieldCount(), sqlite3_column_count(names.get()));
    for (int c = 0; c < m_query->fieldCount(); ++c)
        QCOMPARE(m_query->field(c).name, QString::fromUtf8(sqlite3_column_name(names.get(), c)));
    QCOMPARE(m_query->recordCount(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        for (int c = 0; c < m_query->fieldCount(); ++c)
            QCOMPARE(m_query->value(r, c).toString(), expected[r][c].toString());
    }
    // The fields are the file's: a save goes to the column under its heading.
    QVERIFY(!m_query->edit());
    QVERIFY(!m_query->setFieldText(0, "余杭"));
    QVERIFY_OK(m_query->post());
    QCOMPARE(Fixture::select(m_path, "select 地区名称 from abcd where rowid = 1"),
             QList<Row>{{QStringLiteral("余杭")}});
}

// A schema that another program holds locked past the wait is an error, never
// a table of no columns: that would make every field of the result read-only.
void TestQuery::lockedSchemaIsAnErrorNeverAnEmptyTable()
{
    Sqlite::Database fresh;
    QVERIFY_OK(fresh.open(m_path, Sqlite::Database::ReadWrite));
    // A wait of 50 milliseconds is enough, since the lock is held until the call has returned; a
    // longer one would only slow the test.
    sqlite3_busy_timeout(fresh.get(), 50);
    Fixture::OtherConnection other(m_path);
    // An exclusive lock keeps out readers too, unlike the immediate one used for the busy save.
    // The new connection has not read the schema yet, so it needs the file for its answer.
    other.exec("begin exclusive");
    QList<Sqlite::TableColumn> columns;
    const Error error = Sqlite::tableColumns(fresh.get(), QStringLiteral("abcd"), &columns);
    QVERIFY(error);
    QCOMPARE(error.reason(), Error::Busy);
    QVERIFY(columns.isEmpty());
    other.exec("rollback");
    // The same call on the same connection succeeds once the lock is gone, so the failure has not
    // been remembered as the table's description.
    QVERIFY_OK(Sqlite::tableColumns(fresh.get(), QStringLiteral("abcd"), &columns));
    QCOMPARE(columns.size(), 6);
}

// Supplies a main that needs no display. The moc file has to be included at the end because the
// class with Q_OBJECT is declared in this source file, and Qt Test finds the test slots through
// the code that moc makes for it.
QTEST_GUILESS_MAIN(TestQuery)
#include "tst_query.moc"
