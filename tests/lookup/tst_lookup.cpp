/*
 * Runs lookups on a small database file on disk and compares what the query then holds with the
 * rows expected. A request comes from lookupRequest, rowRequest or a default TLookupRequest;
 * RunLookup turns it into a statement with parameters on m_query, and names() reads back the first
 * column of the result. The file is named by a relative path, so the current directory decides
 * which file is opened. init makes a new directory, file and connection before each test function
 * and data row, so a test may lock, rename, replace or remove the file without disturbing the next
 * one.
 */
#include "codedatabase.h"
#include "connection.h"
#include "fixture.h"
#include "lookup.h"
#include "query.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using Row = QVariantList;

class TestLookup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fullListing();
    void criterion_data();
    void criterion();
    void oneRow_data();
    void oneRow();
    void textIsNeverPartOfTheStatement_data();
    void textIsNeverPartOfTheStatement();
    void patternOverTheEnginesLimit();
    void sameLookupReadsAgain();
    void foreignFileKeepsTheComparisonRules();
    void numbersMatchAsTheGridShowsThem_data();
    void numbersMatchAsTheGridShowsThem();
    void missingFileThenRetry();
    void notADatabase();
    void lockedFile();
    void readOnlyFileStillLooksUp();
    void missingColumnFailsOnlyItsLookups();

private:
    QStringList names() const;

    // m_dir and m_dataSet are owned here, made in init and deleted in cleanup.
    Fixture::TemporaryCurrentDirectory *m_dir = nullptr;
    Fixture::DataSet *m_dataSet = nullptr;
    // This and m_query point into m_dataSet: they are not deleted on their own and are dangling
    // once it is gone.
    TADOConnection *m_connection = nullptr;
    TADOQuery *m_query = nullptr;
};

// The values stand in the column order that fullListing checks, and results are expected in this
// row order. Several tests lean on details: "安徽  " has trailing blanks, a_b has an empty postal
// code where others have null, aXb differs from a_b only in the middle, and the last row has no
// name. A new or changed row can alter the expected lists of criterion_data.
static const QList<Row> fixtureRows = {
    {"杭州市", "浙江", "310000", "0571", QVariant(), "330100"},
    {"西湖区", "浙江", "310013", "0571", "杭州市", "330106"},
    {"北京市", "北京", "100000", "010", QVariant(), "110000"},
    {"合肥市", "安徽", "230000", "0551", QVariant(), "340100"},
    {"芜湖市", "安徽  ", "241000", "0553", QVariant(), "340200"},
    {"100%纯", "测试", QVariant(), QVariant(), QVariant(), QVariant()},
    {"a_b", "测试", "", "x", QVariant(), QVariant()},
    {"aXb", "测试", "1", QVariant(), QVariant(), QVariant()},
    {"it's \"q\":x", "测试", QVariant(), QVariant(), QVariant(), QVariant()},
    {"ABC", "测试", QVariant(), QVariant(), QVariant(), QVariant()},
    {" 空格 ", "测试", QVariant(), QVariant(), QVariant(), QVariant()},
    {QVariant(), "测试", "999999", QVariant(), QVariant(), QVariant()},
};

void TestLookup::init()
{
    // The directory comes first, because the file and the connection string below name winsys.dll
    // relative to it.
    m_dir = new Fixture::TemporaryCurrentDirectory;
    Fixture::makeCodeDatabase(QStringLiteral("winsys.dll"), fixtureRows);
    // The program's own connection string, which names winsys.dll here.
    m_dataSet
        = new Fixture::DataSet(Fixture::ConnectionString{CodeDatabase::fileConnectionString()});
    m_connection = &m_dataSet->connection;
    m_query = &m_dataSet->query;
}

void TestLookup::cleanup()
{
    // The reverse of init: the connection goes before the directory that holds its file.
    delete m_dataSet;
    delete m_dir;
}

// The first column of the result, top to bottom. A null name reads as empty text, so in an
// expected list "" stands for the row without a name.
QStringList TestLookup::names() const
{
    QStringList result;
    for (int row = 0; row < m_query->recordCount(); ++row)
        result << m_query->displayText(row, 0);
    return result;
}

