// The loader of the code table into a PostgreSQL server, as an administrator
// runs it: the table it makes, the rows it loads, what it refuses and how it
// says so, against a server of the test's own.

#include "fixture.h"
#include "pgserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The order matters: test rows list their values in it, selectColumns() reads in it, and the first
// four are the columns that get an index. The table's key "编号" is left out because the server
// numbers it.
const QStringList codeColumns
    = {QStringLiteral("地区名称"), QStringLiteral("省市名"),   QStringLiteral("邮政编码"),
       QStringLiteral("电话区号"), QStringLiteral("所属地区"), QStringLiteral("区划代码")};
// Built from codeColumns while the program starts, which works because constants of one source
// file are initialized from top to bottom.
const QStringList lookedUp = codeColumns.mid(0, 4);
// Tests look for this text, or a piece of it, in the loader's output, so it must not occur in an
// ordinary message or path.
const QString secret = QStringLiteral("Zq7-Geheim");

// The -1 remains when the program did not start, crashed or ran out of time. It equals neither 0
// nor 1, the codes the tests expect, so such a run fails every check of the exit code.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the loader to its end and collects what it wrote. The environment can be replaced to steer
// libpq through its variables, and the program to start a copy from another folder.
Run serverLoad(const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               const QString &program = QStringLiteral(SERVERLOAD_PATH))
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    // Waits at most 60 seconds. Returning early destroys the QProcess, which kills a program that
    // is still running.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QString selectColumns()
{
    QStringList quoted;
    for (const QString &column : codeColumns)
        quoted << QLatin1Char('"') + column + QLatin1Char('"');
    // Sorting by the key shows the order in which the rows went in, although the key itself is not
    // among the columns returned.
    return QStringLiteral("SELECT %1 FROM abcd ORDER BY \"编号\"")
        .arg(quoted.join(QLatin1Char(',')));
}

// The rows as the server gives them back: text, NULL as QVariant().
QList<QVariantList> asText(const QList<QVariantList> &rows)
{
    QList<QVariantList> text;
    for (const QVariantList &row : rows) {
        QVariantList values;
        // Runs over the six columns, not over the row. A shorter row is filled up, since value()
        // gives an invalid QVariant past the end: the second of otherRows has four values and gets
        // two NULLs.
        for (int c = 0; c < codeColumns.size(); ++c)
            values << (row.value(c).isNull() ? QVariant() : QVariant(row.value(c).toString()));
        text << values;
    }
    return text;
}

// Trailing blanks, an empty text beside NULL, and the characters that COPY's
// text format escapes.
const QList<QVariantList> sourceRows = {
    {QStringLiteral("北京市"), QStringLiteral("北京"), QStringLiteral("100000"),
     QStringLiteral("010"), QStringLiteral("北京"), QStringLiteral("110000")},
    {QStringLiteral("西湖区  "), QStringLiteral("浙江"), QStringLiteral("310000"),
     QStringLiteral("0571"), QStringLiteral("杭州市"), QVariant()},
    {QStringLiteral("a\tb\nc\\d\re\\N"), QString(""), QStringLiteral("310001"), QVariant(),
     QVariant(), QStringLiteral("330106")},
    {QStringLiteral("美国"), QStringLiteral("美洲"), QVariant(), QStringLiteral("001"), QVariant(),
     QVariant()},
};

// Two rows against the four of sourceRows, so a count in a message tells which set is meant. The
// last row is short on purpose: what a file row leaves out has to arrive as NULL.
const QList<QVariantList> otherRows = {
    {QStringLiteral("杭州市"), QStringLiteral("浙江"), QStringLiteral("310000"),
     QStringLiteral("0571"), QStringLiteral("浙江"), QStringLiteral("330100")},
    {QStringLiteral("埃及"), QStringLiteral("非洲"), QVariant(), QStringLiteral("0020")},
};

} // namespace

