// A file's own rules against the writes of the engine's row writer: conflict
// clauses and triggers may refuse a save or a deletion, never widen it to
// other rows nor make it vanish. Every write changes exactly the row asked
// for, or is refused for the file's rules, the file and the rows as they were.
// Each case is checked afterwards through a second connection.

#include "fixture.h"
#include "memorylimit.h"
#include "query.h"
#include "sqlite/sqliteengine.h"
#include "verify.h"

#include <QTemporaryDir>
#include <QTest>

using Row = QVariantList;

namespace {

// There is no constraint here, so in the cases built on this table only a trigger can be the
// reason for a refusal.
const QString plainTable = QStringLiteral(
    "create table abcd (地区名称 text, 省市名 text, 邮政编码 text, 电话区号 text)");

// The second row is the one edited or deleted. The colliding values are taken from its neighbours,
// 310000 from the row before and 230000 from the row after. The triggers name rows by rowid 1 and
// 3, so the order of this list matters.
const QList<Row> initialRows = {{"杭州市", "浙江", "310000", "0571"},
                                {"北京市", "北京", "100000", "010"},
                                {"合肥市", "安徽", "230000", "0551"}};

// The rowid comes first, which shifts each table column one place to the right: the postal code is
// at index 3 here and at index 2 in the engine's rows. Comparing rowids also exposes a row that
// was deleted and inserted again under another number.
const QString everything = QStringLiteral("select rowid, * from abcd order by rowid");
// A zero-based field index in the engine's rows; add 1 to use it on rows selected with the rowid.
constexpr int postalCode = 2;

// The rows as read and written back, as the file would list them (rowid dropped).
QList<Row> storedRows(const RowStore &store)
{
    QList<Row> rows;
    for (int r = 0; r < store.rowCount(); ++r) {
        Row row;
        for (int c = 0; c < store.columnCount(); ++c)
            row << store.cell(r, c).value();
        rows << row;
    }
    return rows;
}

// Lets reads and writes run to their end, so that no case fails through cancellation. The engine
// is given a pointer to it, so it is declared before the engine and outlives it.
class NoWatch : public CancelCheck
{
public:
    bool keepGoing() override { return true; }
};

// Makes rows selected from the file comparable with storedRows(), which has no rowid column.
QList<Row> withoutRowid(const QList<Row> &rows)
{
    QList<Row> result;
    for (const Row &row : rows)
        result << row.mid(1);
    return result;
}

} // namespace

class TestFileRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with writes() by the _data suffix and runs writes() once for each row of
    // the table.
    void writes_data();
    void writes();
    void refusedRowCanBeCorrectedAndSaved();
};