void TestLookup::fullListing()
{
    // A request left at its defaults has no criterion, so the whole table is listed.
    TLookupRequest full;
    QVERIFY(!RunLookup(*m_query, full));
    QVERIFY(m_query->Active());
    QCOMPARE(m_query->recordCount(), fixtureRows.size());
    // Opening a result that has rows puts the cursor on the first of them.
    QCOMPARE(m_query->currentRow(), 0);
    const QStringList columns
        = {"地区名称", "省市名", "邮政编码", "电话区号", "所属地区", "区划代码"};
    QCOMPARE(m_query->fieldCount(), columns.size());
    for (int c = 0; c < columns.size(); ++c)
        QCOMPARE(m_query->field(c).name, columns[c]);
    QCOMPARE(names().first(), QStringLiteral("杭州市"));
    // The last row's name is null and must be shown as empty text.
    QCOMPARE(names().last(), QString());
}

// The enumerations travel as int and are cast back in criterion(). The expected names are in the
// order of fixtureRows, since the lists are compared with their order.
void TestLookup::criterion_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("match");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("name exact") << int(lfAreaName) << int(mmExact) << "杭州市"
                                << QStringList{"杭州市"};
    QTest::newRow("name exact is not a prefix")
        << int(lfAreaName) << int(mmExact) << "杭州" << QStringList{};
    QTest::newRow("name contains")
        << int(lfAreaName) << int(mmContains) << "州" << QStringList{"杭州市"};
    QTest::newRow("province exact ignores stored trailing blanks")
        << int(lfProvince) << int(mmExact) << "安徽" << QStringList{"合肥市", "芜湖市"};
    // Sixteen typed blanks must match both "安徽" and the stored "安徽  ": the number of blanks on
    // either side plays no part.
    QTest::newRow("province exact ignores typed trailing blanks")
        << int(lfProvince) << int(mmExact) << QStringLiteral("安徽") + QString(16, ' ')
        << QStringList{"合肥市", "芜湖市"};
    QTest::newRow("leading blank counts")
        << int(lfProvince) << int(mmExact) << " 安徽" << QStringList{};
    QTest::newRow("postal exact") << int(lfPostalCode) << int(mmExact) << "310000"
                                  << QStringList{"杭州市"};
    // The digits may stand anywhere: 310000, 310013, 100000 and 241000 all hold 100, while 230000
    // does not.
    QTest::newRow("postal contains") << int(lfPostalCode) << int(mmContains) << "100"
                                     << QStringList{"杭州市", "西湖区", "北京市", "芜湖市"};
    QTest::newRow("area code exact")
        << int(lfAreaCode) << int(mmExact) << "0571" << QStringList{"杭州市", "西湖区"};
    QTest::newRow("area code contains")
        << int(lfAreaCode) << int(mmContains) << "55" << QStringList{"合肥市", "芜湖市"};
    // Only a_b stores an empty postal code; the rows with null there must stay out.
    QTest::newRow("empty exact matches the empty text only")
        << int(lfPostalCode) << int(mmExact) << "" << QStringList{"a_b"};
    // The pattern is then just wildcards, which any text satisfies, even the empty one of a_b, but
    // null does not. The closing "" is the row without a name, found by its postal code 999999.
    QTest::newRow("empty contains matches every value, never null")
        << int(lfPostalCode) << int(mmContains) << ""
        << QStringList{"杭州市", "西湖区", "北京市", "合肥市", "芜湖市", "a_b", "aXb", ""};
    // Eleven of the twelve rows: the one whose name is null is left out.
    QTest::newRow("null name never matches")
        << int(lfAreaName) << int(mmContains) << ""
        << QStringList{"杭州市", "西湖区", "北京市",       "合肥市", "芜湖市", "100%纯",
                       "a_b",    "aXb",    "it's \"q\":x", "ABC",    " 空格 "};
    // "1%纯" is not a piece of "100%纯" as it stands; it is found only because the percent sign
    // covers "00%".
    QTest::newRow("percent is a wildcard in contains")
        << int(lfAreaName) << int(mmContains) << "1%纯" << QStringList{"100%纯"};
    // Six rows have an area code. aXb has a postal code but a null area code, so it is missing
    // here.
    QTest::newRow("percent alone matches every value")
        << int(lfAreaCode) << int(mmContains) << "%"
        << QStringList{"杭州市", "西湖区", "北京市", "合肥市", "芜湖市", "a_b"};
    // Taken as a pattern this would find "100%纯"; an exact match compares the sign itself.
    QTest::newRow("percent is plain in exact")
        << int(lfAreaName) << int(mmExact) << "100%" << QStringList{};
    QTest::newRow("percent matches itself in exact")
        << int(lfAreaName) << int(mmExact) << "100%纯" << QStringList{"100%纯"};
    // The underscore stands for any one character, so aXb is found as well.
    QTest::newRow("underscore is a wildcard in contains")
        << int(lfAreaName) << int(mmContains) << "a_b" << QStringList{"a_b", "aXb"};
    QTest::newRow("underscore is plain in exact")
        << int(lfAreaName) << int(mmExact) << "a_b" << QStringList{"a_b"};
    QTest::newRow("quotes and colon exact")
        << int(lfAreaName) << int(mmExact) << "it's \"q\":x" << QStringList{"it's \"q\":x"};
    QTest::newRow("quotes and colon contains")
        << int(lfAreaName) << int(mmContains) << "'s \"q\":" << QStringList{"it's \"q\":x"};
    QTest::newRow("exact is case sensitive")
        << int(lfAreaName) << int(mmExact) << "abc" << QStringList{};
    QTest::newRow("contains ignores ASCII case")
        << int(lfAreaName) << int(mmContains) << "abc" << QStringList{"ABC"};
    // The stored name is " 空格 "; its leading blank makes it differ from the typed text.
    QTest::newRow("blanks are kept in the value")
        << int(lfAreaName) << int(mmExact) << "空格" << QStringList{};
    QTest::newRow("only trailing blanks are ignored")
        << int(lfAreaName) << int(mmExact) << " 空格" << QStringList{" 空格 "};
}