// One server serves all the tests, and each test works in databases of its own, so a table left by
// one does not disturb another. Roles belong to the whole server and need different names
// throughout. Tests with data rows prepare their database once, behind a static flag, because the
// body runs again for each row.
class TestServerLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsEveryRowInOrder();
    void makesTheTableTheEngineReads();
    void indexesServeTheExactLookups_data();
    void indexesServeTheExactLookups();
    void refusesATableWithRowsUnlessReplacing();
    void loadsNumbersAsTheGridShowsThem();
    void loadsTheInstalledDefaultWithoutAFile();
    void refusesAPasswordInTheUri_data();
    void refusesAPasswordInTheUri();
    void readsThePasswordFromThePasswordFile();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void failsClearlyAtTheServer_data();
    void failsClearlyAtTheServer();
    void refusesADatabaseNotInUtf8_data();
    void refusesADatabaseNotInUtf8();

private:
    // The name is taken inside m_dir. Each caller passes a different one, so no file is written
    // over while another test still needs it.
    QString sourceFile(const QString &name, const QList<QVariantList> &rows,
                       const QString &schema = Fixture::codeSchema());
    QList<QVariantList> tableRows(const QString &database);
    bool hasTable(const QString &database);
    // Compared before and after a refused run, to show that the loader left the table as it was.
    QString tableState(const QString &database);

    std::unique_ptr<PgServer> m_server;
    QTemporaryDir m_dir;
    // The file with sourceRows, written once in initTestCase() and read by nearly every test, so
    // no test may change it.
    QString m_source;
};

QString TestServerLoad::sourceFile(const QString &name, const QList<QVariantList> &rows,
                                   const QString &schema)
{
    const QString path = m_dir.filePath(name);
    Fixture::makeCodeDatabase(path, rows, schema);
    return path;
}

QList<QVariantList> TestServerLoad::tableRows(const QString &database)
{
    return m_server->query(database, selectColumns());
}

bool TestServerLoad::hasTable(const QString &database)
{
    // to_regclass gives NULL for an unknown name where a plain query would fail, so a missing
    // table is an ordinary answer. Values come back as text, hence "t" for true.
    return m_server->query(database, QStringLiteral("SELECT to_regclass('abcd') IS NOT NULL"))
        == QList<QVariantList>{{QStringLiteral("t")}};
}

// Whether there is a table, and its rows in any layout, as one text.
QString TestServerLoad::tableState(const QString &database)
{
    // Has to come first, because the query below fails when there is no table.
    if (!hasTable(database))
        return QStringLiteral("no table");
    // Casting the whole row to text works for any set of columns, and sorting by that text makes
    // the sum independent of the order of storage. string_agg over no rows is NULL, which would
    // turn the whole result into NULL; with coalesce an empty table reads "0 ", distinct from "no
    // table".
    return m_server
        ->query(database,
                QStringLiteral("SELECT count(*) || ' ' || coalesce(md5(string_agg("
                               "t::text, '|' ORDER BY t::text)), '') FROM abcd AS t"))
        .value(0)
        .value(0)
        .toString();
}

void TestServerLoad::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    // Made before the first test, since the tests take the path as given.
    m_source = sourceFile(QStringLiteral("source.db"), sourceRows);
}

void TestServerLoad::loadsEveryRowInOrder()
{
    const QString uri = m_server->createDatabase(QStringLiteral("office"));
    const Run run = serverLoad({uri, m_source});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // A successful run says one line on standard output and nothing on standard error.
    QCOMPARE(run.out.count(QLatin1Char('\n')), 1);
    // The line names the row count, the database, the table and the server's address, so the
    // administrator can see where the rows went.
    for (const QString &named : {QStringLiteral("4 行"), QStringLiteral("office"),
                                 QStringLiteral("abcd"), m_server->socketDir()})
        QVERIFY2(run.out.contains(named), qPrintable(run.out));
    // The user name of the login must not appear in it.
    QVERIFY2(!run.out.contains(PgServer::superuser()), qPrintable(run.out));

    QCOMPARE(tableRows(QStringLiteral("office")), asText(sourceRows));
}

