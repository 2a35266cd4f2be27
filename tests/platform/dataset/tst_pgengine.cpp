// The dataset on a table of a PostgreSQL server (a throw-away one the test
// starts): the same listing, lookups and writes as on a file, the same
// refusals when another desk changed a row or the server's rules say no, and
// clear messages for what cannot be opened. Every write is read back through
// a connection of the test's own.

#include "codedatabase.h"
#include "connection.h"
#include "fixture.h"
#include "lookup.h"
#include "pgserver.h"
#include "postgresql/pglink.h"
#include "query.h"
#include "serverload.h"
#include "verify.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Row = QVariantList;

namespace {

// Six values a row, in the order of the file's columns. The two blanks after 安徽 are meant: the
// lookups with trailing blanks need a stored value that has some. The position here is also the
// index that the cases use, so 西湖区 is row 1.
const QList<Row> codeRows = {
    {"杭州市", "浙江", "310000", "0571", QVariant(), "330100"},
    {"西湖区", "浙江", "310013", "0571", "杭州市", "330106"},
    {"北京市", "北京", "100000", "010", QVariant(), "110000"},
    {"芜湖市", "安徽  ", "241000", "0553", QVariant(), "340200"},
};

} // namespace

// The server and the file are shared by the whole run, while the database and the dataset are new
// for each case and each data row. A case may therefore alter tables, add triggers or drop the
// table without disturbing the next one.
class TestPgEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsLikeTheFile();
    void lookupsLikeTheFile_data();
    void lookupsLikeTheFile();
    void savesInsertsAndDeletes();
    void refusals_data();
    void refusals();
    void rowHeldByAnotherDeskIsWaitedOn();
    void tablesThatCannotBeWritten_data();
    void tablesThatCannotBeWritten();
    void whatCannotBeOpened_data();
    void whatCannotBeOpened();
    void databaseNotInUtf8IsRefused_data();
    void databaseNotInUtf8IsRefused();

private:
    // Reads the table through the server object, not through the dataset under test, so it shows
    // what was really saved.
    QList<Row> table(const QString &columns = "地区名称, 省市名, 邮政编码, 电话区号") const;

    std::unique_ptr<PgServer> m_server;
    QTemporaryDir m_dir;
    QString m_file;
    // Counts up over the whole run and is not reset, so the names codes1, codes2 and so on do not
    // collide on the one server.
    int m_databases = 0;
    QString m_database;
    QString m_uri;
    Fixture::DataSet *m_dataSet = nullptr;
    // Points into m_dataSet and is good only as long as that is.
    TADOQuery *m_query = nullptr;
};

void TestPgEngine::initTestCase()
{
    m_server = std::make_unique<PgServer>();
    // When this fails, Qt Test runs none of the cases, so they need not check the server again.
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    m_file = m_dir.filePath(QStringLiteral("codes.db"));
    Fixture::makeCodeDatabase(m_file, codeRows);
}

// Each case on a database of its own, loaded as an office would load it.
void TestPgEngine::init()
{
    m_database = QStringLiteral("codes%1").arg(++m_databases);
    m_uri = m_server->createDatabase(m_database);
    ServerLoad::Loaded loaded;
    QVERIFY_OK(ServerLoad::load(m_uri, m_file, false, &loaded));
    m_dataSet = new Fixture::DataSet(
        Fixture::ConnectionString{CodeDatabase::serverConnectionString(m_uri)});
    m_query = &m_dataSet->query;
}

void TestPgEngine::cleanup()
{
    delete m_dataSet;
    // Cleared because the next init() can stop before it makes a new dataset; deleting null then
    // does nothing, where the old pointer would be deleted twice.
    m_dataSet = nullptr;
}

QList<Row> TestPgEngine::table(const QString &columns) const
{
    // PostgreSQL promises no order without ORDER BY, and an updated row often moves to the end.
    // Ordering by the key keeps the loaded rows at their indexes and puts a new one last, which
    // table()[1] and table()[4] rely on.
    return m_server->query(m_database,
                           QStringLiteral("select %1 from abcd order by 编号").arg(columns));
}