void TestLookup::criterion()
{
    QFETCH(int, field);
    QFETCH(int, match);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    const Error error
        = RunLookup(*m_query, lookupRequest(TLookupField(field), TMatchMode(match), text));
    QVERIFY2(!error, qPrintable(error.message()));
    QCOMPARE(names(), expected);
    // An empty result has no current row, which reads as -1.
    QCOMPARE(m_query->currentRow(), expected.isEmpty() ? -1 : 0);
}

using ColumnValues = QList<QPair<QString, QString>>;

// The row the 识别 window shows in the main window: by the values it has, each
// matched exactly and as a parameter.
void TestLookup::oneRow_data()
{
    QTest::addColumn<ColumnValues>("row");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("by all its columns")
        << ColumnValues{{"地区名称", "西湖区"}, {"省市名", "浙江"},   {"所属地区", "杭州市"},
                        {"邮政编码", "310013"}, {"电话区号", "0571"}, {"区划代码", "330106"}}
        << QStringList{"西湖区"};
    // Each value occurs in the table, but not in the same row: the columns are joined by "and",
    // not "or".
    QTest::newRow("one column of another row")
        << ColumnValues{{"地区名称", "西湖区"}, {"省市名", "安徽"}} << QStringList{};
    QTest::newRow("a value with quotes")
        << ColumnValues{{"地区名称", "it's \"q\":x"}} << QStringList{"it's \"q\":x"};
    // The stored province is "安徽  ". 合肥市 has the same province, so the postal code is what singles
    // out 芜湖市.
    QTest::newRow("trailing blanks do not count")
        << ColumnValues{{"省市名", "安徽"}, {"邮政编码", "241000"}} << QStringList{"芜湖市"};
}

void TestLookup::oneRow()
{
    QFETCH(ColumnValues, row);
    QFETCH(QStringList, expected);
    const Error error = RunLookup(*m_query, rowRequest(row));
    QVERIFY2(!error, qPrintable(error.message()));
    QCOMPARE(names(), expected);
    // One parameter for each column given, and below, none of the values in the statement's text.
    QCOMPARE(m_query->Parameters().size(), row.size());
    for (const auto &[column, value] : row)
        QVERIFY(!m_query->SQL().join('\n').contains(value));
}