void TestServerLoad::makesTheTableTheEngineReads()
{
    const QString uri = m_server->createDatabase(QStringLiteral("layout"));
    QCOMPARE(serverLoad({uri, m_source}).exitCode, 0);

    QList<QVariantList> expected;
    for (const QString &column : codeColumns)
        expected << QVariantList{column, QStringLiteral("text"), QStringLiteral("NO"), QVariant()};
    // The key comes last, after the six text columns. BY DEFAULT lets an INSERT give a key of its
    // own; without one the server supplies it.
    expected << QVariantList{QStringLiteral("编号"), QStringLiteral("bigint"),
                             QStringLiteral("YES"), QStringLiteral("BY DEFAULT")};
    QCOMPARE(
        m_server->query(QStringLiteral("layout"),
                        QStringLiteral("SELECT column_name, data_type, is_identity,"
                                       " identity_generation FROM information_schema.columns"
                                       " WHERE table_name = 'abcd' ORDER BY ordinal_position")),
        expected);
    // indkey holds the column numbers of the index, so the join yields one row for each key
    // column. Exactly one is expected.
    QCOMPARE(
        m_server->query(QStringLiteral("layout"),
                        QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a"
                                       " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
                                       " WHERE i.indrelid = 'abcd'::regclass AND i.indisprimary")),
        QList<QVariantList>{{QStringLiteral("编号")}});

    // The four looked-up columns are indexed as the engine compares them, under
    // the names the file's schema gives them, and nothing else is.
    QList<QVariantList> indexes;
    for (const QString &column : lookedUp) {
        // This is the server's own spelling of the definition: it adds the cast to the blank and
        // quotes names with characters outside plain lower-case ASCII. That is why abcd_pkey below
        // stands without quotes.
        indexes << QVariantList{QStringLiteral("abcd_") + column,
                                QStringLiteral("CREATE INDEX \"abcd_%1\" ON public.abcd USING btree"
                                               " (rtrim(\"%1\", ' '::text))")
                                    .arg(column)};
    }
    indexes << QVariantList{QStringLiteral("abcd_pkey"),
                            QStringLiteral("CREATE UNIQUE INDEX abcd_pkey ON public.abcd USING"
                                           " btree (\"编号\")")};
    // COLLATE "C" sorts by bytes, so the expected list is sorted by its UTF-8 bytes too, whatever
    // the server's locale. abcd_pkey, appended last, moves to the front because 'p' is smaller
    // than the first byte of a Chinese character.
    std::sort(indexes.begin(), indexes.end(), [](const QVariantList &a, const QVariantList &b) {
        return a[0].toString().toUtf8() < b[0].toString().toUtf8();
    });
    QCOMPARE(
        m_server->query(QStringLiteral("layout"),
                        QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE"
                                       " tablename = 'abcd' ORDER BY indexname COLLATE \"C\"")),
        indexes);

    // A row the program adds gets its key from the server.
    m_server->query(QStringLiteral("layout"),
                    QStringLiteral("INSERT INTO abcd (\"地区名称\") VALUES ('新设区')"));
    // The four loaded rows must have moved the numbering on. A sequence still at its start would
    // give 1, which fails this comparison or collides with a key already there.
    QCOMPARE(m_server->query(QStringLiteral("layout"),
                             QStringLiteral("SELECT \"编号\" > 4 FROM abcd"
                                            " WHERE \"地区名称\" = '新设区'")),
             QList<QVariantList>{{QStringLiteral("t")}});
}