void TestPgEngine::listsLikeTheFile()
{
    // A request left at its defaults lists the whole table, so it can be held against the file
    // opened without any condition.
    QVERIFY_OK(RunLookup(*m_query, TLookupRequest()));
    Fixture::DataSet file(m_file);
    QVERIFY_OK(file.open());
    QCOMPARE(m_query->recordCount(), file.query.recordCount());
    // The file's columns first, in their order, then the server's key.
    QCOMPARE(m_query->fieldCount(), file.query.fieldCount() + 1);
    for (int c = 0; c < file.query.fieldCount(); ++c) {
        QCOMPARE(m_query->field(c).name, file.query.field(c).name);
        QVERIFY(!m_query->field(c).readOnly);
        for (int r = 0; r < m_query->recordCount(); ++r)
            QCOMPARE(m_query->value(r, c), file.query.value(r, c));
    }
    // The file's six columns take the indexes 0 to 5, so the server's key is field 6. It can be
    // read but not typed into, while the rest of the row stays open to changes.
    QCOMPARE(m_query->field(6).name, QStringLiteral("编号"));
    QVERIFY(m_query->field(6).readOnly);
    QVERIFY(m_query->canModify());
}

void TestPgEngine::lookupsLikeTheFile_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("match");
    QTest::addColumn<QString>("text");
    QTest::newRow("exact") << int(lfAreaName) << int(mmExact) << "杭州市";
    QTest::newRow("exact, trailing blanks typed") << int(lfProvince) << int(mmExact) << "安徽   ";
    QTest::newRow("exact, trailing blanks stored") << int(lfProvince) << int(mmExact) << "安徽";
    QTest::newRow("exact, a leading blank counts") << int(lfProvince) << int(mmExact) << " 安徽";
    // Read as a pattern, 05_1 would match the 0571 of 杭州市 and 西湖区; read as plain text it is in no
    // row.
    QTest::newRow("exact, percent and underscore are plain")
        << int(lfAreaCode) << int(mmExact) << "05_1";
    QTest::newRow("exact, empty") << int(lfAreaName) << int(mmExact) << "";
    QTest::newRow("contains") << int(lfPostalCode) << int(mmContains) << "100";
    QTest::newRow("contains, underscore") << int(lfAreaCode) << int(mmContains) << "05_1";
    // Meant for the row 'abc' that the test adds. The engines differ here by nature: SQLite's LIKE
    // ignores the case of ASCII letters and PostgreSQL's does not.
    QTest::newRow("contains, ASCII case") << int(lfAreaName) << int(mmContains) << "ABC";
    // The text is a backslash and a percent sign, as in one of the added rows. PostgreSQL's LIKE
    // takes the backslash as an escape by default, SQLite's has no escape unless one is named.
    QTest::newRow("contains, a backslash is no escape")
        << int(lfAreaName) << int(mmContains) << "\\%";
    QTest::newRow("contains, quotes") << int(lfAreaName) << int(mmContains) << "it's";
}

void TestPgEngine::lookupsLikeTheFile()
{
    QFETCH(int, field);
    QFETCH(int, match);
    QFETCH(QString, text);
    // One statement for both engines, so that both tables get the same three rows. They have no
    // postal or area code, which leaves nulls for the lookups on those columns to pass over.
    const QString more = QStringLiteral("insert into abcd (地区名称, 省市名) values ('abc', 'x'),"
                                        " ('\\%', 'x'), ('it''s', 'x')");
    m_server->query(m_database, more);
    // A file apart from m_file: rows added there would stay, and init() would load them into the
    // database of each later case.
    const QString path = m_dir.filePath(QStringLiteral("lookups.db"));
    Fixture::makeCodeDatabase(path, codeRows);
    Fixture::exec(path, more);
    const TLookupRequest request = lookupRequest(TLookupField(field), TMatchMode(match), text);
    Fixture::DataSet file(path);
    QVERIFY_OK(RunLookup(file.query, request));
    QVERIFY_OK(RunLookup(*m_query, request));
    QStringList onFile, onServer;
    for (int r = 0; r < file.query.recordCount(); ++r)
        onFile << file.query.displayText(r, 0);
    for (int r = 0; r < m_query->recordCount(); ++r)
        onServer << m_query->displayText(r, 0);
    // The names are compared as lists, so the rows must come in the same order too, not only be
    // the same ones. No expected result is written down: the file's answer is the measure.
    QCOMPARE(onServer, onFile);
}