void TestFileRules::writes_data()
{
    QTest::addColumn<QString>("schema");
    // Creating the triggers later keeps them from firing on the fixture's own inserts; a "before
    // insert raise(ignore)" would otherwise leave the table empty from the start.
    QTest::addColumn<QString>("rules");   // created once the rows are in
    QTest::addColumn<QString>("action");  // edit (the second row), insert, delete (the second row)
    QTest::addColumn<QString>("value");   // the postal code written
    QTest::addColumn<QString>("refusal"); // none: the write goes through; the file's own
                                          // words if the refusal must carry them, else "rules"

    const QString uniqueReplace
        = QStringLiteral("create table abcd (地区名称 text, 省市名 text, 邮政编码 text unique on "
                         "conflict replace, 电话区号 text)");
    const QString keyReplace
        = QStringLiteral("create table abcd (地区名称 text, 省市名 text, 邮政编码 text primary key "
                         "on conflict replace, 电话区号 text)");
    const QString uniqueIgnore
        = QStringLiteral("create table abcd (地区名称 text, 省市名 text, 邮政编码 text unique on "
                         "conflict ignore, 电话区号 text)");
    const QString unique = QStringLiteral(
        "create table abcd (地区名称 text, 省市名 text, 邮政编码 text unique, 电话区号 text)");
    const QString uniqueRollback
        = QStringLiteral("create table abcd (地区名称 text, 省市名 text, 邮政编码 text unique on "
                         "conflict rollback, 电话区号 text)");

    // The second row goes from 100000 to 310000, which the first row holds. Under the replace
    // clause SQLite would delete the first row and report success, leaving two rows of three.
    QTest::newRow("unique replace: edit onto another row's value") << uniqueReplace << ""
                                                                   << "edit"
                                                                   << "310000"
                                                                   << "rules";
    QTest::newRow("unique replace: new row with another row's value") << uniqueReplace << ""
                                                                      << "insert"
                                                                      << "310000"
                                                                      << "rules";
    // The clause alone is no ground for refusal: 100001 belongs to no other row, so this edit must
    // go through.
    QTest::newRow("unique replace: edit without a collision") << uniqueReplace << ""
                                                              << "edit"
                                                              << "100001"
                                                              << "";
    // A text primary key is not an alias of the rowid, so the table still has separate rowids and
    // the same checks apply.
    QTest::newRow("text key replace: edit onto another row's key") << keyReplace << ""
                                                                   << "edit"
                                                                   << "230000"
                                                                   << "rules";
    QTest::newRow("text key replace: new row with another row's key") << keyReplace << ""
                                                                      << "insert"
                                                                      << "230000"
                                                                      << "rules";
    // Under ignore SQLite skips the insert and still reports success, so the absence of an engine
    // error does not prove that a row was written.
    QTest::newRow("unique ignore: new row with another row's value") << uniqueIgnore << ""
                                                                     << "insert"
                                                                     << "310000"
                                                                     << "rules";
    QTest::newRow("unique ignore: edit onto another row's value") << uniqueIgnore << ""
                                                                  << "edit"
                                                                  << "310000"
                                                                  << "rules";
    // A rollback clause ends the whole transaction, not just the failing statement. The file must
    // still come out as it was.
    QTest::newRow("unique rollback: new row with another row's value") << uniqueRollback << ""
                                                                       << "insert"
                                                                       << "310000"
                                                                       << "rules";

    // raise(ignore) drops the write without an error, the trigger's counterpart of the ignore
    // clause. The next two cases do the same for an edit and a deletion.
    QTest::newRow("before insert raise(ignore)")
        << plainTable << "create trigger t before insert on abcd begin select raise(ignore); end"
        << "insert"
        << "999999"
        << "rules";
    QTest::newRow("before update raise(ignore)")
        << plainTable << "create trigger t before update on abcd begin select raise(ignore); end"
        << "edit"
        << "999999"
        << "rules";
    QTest::newRow("before delete raise(ignore)")
        << plainTable << "create trigger t before delete on abcd begin select raise(ignore); end"
        << "delete"
        << ""
        << "rules";
    // raise(abort) does fail with an error, and its text must reach the message of the refusal,
    // not just the reason.
    QTest::newRow("raise(abort) with the file's own words")
        << plainTable
        << "create trigger t before update on abcd begin select raise(abort, '邮编不许改'); end"
        << "edit"
        << "999999"
        << "邮编不许改";

    // The edit itself changes one row as asked. SQLite's count of changes for a statement leaves
    // out what triggers did, so that count would not show the lost first row.
    QTest::newRow("after update deletes another row")
        << plainTable
        << "create trigger t after update on abcd begin delete from abcd where rowid = 1; end"
        << "edit"
        << "999999"
        << "rules";
    // The update succeeds and then its row is gone, so success followed by a missing row has to
    // count as a refusal.
    QTest::newRow("after update deletes its own row")
        << plainTable
        << "create trigger t after update on abcd begin delete from abcd where rowid = new.rowid; "
           "end"
        << "edit"
        << "999999"
        << "rules";
    QTest::newRow("after update empties the table")
        << plainTable << "create trigger t after update on abcd begin delete from abcd; end"
        << "edit"
        << "999999"
        << "rules";
    // Three rows plus the new one minus the deleted one is three again.
    QTest::newRow("after insert deletes another row")
        << plainTable
        << "create trigger t after insert on abcd begin delete from abcd where rowid = 1; end"
        << "insert"
        << "999999"
        << "rules";
    QTest::newRow("after delete deletes another row")
        << plainTable
        << "create trigger t after delete on abcd begin delete from abcd where rowid = 3; end"
        << "delete"
        << ""
        << "rules";
    // Within abcd just the new row would appear, yet the case expects a refusal because the
    // trigger also writes to another table.
    QTest::newRow("after insert writes a log table")
        << plainTable + "; create table log (x)"
        << "create trigger t after insert on abcd begin insert into log values (new.邮政编码); end"
        << "insert"
        << "999999"
        << "rules";
    // The edit to 999999 collides with nothing. It is the trigger's insert of 310000 that would
    // displace the first row, and since it adds one row as it removes one, the number of rows
    // would stay at three.
    QTest::newRow("trigger's own insert or replace")
        << unique
        << "create trigger t after update on abcd begin"
           " insert or replace into abcd (地区名称, 邮政编码) values ('触发器', '310000'); end"
        << "edit"
        << "999999"
        << "rules";

    // The accepted trigger: it touches no row but the one being saved. The saved row then differs
    // from what was typed, because the telephone code becomes 'stamp', and the rows in memory have
    // to show that too.
    QTest::newRow("after update stamps its own row")
        << plainTable
        << "create trigger t after update of 邮政编码 on abcd begin"
           " update abcd set 电话区号 = 'stamp' where rowid = new.rowid; end"
        << "edit"
        << "999999"
        << "";
    QTest::newRow("plain delete") << plainTable << ""
                                  << "delete"
                                  << ""
                                  << "";
    QTest::newRow("plain insert") << plainTable << ""
                                  << "insert"
                                  << "999999"
                                  << "";
}