void TestServerLoad::indexesServeTheExactLookups_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("found");
    // Each with blanks behind it, which the comparison ignores on both sides.
    QTest::newRow("地区名称") << QStringLiteral("地区名称") << QStringLiteral("西湖区") << 1;
    // The blanks sit on either side: "西湖区  " is stored with two and looked up without, while "北京"
    // is stored without and looked up with one.
    QTest::newRow("省市名") << QStringLiteral("省市名") << QStringLiteral("北京 ") << 1;
    QTest::newRow("邮政编码") << QStringLiteral("邮政编码") << QStringLiteral("310000") << 1;
    QTest::newRow("电话区号") << QStringLiteral("电话区号") << QStringLiteral("001  ") << 1;
}

void TestServerLoad::indexesServeTheExactLookups()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(int, found);
    // The table is only read here, so one load serves all four rows.
    static bool loaded = false;
    if (!loaded) {
        const QString uri = m_server->createDatabase(QStringLiteral("indexed"));
        QCOMPARE(serverLoad({uri, m_source}).exitCode, 0);
        loaded = true;
    }
    // The comparison the server engine makes, with the value as a parameter would be.
    const QString lookup = QStringLiteral("SELECT * FROM abcd WHERE rtrim(\"%1\", ' ')"
                                          " = rtrim('%2'::text, ' ')")
                               .arg(column, value);
    QCOMPARE(m_server->query(QStringLiteral("indexed"), lookup).size(), found);
    // For four rows the planner would prefer reading the whole table. With that discouraged it
    // takes an index that fits; if none fits, it still scans and the name is missing from the
    // plan. SET lasts for the session, so it goes in the same call as the EXPLAIN.
    const QList<QVariantList> plan = m_server->query(
        QStringLiteral("indexed"),
        QStringLiteral("SET enable_seqscan = off; EXPLAIN (COSTS OFF) ") + lookup);
    QString planText;
    for (const QVariantList &line : plan)
        planText += line.value(0).toString() + QLatin1Char('\n');
    QVERIFY2(planText.contains(QStringLiteral("\"abcd_%1\"").arg(column)), qPrintable(planText));
}

void TestServerLoad::refusesATableWithRowsUnlessReplacing()
{
    const QString uri = m_server->createDatabase(QStringLiteral("twice"));
    QCOMPARE(serverLoad({uri, m_source}).exitCode, 0);
    // Reads the keys as well, so the comparison after the refusal would also show rows that were
    // deleted and loaded again under new numbers.
    const QList<QVariantList> keyed
        = m_server->query(QStringLiteral("twice"),
                          QStringLiteral("SELECT \"编号\", \"地区名称\" FROM abcd ORDER BY 1"));
    const QString other = sourceFile(QStringLiteral("other.db"), otherRows);

    const Run refused = serverLoad({uri, other});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.out, QString());
    // The refusal has to say how many rows are in the way and which option replaces them.
    QVERIFY2(refused.err.contains(QStringLiteral("已有 4 行"))
                 && refused.err.contains(QLatin1String("--replace")),
             qPrintable(refused.err));
    QCOMPARE(m_server->query(QStringLiteral("twice"),
                             QStringLiteral("SELECT \"编号\", \"地区名称\" FROM abcd ORDER BY 1")),
             keyed);

    const Run replaced = serverLoad({QStringLiteral("--replace"), uri, other});
    QCOMPARE(replaced.err, QString());
    QCOMPARE(replaced.exitCode, 0);
    // Both counts are reported, the 2 rows loaded and the 4 they replaced.
    QVERIFY2(replaced.out.contains(QStringLiteral("2 行"))
                 && replaced.out.contains(QStringLiteral("替换了原有的 4 行")),
             qPrintable(replaced.out));
    // Only the new rows may be left, which rules out that they were added to the old ones.
    QCOMPARE(tableRows(QStringLiteral("twice")), asText(otherRows));
}