void TestPgEngine::savesInsertsAndDeletes()
{
    QVERIFY_OK(RunLookup(*m_query, TLookupRequest()));
    QVERIFY_OK(m_query->moveTo(1));
    QVERIFY_OK(m_query->edit());
    QVERIFY_OK(m_query->setFieldText(2, "310099"));
    QCOMPARE(table()[1][2].toString(), QStringLiteral("310013")); // storing does not save
    // Leaving an edited row saves it, without a call of post(). The comparison just before shows
    // that the server still had 310013 until this move.
    QVERIFY_OK(m_query->moveTo(0));
    QCOMPARE(table()[1], (Row{"西湖区", "浙江", "310099", "0571"}));

    QVERIFY_OK(m_query->append());
    QVERIFY_OK(m_query->setFieldText(0, "新地方"));
    QVERIFY_OK(m_query->post());
    QCOMPARE(table().size(), 5);
    // Fields that were not typed into are saved as null, not as empty texts.
    QCOMPARE(table()[4], (Row{"新地方", QVariant(), QVariant(), QVariant()}));
    // The key the server gave the new row is read back: a later edit goes to it.
    QVERIFY(!m_query->value(4, 6).toString().isEmpty());
    QVERIFY_OK(m_query->edit());
    QVERIFY_OK(m_query->setFieldText(1, "某省"));
    QVERIFY_OK(m_query->post());
    QCOMPARE(table()[4], (Row{"新地方", "某省", QVariant(), QVariant()}));

    // Row 2 is 北京市. remove() deletes it on the server straight away, with no post() to follow.
    QVERIFY_OK(m_query->moveTo(2));
    QVERIFY_OK(m_query->remove());
    QCOMPARE(table().size(), 4);
    QVERIFY(!table().contains(Row{"北京市", "北京", "100000", "010"}));
}

void TestPgEngine::refusals_data()
{
    QTest::addColumn<QString>("meanwhile"); // run on the server between reading and saving
    QTest::addColumn<int>("reason");
    QTest::newRow("changed by another desk")
        << "update abcd set 邮政编码 = '999999' where 地区名称 = '西湖区'"
        << int(Error::RowChanged);
    QTest::newRow("deleted by another desk")
        << "delete from abcd where 地区名称 = '西湖区'" << int(Error::RowChanged);
    // The constraint can be added because no loaded area code is 'x'; the save, which writes
    // exactly that value, then breaks it.
    QTest::newRow("a check constraint")
        << "alter table abcd add check (电话区号 <> 'x')" << int(Error::FileRules);
    QTest::newRow("a trigger that refuses")
        << "create function no() returns trigger language plpgsql as"
           " $$ begin raise exception '服务器不许改'; end $$;"
           " create trigger t before update on abcd for each row execute function no()"
        << int(Error::FileRules);
    // A BEFORE trigger that returns null makes PostgreSQL skip the row without an error, so the
    // update just reports no row changed, as it also would for a deleted row. The two must still
    // be told apart: FileRules here, RowChanged there.
    QTest::newRow("a trigger that drops the write")
        << "create function skip() returns trigger language plpgsql as $$ begin return null; end "
           "$$;"
           " create trigger t before update on abcd for each row execute function skip()"
        << int(Error::FileRules);
    // The only data row that needs another login. Roles belong to the whole server and not to one
    // database, so a second row that created desk would fail.
    QTest::newRow("no right to write")
        << "create role desk login; grant select on abcd to desk" << int(Error::ReadOnly);
}

void TestPgEngine::refusals()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, reason);
    // The role must exist before the dataset logs in as it, so this statement runs ahead of the
    // listing; the others run after it, when the query already holds the old values.
    if (meanwhile.contains("role desk")) {
        m_server->query(m_database, meanwhile);
        m_dataSet->connection.setConnectionString(CodeDatabase::serverConnectionString(
            m_server->uri(m_database, QStringLiteral("desk"))));
    }
    QVERIFY_OK(RunLookup(*m_query, TLookupRequest()));
    if (!meanwhile.contains("role desk"))
        m_server->query(m_database, meanwhile);
    // Taken after the other desk's change, so the comparison below shows that the refused save
    // left that change standing and wrote nothing of its own.
    const QList<Row> before = table();

    QVERIFY_OK(m_query->moveTo(1));
    QVERIFY_OK(m_query->edit());
    QVERIFY_OK(m_query->setFieldText(3, "x"));
    // The move has to save the edited row first. As that fails, the move does not happen either:
    // the query stays on row 1, in edit, with the typed x kept for another try.
    const Error error = m_query->moveTo(0);
    QVERIFY2(error, "the save went through");
    QCOMPARE(int(error.reason()), reason);
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QCOMPARE(m_query->currentRow(), 1);
    QCOMPARE(m_query->value(1, 3).toString(), QStringLiteral("x"));
    QCOMPARE(table(), before);
    // The connection stays usable.
    m_query->cancel();
    // A failed statement inside a transaction makes PostgreSQL refuse all that follows until a
    // rollback; a second listing shows that the save left no such transaction open.
    QVERIFY_OK(RunLookup(*m_query, TLookupRequest()));
}