// None of these texts matches a name, so both modes must succeed with no rows.
void TestLookup::textIsNeverPartOfTheStatement_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote injection") << "x' or '1'='1";
    QTest::newRow("statement end") << "\"; drop table abcd; --";
    QTest::newRow("parameter marker") << "x :name '";
    QTest::newRow("backslashes") << "\\\\%\\_";
    // 10,000 characters of three bytes each in UTF-8 make 30,000 bytes, which stays under the
    // engine's limit of 50,000 for a pattern.
    QTest::newRow("long") << QString(10000, QChar(0x4e2d));
    QTest::newRow("astral and control characters") << QString::fromUcs4(U"\U0001F600\t\r\n\x01");
}

void TestLookup::textIsNeverPartOfTheStatement()
{
    QFETCH(QString, text);
    for (TMatchMode match : {mmExact, mmContains}) {
        const Error error = RunLookup(*m_query, lookupRequest(lfAreaName, match, text));
        QVERIFY2(!error, qPrintable(error.message()));
        QVERIFY(!m_query->SQL().join('\n').contains(text));
        QCOMPARE(m_query->Parameters().size(), 1);
        // The value is bound as typed, with a percent sign put at both ends for contains. Signs
        // inside the text are not escaped, which is why they act as wildcards in criterion_data.
        QCOMPARE(m_query->Parameters().first().value.toString(),
                 match == mmExact ? text : "%" + text + "%");
        QCOMPARE(m_query->recordCount(), 0);
    }
    // Counted with a separate select: the table is still there with all its rows, so no text ran
    // as a statement.
    QCOMPARE(Fixture::select("winsys.dll", "select count(*) from abcd").first().first().toInt(),
             fixtureRows.size());
}

// The engine refuses patterns over 50,000 bytes; that is an error to show,
// said before anything is looked up, so the last result stays; the next
// lookup works as usual.
void TestLookup::patternOverTheEnginesLimit()
{
    // 300,000 bytes in UTF-8, six times the limit.
    const QString text(100000, QChar(0x4e2d));
    // An exact match uses no pattern, so the same text is accepted and simply finds nothing.
    QVERIFY(!RunLookup(*m_query, lookupRequest(lfAreaName, mmExact, text)));
    QCOMPARE(m_query->recordCount(), 0);
    // Leaves a result of two rows, which the refused lookup below must not disturb.
    QVERIFY(!RunLookup(*m_query, lookupRequest(lfProvince, mmExact, "浙江")));
    const Error error = RunLookup(*m_query, lookupRequest(lfAreaName, mmContains, text));
    QVERIFY(error);
    // The message gives the room left for typed text: 50,000 bytes less the two percent signs.
    QVERIFY2(error.message().contains("49998"), qPrintable(error.message()));
    QVERIFY(m_query->Active());
    QCOMPARE(names(), (QStringList{"杭州市", "西湖区"}));
    QVERIFY(!RunLookup(*m_query, lookupRequest(lfAreaName, mmContains, "杭州")));
    QCOMPARE(names(), QStringList{"杭州市"});
}

void TestLookup::sameLookupReadsAgain()
{
    const TLookupRequest zhejiang = lookupRequest(lfProvince, mmExact, "浙江");
    QVERIFY(!RunLookup(*m_query, zhejiang));
    QCOMPARE(names(), (QStringList{"杭州市", "西湖区"}));
    // Leaves the first row, so that the check at the end shows the cursor being put back.
    QVERIFY(!m_query->moveTo(1));

    // Written outside m_query: the same request must read the file again and not reuse its earlier
    // rows.
    Fixture::exec("winsys.dll", "insert into abcd (地区名称, 省市名) values ('宁波市', '浙江')");
    QVERIFY(!RunLookup(*m_query, zhejiang));
    QCOMPARE(names(), (QStringList{"杭州市", "西湖区", "宁波市"}));
    QCOMPARE(m_query->currentRow(), 0);
}