void TestServerLoad::loadsNumbersAsTheGridShowsThem()
{
    // A file of another program: columns without a type keep numbers as
    // numbers, and a column of its own, which has no place on the server.
    const QString file = sourceFile(
        QStringLiteral("numbers.db"),
        {{QStringLiteral("数"), 0.1 + 0.2, qlonglong(571), 1e21, 2.5, QVariant(),
          QStringLiteral("备注")}},
        QStringLiteral("CREATE TABLE abcd (\"地区名称\", \"省市名\", \"邮政编码\", \"电话区号\","
                       " \"所属地区\", \"区划代码\", \"备注\")"));
    const QString uri = m_server->createDatabase(QStringLiteral("numbers"));
    const Run run = serverLoad({uri, file});
    QCOMPARE(run.exitCode, 0);
    // The seventh column is named in a warning, while the run still ends with 0 and loads the
    // other six.
    QVERIFY2(run.err.contains(QStringLiteral("备注")), qPrintable(run.err));
    // The outer parentheses keep the commas inside the braces from splitting the macro's argument.
    QCOMPARE(
        tableRows(QStringLiteral("numbers")),
        (QList<QVariantList>{{QStringLiteral("数"), QStringLiteral("0.3"), QStringLiteral("571"),
                              QStringLiteral("1e+21"), QStringLiteral("2.5"), QVariant()}}));
}

void TestServerLoad::loadsTheInstalledDefaultWithoutAFile()
{
    // The program where an installation puts it, the default database where
    // the launcher finds it.
    QTemporaryDir stage;
    QVERIFY(stage.isValid());
    const QString program = stage.filePath(QStringLiteral("usr/bin/quorvale-server-load"));
    // The macro holds the way from the program's folder to the data folder. cleanPath works out
    // its ".." parts on the text alone, so the folders need not exist yet.
    const QString data = QDir::cleanPath(stage.filePath(QStringLiteral("usr/bin/"))
                                         + QStringLiteral(QUORVALE_BIN_TO_DATA));
    QVERIFY(QDir().mkpath(QFileInfo(program).path()) && QDir().mkpath(data));
    // A copy is needed because the default file has to be found from the place of the running
    // program. QFile::copy takes the permissions along, so the copy can be executed.
    QVERIFY(QFile::copy(QStringLiteral(SERVERLOAD_PATH), program));
    // Despite its ending the file is an ordinary code database, the same as m_source.
    QVERIFY(QFile::copy(m_source, data + QStringLiteral("/winsys.dll")));

    const QString uri = m_server->createDatabase(QStringLiteral("installed"));
    // Only the URI is passed, so the rows compared below can come from nowhere but the staged
    // file.
    const Run run = serverLoad({uri}, QProcessEnvironment::systemEnvironment(), program);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(tableRows(QStringLiteral("installed")), asText(sourceRows));
}

void TestServerLoad::refusesAPasswordInTheUri_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("said");
    const QStringList password
        = {QStringLiteral("不能写密码"), QStringLiteral("~/.pgpass"), QStringLiteral("PGPASSFILE")};
    // What libpq cannot read it never sends; its own message about such a
    // text repeats the whole of it.
    const QStringList unreadable = {QStringLiteral("不是有效的 PostgreSQL URI")};
    // SECRET, DB and HOST are place markers that the test fills in. The rows cover the URI form
    // and the key and value form that libpq reads.
    QTest::newRow("after the user")
        << QStringLiteral("postgresql://postgres:SECRET@/DB?host=HOST") << password;
    // This is the secret with "Z" written as %5A and "-" as %2D. It is spelled out here, as the
    // marker would bring in the plain form.
    QTest::newRow("after the user, percent-encoded")
        << QStringLiteral("postgresql://postgres:%5Aq7%2DGeheim@/DB?host=HOST") << password;
    QTest::newRow("query parameter")
        << QStringLiteral("postgresql:///DB?host=HOST&password=SECRET") << password;
    // %77 is "w", so the name decodes to "password". A search of the raw text for "password="
    // would miss it.
    QTest::newRow("query parameter, encoded name")
        << QStringLiteral("postgres:///DB?host=HOST&pass%77ord=SECRET") << password;
    QTest::newRow("key and value")
        << QStringLiteral("host=HOST dbname=DB password=SECRET") << password;
    // libpq allows blanks around the equals sign and quotes around the value.
    QTest::newRow("key and quoted value")
        << QStringLiteral("host=HOST dbname=DB password = 'SECRET'") << password;
    // libpq's keywords are in lower case, so this text fails to parse instead of counting as a
    // password.
    QTest::newRow("a key libpq does not know")
        << QStringLiteral("host=HOST dbname=DB PASSWORD = 'SECRET'") << unreadable;
    // The bracket that opens an IPv6 address is not closed, so there is no way to tell the parts
    // of the URI apart.
    QTest::newRow("unreadable URI")
        << QStringLiteral("postgresql://postgres:SECRET@[::1/DB") << unreadable;
}