// A desk that holds a row in a transaction keeps another's save of it
// waiting, for as long as a locked file would, then refused; once it lets go
// the same save goes through.
void TestPgEngine::rowHeldByAnotherDeskIsWaitedOn()
{
    // Short, because the first post() below has to wait this time out in full.
    m_dataSet->connection.setBusyTimeoutMs(300);
    QVERIFY_OK(RunLookup(*m_query, TLookupRequest()));
    QVERIFY_OK(m_query->edit());
    QVERIFY_OK(m_query->setFieldText(3, "0570"));

    PgLink other(nullptr);
    QVERIFY_OK(other.connect(m_uri));
    PgResult result;
    // A row lock lasts until its transaction ends, so without BEGIN the SELECT ... FOR UPDATE
    // would let go of the row as soon as it finished.
    QVERIFY_OK(other.run("BEGIN", {}, &result));
    QVERIFY_OK(other.run("SELECT * FROM abcd WHERE 地区名称 = '杭州市' FOR UPDATE", {}, &result));
    // The lock is let go further down in this same thread, so post() can only come back by giving
    // up. Busy tells this apart from a row that was changed, and the edit stays open.
    const Error error = m_query->post();
    QCOMPARE(error.reason(), Error::Busy);
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QVERIFY_OK(other.run("ROLLBACK", {}, &result));
    // Nothing is typed again: the edit kept 0570 through the refusal, and the row was locked but
    // not changed, so the same save now fits.
    QVERIFY_OK(m_query->post());
    QCOMPARE(table()[0][3].toString(), QStringLiteral("0570"));
}

void TestPgEngine::tablesThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("explained"); // as a table the program cannot write; else as on a file
    QTest::newRow("a view") << "create view v as select * from abcd"
                            << "select * from v" << false;
    // CREATE TABLE AS copies the rows but no key, so nothing in the result could name one row for
    // an update.
    QTest::newRow("a table without a key") << "create table t as select 地区名称, 省市名 from abcd"
                                           << "select * from t" << true;
    // Having a primary key is not enough: this one is a text. The inserted row is needed because
    // the test asks for at least one record.
    QTest::newRow("a text key")
        << "create table t (名 text primary key); insert into t values ('a')"
        << "select * from t" << true;
    // The empty schema means that nothing is made first; the join reads the loaded table twice.
    QTest::newRow("a join") << ""
                            << "select a.地区名称 from abcd a, abcd b where a.编号 = b.编号"
                            << false;
}

void TestPgEngine::tablesThatCannotBeWritten()
{
    QFETCH(QString, schema);
    QFETCH(QString, sql);
    QFETCH(bool, explained);
    if (!schema.isEmpty())
        m_server->query(m_database, schema);
    QVERIFY_OK(m_dataSet->open(sql));
    QVERIFY(m_query->recordCount() > 0);
    QVERIFY(!m_query->canModify());
    // A reason is given just for the plain tables that lack a fitting key; a view or a join is
    // read-only without one.
    QCOMPARE(!m_query->readOnlyReason().isEmpty(), explained);
    // Refused already at edit() and append(), unlike the missing right in refusals(), which shows
    // only when the row is saved.
    QCOMPARE(m_query->edit().reason(), Error::ReadOnly);
    QCOMPARE(m_query->append().reason(), Error::ReadOnly);
}

