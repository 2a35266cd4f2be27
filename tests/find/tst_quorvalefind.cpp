#include "fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// quorvale-find as a user runs it: texts as arguments or on standard input,
// each format, the table it chooses by itself, and what it says and returns
// for bad usage, a database it cannot open and lines it cannot read.
class TestQuorvaleFind : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void argumentsAsCsv();
    void standardInputWithBomAndCrlfAsTsv();
    void jsonLines();
    void csvQuotesWhatNeedsIt();
    void badLinesAreReportedAndSkipped();
    void badUsage_data();
    void badUsage();
    void databaseThatCannotBeOpened_data();
    void databaseThatCannotBeOpened();
    void tableOfTheMenuStart();

private:
    struct Run
    {
        int exitCode = -1;
        QStringList out;
        QStringList err;
    };
    Run run(const QStringList &arguments, const QByteArray &input = {},
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    QTemporaryDir m_dir;
    QString m_db;
};

static const QString header
    = QStringLiteral("行号,输入,识别为,省市名,所属地区,地区名称,邮政编码,电话区号,区划代码");

void TestQuorvaleFind::init()
{
    QVERIFY(m_dir.isValid());
    m_db = m_dir.filePath(QStringLiteral("codes.db"));
    QFile::remove(m_db);
    Fixture::makeCodeDatabase(m_db,
                              {
                                  {"浙江省", "浙江", "310000", "0571", QVariant(), "330000"},
                                  {"杭州市", "浙江", "310000", "0571", "浙江省", "330100"},
                                  {"西湖区", "浙江", "310012", "0571", "杭州市", "330106"},
                                  {"南京市", "江苏", "210000", "025", "江苏省", "320100"},
                                  {"鼓楼区", "江苏", "210009", "025", "南京市", "320106"},
                                  {"鼓楼区", "福建", "350001", "0591", "福州市", "350102"},
                              });
}

TestQuorvaleFind::Run TestQuorvaleFind::run(const QStringList &arguments, const QByteArray &input,
                                            const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORVALE_FIND_PATH), arguments);
    Run result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    result.err = QString::fromUtf8(process.readAllStandardError()).split(u'\n');
    // Both end with a line break.
    if (result.out.last().isEmpty())
        result.out.removeLast();
    if (result.err.last().isEmpty())
        result.err.removeLast();
    return result;
}

void TestQuorvaleFind::argumentsAsCsv()
{
    const Run result = run({"--db", m_db, "杭州市西湖区", "hello", "0571-88886666"});
    QCOMPARE(result.exitCode, 0);
    const QStringList expected = {
        header,
        "1,杭州市西湖区,地址,浙江,杭州市,西湖区,310012,0571,330106",
        "2,hello,未识别,,,,,,",
        "3,0571-88886666,固定电话,浙江,,浙江省,310000,0571,330000",
        "3,0571-88886666,固定电话,浙江,浙江省,杭州市,310000,0571,330100",
        "3,0571-88886666,固定电话,浙江,杭州市,西湖区,310012,0571,330106",
    };
    QCOMPARE(result.out, expected);
    QCOMPARE(result.err, QStringList{"共 3 行，识别 2 行，未识别 1 行"});
}

void TestQuorvaleFind::standardInputWithBomAndCrlfAsTsv()
{
    const Run result
        = run({"--format", "tsv", "--db", m_db}, "\xEF\xBB\xBF南京鼓楼区\r\n\r\n210009\r\n");
    QCOMPARE(result.exitCode, 0);
    const QStringList expected = {
        "行号\t输入\t识别为\t省市名\t所属地区\t地区名称\t邮政编码\t电话区号\t区划代码",
        "1\t南京鼓楼区\t地址\t江苏\t南京市\t鼓楼区\t210009\t025\t320106",
        "2\t\t未识别\t\t\t\t\t\t",
        "3\t210009\t邮政编码\t江苏\t南京市\t鼓楼区\t210009\t025\t320106",
    };
    QCOMPARE(result.out, expected);
    QCOMPARE(result.err.last(), QStringLiteral("共 3 行，识别 2 行，未识别 1 行"));
}