void TestServerLoad::refusesAPasswordInTheUri()
{
    QFETCH(QString, form);
    QFETCH(QStringList, said);
    const QString database = QStringLiteral("guarded");
    static bool made = false;
    if (!made) {
        m_server->createDatabase(database);
        made = true;
    }
    // The server trusts every login here, so a loader that let the password
    // through would load the rows.
    const QString uri = QString(form)
                            .replace(QLatin1String("SECRET"), secret)
                            .replace(QLatin1String("DB"), database)
                            .replace(QLatin1String("HOST"), m_server->socketDir());

    const Run run = serverLoad({uri, m_source});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    for (const QString &part : said)
        QVERIFY2(run.err.contains(part), qPrintable(run.err));
    for (const QString &shown : {run.out, run.err}) {
        // Looking for a piece of the secret also catches a message that hides only its beginning.
        // The next check does the same for the percent-encoded form.
        QVERIFY2(!shown.contains(QLatin1String("Geheim")), qPrintable(shown));
        QVERIFY2(!shown.contains(QLatin1String("%5Aq7")), qPrintable(shown));
    }
    // The refusal has to come before the loader changes anything on the server.
    QVERIFY(!hasTable(database));
}

void TestServerLoad::readsThePasswordFromThePasswordFile()
{
    m_server->createPasswordRole(QStringLiteral("clerk"), secret);
    m_server->createDatabase(QStringLiteral("desk"));
    // A plain role may not create tables in this schema by itself, as the "cannot create" case
    // below shows, and the loader has to make abcd as clerk.
    m_server->query(QStringLiteral("desk"),
                    QStringLiteral("GRANT CREATE ON SCHEMA public TO clerk"));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QFile passwords(home.filePath(QStringLiteral("pgpass")));
    QVERIFY(passwords.open(QIODevice::WriteOnly));
    // The fields are host, port, database, user and password, and * fits any value. A colon or
    // backslash in the password would need escaping; this one has neither.
    passwords.write(QStringLiteral("*:*:desk:clerk:%1\n").arg(secret).toUtf8());
    passwords.close();
    // On Unix libpq ignores a password file that the group or others may access, and the login
    // would then fail for want of a password.
    QVERIFY(passwords.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSFILE"), passwords.fileName());

    const Run run = serverLoad(
        {m_server->uri(QStringLiteral("desk"), QStringLiteral("clerk")), m_source}, environment);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.out.contains(secret), qPrintable(run.out));
    QCOMPARE(tableRows(QStringLiteral("desk")), asText(sourceRows));
}

void TestServerLoad::refusesBadFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    // The first column picks the branch in the test that writes the file. "missing" has no branch,
    // so nothing is created at its path.
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("不存在");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("是文件夹");
    QTest::newRow("not a database") << QStringLiteral("text") << QStringLiteral("不是数据库");
    // SQLite opens a file of no bytes as a database without tables. It therefore gets as far as
    // the search for abcd, unlike the text file above.
    QTest::newRow("an empty file") << QStringLiteral("empty") << QStringLiteral("没有代码表 abcd");
    QTest::newRow("no table abcd")
        << QStringLiteral("other table") << QStringLiteral("没有代码表 abcd");
    QTest::newRow("a column missing")
        << QStringLiteral("no area code") << QStringLiteral("没有“电话区号”列");
    // These fail in the middle of the copy, after the old rows were deleted.
    QTest::newRow("a BLOB in the last row")
        << QStringLiteral("blob") << QStringLiteral("第 2 行的“省市名”是二进制数据");
    // PostgreSQL cannot store this character in a text value.
    QTest::newRow("U+0000 in a text") << QStringLiteral("nul") << QStringLiteral("空字符");
}