void TestPgEngine::whatCannotBeOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("reason");
    // Failed and not Unreachable: the string itself is refused, which is no matter of the server
    // being there or not.
    QTest::newRow("a password in the URI") << "password" << int(Error::Failed);
    QTest::newRow("a login the server refuses") << "login" << int(Error::Unreachable);
    QTest::newRow("no server there") << "absent" << int(Error::Unreachable);
    QTest::newRow("no such table") << "table" << int(Error::NotFound);
}

void TestPgEngine::whatCannotBeOpened()
{
    QFETCH(QString, kind);
    QFETCH(int, reason);
    QString uri = m_uri;
    const QString secret = QStringLiteral("geheim42");
    if (kind == "password") {
        uri = QStringLiteral("postgresql://postgres:%1@localhost/%2").arg(secret, m_database);
    } else if (kind == "login") {
        m_server->createPasswordRole(QStringLiteral("desk2"), secret);
        uri = m_server->uri(m_database, QStringLiteral("desk2"));
    } else if (kind == "absent") {
        // A host that begins with a slash is to libpq the directory of a Unix socket. This one
        // lies in the test's own directory and is not made, so no server can be listening there.
        uri = QStringLiteral("postgresql:///%1?host=%2/nowhere").arg(m_database, m_dir.path());
    } else {
        m_server->query(m_database, "drop table abcd");
    }
    TADOConnection connection;
    connection.setConnectionString(CodeDatabase::serverConnectionString(uri));
    TADOQuery query;
    query.setConnection(&connection);
    const Error error = RunLookup(query, TLookupRequest());
    QVERIFY2(error, "the listing opened");
    QCOMPARE(int(error.reason()), reason);
    // Checked for each kind, though the secret is in play just for the password in the URI and for
    // the login.
    QVERIFY2(!error.message().contains(secret), "the message repeats the password");
    if (kind == "password")
        QVERIFY2(error.message().contains(".pgpass"), "the message says where the password goes");
    QVERIFY(!query.Active());
}

void TestPgEngine::databaseNotInUtf8IsRefused_data()
{
    QTest::addColumn<QString>("encoding");
    // SQL_ASCII works on bytes: the lookup's translation of U+FFFE changes a
    // byte of 德 into one of 彷, and a lookup for 德 lists 彷徨区 as well.
    QTest::newRow("SQL_ASCII") << QStringLiteral("SQL_ASCII");
    // LATIN1 cannot even hold the table's column names: every lookup fails.
    QTest::newRow("LATIN1") << QStringLiteral("LATIN1");
}

// A table of the loader's columns, where the encoding can hold one, in a
// database of another encoding than UTF-8: the connection is refused with the
// cause and the way out, however the table's rows would have read.
void TestPgEngine::databaseNotInUtf8IsRefused()
{
    QFETCH(QString, encoding);
    // Made beside the database that init() loaded, and named after the encoding so that the two
    // data rows do not collide.
    const QString database = QStringLiteral("bytes_") + encoding.toLower();
    m_server->createDatabase(database, encoding);
    // LATIN1 has no Chinese characters, so its database stays without the table. The error must
    // still name the encoding and not a missing table, which means the encoding has to be looked
    // at first.
    if (encoding == QLatin1String("SQL_ASCII")) {
        m_server->query(
            database,
            QStringLiteral("CREATE TABLE abcd (地区名称 text, 省市名 text, 邮政编码 text,"
                           " 电话区号 text, 所属地区 text, 区划代码 text, 编号 bigint"
                           " GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY);"
                           "INSERT INTO abcd (地区名称, 省市名) VALUES ('彷徨区', '浙江')"));
    }

    TADOConnection connection;
    connection.setConnectionString(CodeDatabase::serverConnectionString(m_server->uri(database)));
    TADOQuery query;
    query.setConnection(&connection);
    const Error error = RunLookup(query, TLookupRequest());
    QVERIFY2(error, "the listing opened");
    // The message must have three parts: the encoding found, the statement that it is not UTF8,
    // and the command that makes a fitting database.
    for (const QString &said :
         {encoding, QStringLiteral("不是 UTF8"), QStringLiteral("createdb -E UTF8 -T template0")})
        QVERIFY2(error.message().contains(said), qPrintable(error.message()));
    QVERIFY(!query.Active());
    // The connection itself must be closed again, not just the query, so that nothing else can go
    // on to read through it.
    QVERIFY(!connection.Connected());
}

QTEST_GUILESS_MAIN(TestPgEngine)
#include "tst_pgengine.moc"