// Straight through the engine's row writer, on rows read by the engine.
void TestFileRules::writes()
{
    QFETCH(QString, schema);
    QFETCH(QString, rules);
    QFETCH(QString, action);
    QFETCH(QString, value);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    Fixture::makeCodeDatabase(path, initialRows, schema);
    // This has to follow makeCodeDatabase(), which fills the table, and come before the snapshot
    // below.
    if (!rules.isEmpty())
        Fixture::exec(path, rules);
    const QList<Row> before = Fixture::select(path, everything);

    NoWatch noWatch;
    SqliteEngine engine(&noWatch);
    QVERIFY_OK(engine.open(path, false));
    MemoryCeiling ceiling;
    ReadResult result;
    QVERIFY_OK(engine.read(QStringLiteral("select * from abcd"), {}, ceiling, &result));
    // The row writer is used through this pointer below, so the test stops here if the read gave
    // none.
    QVERIFY(result.writer);
    // A reference, not a copy: the writer works on the same store that is compared with the file
    // at the end.
    RowStore &rows = result.rows;

    Error error;
    if (action == QLatin1String("delete")) {
        // Index 1 is the row with rowid 2. A successful removal changes the file and leaves the
        // store to the caller, which drops the row further down.
        error = result.writer->remove(rows, 1);
    } else {
        // One slot for each field, and just the slots assigned below are written. In an insert the
        // untouched ones end up null.
        RowChanges changes(result.fields.size());
        changes[postalCode] = value;
        int row = 1;
        const bool inserting = action == QLatin1String("insert");
        if (inserting) {
            // A new row needs a place in the store before it can be saved: one null for each
            // field, appended after the last row, so at index 3 here.
            row = rows.rowCount();
            rows.beginRecord();
            for (std::size_t c = 0; c < result.fields.size(); ++c)
                rows.addNull();
            rows.insertRecord(row, 0);
            changes[0] = QStringLiteral("新地方");
        }
        error = result.writer->save(rows, row, inserting, changes, ceiling);
        // The blank row added above is the test's own, so the test takes it out again. After a
        // refused edit nothing is undone here: the writer itself must have left the store
        // unchanged.
        if (error && inserting)
            rows.removeRow(row);
    }
    const QList<Row> after = Fixture::select(path, everything);
    QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));

    if (!refusal.isEmpty()) {
        QVERIFY2(error, "the write went through");
        QCOMPARE(error.reason(), Error::FileRules);
        // "rules" is a marker for cases with no wording to check, not text expected in the
        // message.
        if (refusal != QLatin1String("rules"))
            QVERIFY2(error.message().contains(refusal), "the refusal carries the file's words");
        QCOMPARE(after, before);
        // The file and the store are checked separately, since a refusal could restore one and
        // leave the refused value in the other.
        QCOMPARE(storedRows(rows), withoutRowid(before));
        return;
    }

    QVERIFY_OK(error);
    // Exactly the row asked for changed; the rows hold what the file holds.
    if (action == QLatin1String("delete")) {
        // The third row must keep its rowid 3, because the rowid is part of the comparison.
        QCOMPARE(after, QList<Row>({before[0], before[2]}));
        rows.removeRow(1);
    } else if (action == QLatin1String("insert")) {
        QCOMPARE(after.mid(0, 3), before);
        QCOMPARE(after.size(), 4);
        // Index 0 is the rowid, whose value is not checked. The null is the province, which was
        // given no value.
        QCOMPARE(after[3].mid(1, 3), Row({"新地方", QVariant(), value}));
    } else {
        QCOMPARE(after.size(), 3);
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[2], before[2]);
        // Covers rowid, place name and province. The telephone code is left out because the
        // stamping trigger may change it.
        QCOMPARE(after[1].mid(0, 3), before[1].mid(0, 3));
        QCOMPARE(after[1][1 + postalCode].toString(), value);
    }
    // Here the columns skipped above are checked as well: after the stamping trigger the store
    // must hold 'stamp', not the old 010.
    QCOMPARE(storedRows(rows), withoutRowid(after));
}