void TestServerLoad::refusesBadFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    // One load is enough for all the rows, since each refused run has to leave the table as it
    // found it.
    static bool loaded = false;
    const QString uri = m_server->uri(QStringLiteral("kept"));
    if (!loaded) {
        m_server->createDatabase(QStringLiteral("kept"));
        QCOMPARE(serverLoad({uri, m_source}).exitCode, 0);
        loaded = true;
    }

    // The row's tag goes into the name, so each kind gets a path of its own and a file from an
    // earlier row is not met again.
    const QString path = m_dir.filePath(QStringLiteral("bad-") + QTest::currentDataTag());
    QFile file(path);
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("text")) {
        QVERIFY(file.open(QIODevice::WriteOnly)
                && file.write("地区名称,省市名\n杭州市,浙江\n") > 0);
        file.close();
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
    } else if (kind == QLatin1String("other table")) {
        Fixture::makeCodeDatabase(path, {}, QStringLiteral("CREATE TABLE codes (a TEXT)"));
    } else if (kind == QLatin1String("no area code")) {
        // Five of the six columns, without "电话区号", the one the message has to name.
        Fixture::makeCodeDatabase(path, {{QStringLiteral("杭州市")}},
                                  QStringLiteral("CREATE TABLE abcd (\"地区名称\", \"省市名\","
                                                 " \"邮政编码\", \"所属地区\", \"区划代码\")"));
    } else if (kind == QLatin1String("blob")) {
        Fixture::makeCodeDatabase(path,
                                  {otherRows[0], {QStringLiteral("x"), QByteArray("\x01\x02")}});
    } else if (kind == QLatin1String("nul")) {
        Fixture::makeCodeDatabase(path, {otherRows[0], {QStringLiteral("杭州\u0000市")}});
    }

    // Without --replace the four rows already there would be reason enough to refuse, and the
    // fault in the file would not be what is tested.
    const Run run = serverLoad({QStringLiteral("--replace"), uri, path});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    // The message names the file as well as the fault, on a single line.
    QVERIFY2(run.err.contains(path) && run.err.contains(said), qPrintable(run.err));
    // The old rows must be back even when the failure came after they were deleted, so the
    // deletion and the copy have to succeed or fail together.
    QCOMPARE(tableRows(QStringLiteral("kept")), asText(sourceRows));
}

void TestServerLoad::failsClearlyAtTheServer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("no server at the address")
        << QStringLiteral("unreachable") << QStringLiteral("无法连接数据库服务器");
    QTest::newRow("a password asked, none found")
        << QStringLiteral("no password") << QStringLiteral("服务器要求密码");
    QTest::newRow("a wrong password in the password file")
        << QStringLiteral("wrong password") << QStringLiteral("服务器拒绝了登录");
    // The server's own words, which the test's server gives in English.
    QTest::newRow("no rights on the table")
        << QStringLiteral("no rights") << QStringLiteral("permission denied for table abcd");
    QTest::newRow("no right to make the table")
        << QStringLiteral("cannot create") << QStringLiteral("permission denied for schema");
    QTest::newRow("the server's table lacks a column")
        << QStringLiteral("narrow table") << QStringLiteral("没有“省市名”列");
}