void TestLookup::foreignFileKeepsTheComparisonRules()
{
    // Plain columns without collations, a number stored as a number.
    Fixture::makeCodeDatabase(
        "winsys.dll", {{"芜湖市", "安徽   ", 241000, "0553"}, {"合肥市", "安徽", 230000, "0551"}},
        "create table abcd (地区名称 text, 省市名 text, 邮政编码 integer, 电话区号)");
    // Three blanks are stored and two typed. The column declares no collation, so the rule has to
    // come from the lookup itself.
    QVERIFY(!RunLookup(*m_query, lookupRequest(lfProvince, mmExact, "安徽  ")));
    QCOMPARE(names(), (QStringList{"芜湖市", "合肥市"}));
    QVERIFY(!RunLookup(*m_query, lookupRequest(lfPostalCode, mmExact, "241000")));
    QCOMPARE(names(), QStringList{"芜湖市"});
    // 230000 holds 3000 and 241000 does not, so a stored integer is searched by its digits.
    QVERIFY(!RunLookup(*m_query, lookupRequest(lfPostalCode, mmContains, "3000")));
    QCOMPARE(names(), QStringList{"合肥市"});
}

// The declared type decides what the column makes of the inserted value: "0571" becomes 571 in an
// integer, numeric or real column and stays "0571" in a text one. A lookup has to go by what is
// shown after that.
void TestLookup::numbersMatchAsTheGridShowsThem_data()
{
    QTest::addColumn<QString>("declared"); // the code columns' declared type
    QTest::addColumn<QVariant>("stored");  // what is inserted; the column may convert it
    QTest::addColumn<QString>("shown");    // what the grid shows
    QTest::addColumn<int>("match");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");

    const int exact = mmExact;
    const int contains = mmContains;
    const QVariant integer = 310000;
    const QVariant real = 310000.0;
    const QVariant leadingZero = QStringLiteral("0571");
    QTest::newRow("untyped integer, exact")
        << "" << integer << "310000" << exact << "310000" << true;
    QTest::newRow("untyped integer, exact with trailing blanks")
        << "" << integer << "310000" << exact << "310000  " << true;
    QTest::newRow("untyped integer, contains")
        << "" << integer << "310000" << contains << "1000" << true;
    // 310000.0 is shown as 310000, so the whole text matches, while the ".0" of the next row is
    // not there to be found.
    QTest::newRow("untyped real, exact") << "" << real << "310000" << exact << "310000" << true;
    QTest::newRow("untyped real, contains what is not shown")
        << "" << real << "310000" << contains << ".0" << false;
    QTest::newRow("integer column, the text it was given")
        << "integer" << leadingZero << "571" << exact << "0571" << false;
    QTest::newRow("integer column, exact")
        << "integer" << leadingZero << "571" << exact << "571" << true;
    QTest::newRow("integer column, contains what is not shown")
        << "integer" << leadingZero << "571" << contains << "05" << false;
    QTest::newRow("integer column, contains")
        << "integer" << leadingZero << "571" << contains << "57" << true;
    QTest::newRow("numeric column, the text it was given")
        << "numeric" << leadingZero << "571" << exact << "0571" << false;
    QTest::newRow("real column, exact")
        << "real" << integer << "310000" << exact << "310000" << true;
    QTest::newRow("real column, the engine's own text")
        << "real" << integer << "310000" << exact << "310000.0" << false;
    QTest::newRow("real column, contains what is not shown")
        << "real" << integer << "310000" << contains << ".0" << false;
    QTest::newRow("real column, a fraction")
        << "real" << QVariant(0.5) << "0.5" << exact << "0.5" << true;
    // 1e20 is shown in exponent form, so that form is what matches; the zeros of the written-out
    // number are not found in the next row.
    QTest::newRow("real column, a large number")
        << "real" << QVariant(1e20) << "1e+20" << exact << "1e+20" << true;
    QTest::newRow("real column, a large number's digits")
        << "real" << QVariant(1e20) << "1e+20" << contains << "0000" << false;
    QTest::newRow("text column keeps its text")
        << "text" << leadingZero << "0571" << exact << "0571" << true;
    QTest::newRow("text column, the number's text")
        << "text" << leadingZero << "0571" << exact << "571" << false;
}