// A save that the file refused is put right by the user and saved once, to
// the row being edited.
void TestFileRules::refusedRowCanBeCorrectedAndSaved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    Fixture::makeCodeDatabase(path, initialRows,
                              "create table abcd (地区名称 text, 省市名 text,"
                              " 邮政编码 text unique on conflict ignore, 电话区号 text)");
    const QList<Row> before = Fixture::select(path, everything);

    Fixture::DataSet dataSet(path);
    TADOQuery &query = dataSet.query;
    query.setSQL({QStringLiteral("select * from abcd")});
    // These calls return an error that tests true on failure, so a negated call expects success.
    QVERIFY(!query.Open());

    QVERIFY(!query.append());
    QVERIFY(!query.setFieldText(0, QStringLiteral("新地方")));
    QVERIFY(!query.setFieldText(postalCode, QStringLiteral("310000")));
    // Not negated: 310000 belongs to the first row, the ignore clause would drop the insert
    // silently, and post() has to report that as an error.
    QVERIFY(query.post());
    QCOMPARE(Fixture::select(path, everything), before);
    // No second append() or edit() is made: after the refusal the record is still being edited,
    // with the place name typed before, and only the postal code is changed.
    QVERIFY(!query.setFieldText(postalCode, QStringLiteral("310099")));
    const Error saved = query.post();
    QVERIFY2(!saved, qPrintable(saved.message()));

    // The saved row is the one written: a later edit goes to it and nowhere else.
    QVERIFY(!query.edit());
    // The cursor has not been moved since the save. If the query had kept a wrong rowid for the
    // new row, this edit would fail or show up in one of the first three rows.
    QVERIFY(!query.setFieldText(1, QStringLiteral("某省")));
    QVERIFY(!query.post());
    const QList<Row> after = Fixture::select(path, everything);
    QCOMPARE(after.mid(0, 3), before);
    QCOMPARE(after.size(), 4);
    // The name comes from the refused attempt, the code from the correction and the province from
    // the later edit. Four rows in total show that the two posts of the new record inserted it
    // once.
    QCOMPARE(after[3].mid(1), Row({"新地方", "某省", "310099", QVariant()}));
    QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestFileRules)
#include "tst_filerules.moc"