void TestServerLoad::failsClearlyAtTheServer()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    // The three databases stand for three states: "refusing" holds the loaded table, "bare" has
    // none, and "narrow" has one with a single column. That column is the first in the list, so
    // the first one found missing is "省市名".
    static bool made = false;
    if (!made) {
        m_server->createPasswordRole(QStringLiteral("cashier"), QStringLiteral("Right-1"));
        m_server->createRole(QStringLiteral("visitor"));
        m_server->createDatabase(QStringLiteral("refusing"));
        QCOMPARE(serverLoad({m_server->uri(QStringLiteral("refusing")), m_source}).exitCode, 0);
        m_server->query(QStringLiteral("refusing"), QStringLiteral("GRANT ALL ON abcd TO cashier"));
        m_server->createDatabase(QStringLiteral("bare"));
        m_server->createDatabase(QStringLiteral("narrow"));
        m_server->query(QStringLiteral("narrow"),
                        QStringLiteral("CREATE TABLE abcd (\"地区名称\" text)"));
        made = true;
    }

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No password file of the user running the test takes part.
    environment.insert(QStringLiteral("PGPASSFILE"), home.filePath(QStringLiteral("none")));
    QString database = QStringLiteral("refusing");
    QString uri = m_server->uri(database);
    if (kind == QLatin1String("unreachable")) {
        // The folder does not exist, so there is no socket in it to connect to.
        uri = QStringLiteral("postgresql:///refusing?host=%1")
                  .arg(home.filePath(QStringLiteral("gone")));
    } else if (kind == QLatin1String("no password") || kind == QLatin1String("wrong password")) {
        uri = m_server->uri(database, QStringLiteral("cashier"));
        if (kind == QLatin1String("wrong password")) {
            // The same path that PGPASSFILE was set to above, so the loader picks this file up.
            QFile passwords(home.filePath(QStringLiteral("none")));
            QVERIFY(passwords.open(QIODevice::WriteOnly)
                    && passwords.write("*:*:*:cashier:Wrong-2\n"));
            passwords.close();
            QVERIFY(passwords.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
    } else if (kind == QLatin1String("no rights")) {
        uri = m_server->uri(database, QStringLiteral("visitor"));
    } else if (kind == QLatin1String("cannot create")) {
        // There is no table here, so the loader has to create one, and visitor lacks the right to.
        database = QStringLiteral("bare");
        uri = m_server->uri(database, QStringLiteral("visitor"));
    } else if (kind == QLatin1String("narrow table")) {
        database = QStringLiteral("narrow");
        uri = m_server->uri(database);
    }
    // Read through m_server and not through the URI under test, so it works for the cases that
    // cannot log in too.
    const QString before = tableState(database);

    // With --replace the rows already in "refusing" are no reason to refuse, so the message has to
    // come from the case being tested.
    const Run run = serverLoad({QStringLiteral("--replace"), uri, m_source}, environment);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    // "bare" still has to read "no table" and "narrow" must keep its empty one.
    QCOMPARE(tableState(database), before);
}

void TestServerLoad::refusesADatabaseNotInUtf8_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::newRow("SQL_ASCII: bytes compared and folded one by one") << QStringLiteral("SQL_ASCII");
    QTest::newRow("LATIN1: no room for the place names") << QStringLiteral("LATIN1");
}

// The loader refuses before it makes or fills anything, and says why and how
// to make a database that serves.
void TestServerLoad::refusesADatabaseNotInUtf8()
{
    QFETCH(QString, encoding);
    // Each row gets a database named after its encoding, for instance "bytes_latin1", so no flag
    // is needed to prepare it once.
    const QString database = QStringLiteral("bytes_") + encoding.toLower();
    m_server->createDatabase(database, encoding);

    const Run run = serverLoad({m_server->uri(database), m_source});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    // The line has to give the encoding found, the one required and the command that makes a
    // fitting database.
    for (const QString &said :
         {encoding, QStringLiteral("不是 UTF8"), QStringLiteral("createdb -E UTF8 -T template0")})
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY(!hasTable(database));
}

// Supplies a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestServerLoad)

#include "tst_serverload.moc"