void TestQuorvaleFind::jsonLines()
{
    const Run result = run({"--format=jsonl", "--db=" + m_db}, "鼓楼区\n西湖\n");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.size(), 2); // one object per input line, no header
    QJsonParseError error;
    const QJsonObject first = QJsonDocument::fromJson(result.out[0].toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(first.value("行号").toInt(), 1);
    QCOMPARE(first.value("输入").toString(), QStringLiteral("鼓楼区"));
    QCOMPARE(first.value("识别为").toString(), QStringLiteral("地址"));
    const QJsonArray rows = first.value("行").toArray();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].toObject().value("区划代码").toString(), QStringLiteral("320106"));
    QCOMPARE(rows[1].toObject().value("省市名").toString(), QStringLiteral("福建"));

    const QJsonObject second = QJsonDocument::fromJson(result.out[1].toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(second.value("识别为").toString(), QStringLiteral("未识别"));
    QVERIFY(second.value("行").toArray().isEmpty());
    QVERIFY(!second.value("说明").toString().isEmpty());
}

void TestQuorvaleFind::csvQuotesWhatNeedsIt()
{
    const Run result = run({"--db", m_db, "杭州, \"总部\""});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.value(1),
             QStringLiteral("1,\"杭州, \"\"总部\"\"\",地址,浙江,浙江省,杭州市,310000,0571,330100"));
}

void TestQuorvaleFind::badLinesAreReportedAndSkipped()
{
    QByteArray input = "杭州\n";
    input += "bad \xff\xfe bytes\n";
    input += QByteArray(1024 * 1024, 'a') + "\n";
    input += "南京";
    const Run result = run({"--db", m_db}, input);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.size(), 3);
    QVERIFY(result.out[1].startsWith("1,杭州,地址,"));
    QVERIFY(result.out[2].startsWith("4,南京,地址,"));
    QCOMPARE(result.err.size(), 3);
    QVERIFY2(result.err[0].contains("第 2 行不是有效的 UTF-8"), qPrintable(result.err[0]));
    QVERIFY2(result.err[1].contains("第 3 行太长"), qPrintable(result.err[1]));
    QCOMPARE(result.err[2], QStringLiteral("共 4 行，识别 2 行，未识别 2 行"));
}

void TestQuorvaleFind::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    QTest::newRow("unknown format") << QStringList{"--format", "xml", "杭州"} << "不认识的格式 xml";
    QTest::newRow("unknown option") << QStringList{"--fast", "杭州"} << "不认识的选项 --fast";
    QTest::newRow("option without value") << QStringList{"--db"} << "选项 --db 缺少值";
    QTest::newRow("both tables") << QStringList{"--db", "a.db", "--connection", "postgresql:///x"}
                                 << "只能给一个";
}

void TestQuorvaleFind::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.value(0).contains(said), qPrintable(result.err.join(u'\n')));
    QVERIFY(result.err.join(u'\n').contains("usage: quorvale-find"));
}

void TestQuorvaleFind::databaseThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("why");

    QTest::newRow("missing") << "nowhere.db" << QByteArray() << "不存在";
    QTest::newRow("no database") << "notes.txt" << QByteArray(8192, 'x') << "不是";
}

void TestQuorvaleFind::databaseThatCannotBeOpened()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const QString path = m_dir.filePath(file);
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const Run result = run({"--db", path, "杭州"});
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err.size(), 1);
    QVERIFY2(result.err[0].contains(path) && result.err[0].contains(why),
             qPrintable(result.err[0]));
}

// Without --db or --connection: the settings' server first, then the user's
// copy in the data folder; it says which on standard error.
void TestQuorvaleFind::tableOfTheMenuStart()
{
#ifdef Q_OS_WIN
    QSKIP("the user's data folder comes from Windows (%LOCALAPPDATA%), not from XDG_DATA_HOME");
#endif
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));

    const QString copy = home.filePath("data/quorvale/winsys.dll");
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    QVERIFY(QFile::copy(m_db, copy));
    Run result = run({"西湖区"}, {}, environment);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.value(0).contains("你的数据库 " + copy), qPrintable(result.err.value(0)));
    QCOMPARE(result.out.value(1),
             QStringLiteral("1,西湖区,地址,浙江,杭州市,西湖区,310012,0571,330106"));

    // A server in the settings wins over the copy, even one that cannot be reached.
    const QString uri = "postgresql:///quorvale?host=" + home.filePath("nowhere");
    QVERIFY(QDir().mkpath(home.filePath("config/quorvale")));
    QFile settings(home.filePath("config/quorvale/quorvale.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[database]\nconnection=" + uri.toUtf8() + "\n");
    settings.close();
    result = run({"西湖区"}, {}, environment);
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.value(0).contains("设置中的服务器上的代码表 " + uri),
             qPrintable(result.err.join(u'\n')));
    QVERIFY2(result.err.value(1).contains("无法读取"), qPrintable(result.err.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestQuorvaleFind)
#include "tst_quorvalefind.moc"