// A file made by another program may store numbers in the code columns. They
// are compared as the grid shows them: that text, and only that.
void TestLookup::numbersMatchAsTheGridShowsThem()
{
    QFETCH(QString, declared);
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(int, match);
    QFETCH(QString, text);
    QFETCH(bool, found);

    // Both code columns get the same type and value, as arg() fills in each %1. The second row
    // holds plain text and must not turn up in a match.
    Fixture::makeCodeDatabase(
        "winsys.dll", {{"数字", "测试", stored, stored}, {"文字", "测试", "abc", "abc"}},
        QStringLiteral("create table abcd (地区名称 text, 省市名 text, 邮政编码 %1, 电话区号 %1)")
            .arg(declared));
    // Lists everything first, to check that the grid's text for column 2, the postal code, is the
    // one the data row assumes.
    QVERIFY(!RunLookup(*m_query, TLookupRequest()));
    QCOMPARE(m_query->displayText(0, 2), shown);
    for (TLookupField field : {lfPostalCode, lfAreaCode}) {
        const Error error = RunLookup(*m_query, lookupRequest(field, TMatchMode(match), text));
        QVERIFY2(!error, qPrintable(error.message()));
        QCOMPARE(names(), found ? QStringList{"数字"} : QStringList{});
    }
}

void TestLookup::missingFileThenRetry()
{
    // Moved away before the first lookup, so opening the file is what fails.
    QFile::rename("winsys.dll", "elsewhere.dll");
    const Error error = RunLookup(*m_query, lookupRequest(lfAreaName, mmExact, "杭州市"));
    QVERIFY(error);
    QCOMPARE(error.reason(), Error::NotFound);
    QVERIFY2(error.message().contains("winsys.dll"), "the message names the file");
    QVERIFY(!m_query->Active());
    QVERIFY2(!QFile::exists("winsys.dll"), "a lookup must never create the file");

    // The failed lookup's statement and value stay in place: opening the
    // query again runs it.
    QFile::rename("elsewhere.dll", "winsys.dll");
    QVERIFY(!m_query->Open());
    QCOMPARE(names(), QStringList{"杭州市"});
}

void TestLookup::notADatabase()
{
    QFile::remove("winsys.dll");
    QFile file("winsys.dll");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Filled with a letter, since an empty file could pass for a new, empty database.
    file.write(QByteArray(4096, 'x'));
    file.close();
    const Error error = RunLookup(*m_query, TLookupRequest());
    QVERIFY(error);
    QCOMPARE(error.reason(), Error::Damaged);
    QVERIFY(!m_query->Active());
    // The failed lookup must leave the foreign file at its size.
    QCOMPARE(QFileInfo("winsys.dll").size(), 4096);
}

void TestLookup::lockedFile()
{
    {
        Fixture::OtherConnection other("winsys.dll");
        // An exclusive transaction keeps other connections from reading as well as writing.
        other.exec("begin exclusive");
        const Error error = RunLookup(*m_query, lookupRequest(lfProvince, mmExact, "浙江"));
        QVERIFY(error);
        QCOMPARE(error.reason(), Error::Busy);
        QVERIFY(!m_query->Active());
        other.exec("rollback");
    }
    // The same query works once the lock is gone; the failure leaves nothing that needs resetting.
    QVERIFY(!RunLookup(*m_query, lookupRequest(lfProvince, mmExact, "浙江")));
    QCOMPARE(m_query->recordCount(), 2);
}

void TestLookup::readOnlyFileStillLooksUp()
{
    // The read-only mode is asked for in the connection string; the file's own permissions stay as
    // they are.
    m_connection->setConnectionString(
        CodeDatabase::fileConnectionString().replace("Share Deny None", "Read"));
    QVERIFY(!RunLookup(*m_query, lookupRequest(lfProvince, mmExact, "浙江")));
    QCOMPARE(names(), (QStringList{"杭州市", "西湖区"}));
}

void TestLookup::missingColumnFailsOnlyItsLookups()
{
    // This table has only the name and the province, so a lookup by postal code names a column
    // that does not exist.
    Fixture::makeCodeDatabase("winsys.dll", {{"杭州市", "浙江"}},
                              "create table abcd (地区名称 text, 省市名 text)");
    const Error error = RunLookup(*m_query, lookupRequest(lfPostalCode, mmExact, "310000"));
    QVERIFY(error);
    QVERIFY2(error.message().contains("邮政编码"), "the message names the missing column");
    // On the same query, right after the failure: a lookup that needs only the existing columns
    // still works.
    QVERIFY(!RunLookup(*m_query, lookupRequest(lfProvince, mmExact, "浙江")));
    QCOMPARE(names(), QStringList{"杭州市"});
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLookup)
#include "tst_lookup.moc"
