// The connection string's rules: which file is opened and how, which
// providers and passwords are refused (a password is never repeated back),
// and how keys and values are read.

#include "connection.h"
#include "fixture.h"
#include "processlibraries.h"
#include "verify.h"

#include <QFile>
#include <QTest>

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectionString_data();
    void connectionString();
    void readModeOpensForReading();
    void serverEngineLoadedOnlyForAServer();
    void serverSettingThatAsksForTls();

private:
    Fixture::TemporaryCurrentDirectory *m_dir = nullptr;
};

void TestConnection::init()
{
    // The directory has to come first: the file below is named without a path and lands in
    // whatever directory is current.
    m_dir = new Fixture::TemporaryCurrentDirectory;
    Fixture::makeCodeDatabase(QStringLiteral("winsys.dll"), {{"杭州市", "浙江", "310000", "0571"}});
}

void TestConnection::cleanup()
{
    delete m_dir;
}

void TestConnection::connectionString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("secret"); // that no message may repeat
    QTest::addColumn<QString>("said");   // a part of the message

    QTest::newRow("the file alone") << "Data Source=winsys.dll" << true << ""
                                    << "";
    QTest::newRow("our provider") << "Provider=SQLite;Data Source=winsys.dll" << true << ""
                                  << "";
    QTest::newRow("keys in any case, blanks around")
        << " data SOURCE = winsys.dll ; PROVIDER=sqlite" << true << ""
        << "";
    QTest::newRow("a quoted value") << "Data Source=\"winsys.dll\"" << true << ""
                                    << "";
    QTest::newRow("parts without a value are passed over")
        << "Persist Security Info;Data Source=winsys.dll;;" << true << ""
        << "";
    QTest::newRow("empty passwords, as the window's string has them")
        << "Data Source=winsys.dll;Jet OLEDB:Database Password=;Password=" << true << ""
        << "";
    QTest::newRow("another provider")
        << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=winsys.dll" << false << ""
        << "找不到";
    QTest::newRow("a password") << "Data Source=winsys.dll;Password=geheim42" << false << "geheim42"
                                << "数据库文件不支持密码";
    QTest::newRow("a database password")
        << "Data Source=winsys.dll;Jet OLEDB:Database Password=\"mimi77\"" << false << "mimi77"
        << "数据库文件不支持密码";
    // Refused before any connecting, with where a server's password goes.
    QTest::newRow("a server's password")
        << "Provider=PostgreSQL;Data Source=\"postgresql:///codes?host=/nowhere\";Password=zaza31"
        << false << "zaza31"
        << "~/.pgpass";
    QTest::newRow("no file named") << "Provider=SQLite" << false << ""
                                   << "";
    QTest::newRow("a file that is not there") << "Data Source=elsewhere.dll" << false << ""
                                              << "";
}

void TestConnection::connectionString()
{
    QFETCH(QString, text);
    QFETCH(bool, opens);
    QFETCH(QString, secret);
    QFETCH(QString, said);

    TADOConnection connection;
    connection.setConnectionString(text);
    const Error error = connection.Open();
    QCOMPARE(!error, opens);
    QCOMPARE(connection.Connected(), opens);
    if (!secret.isEmpty())
        QVERIFY2(!error.message().contains(secret), "the message repeats the password");
    QVERIFY2(error.message().contains(said), qPrintable(error.message()));
    QVERIFY2(!QFile::exists(QStringLiteral("elsewhere.dll")), "a missing file was made");
}

void TestConnection::readModeOpensForReading()
{
    Fixture::DataSet dataSet(QStringLiteral("winsys.dll"));
    dataSet.connection.setConnectionString(QStringLiteral("Data Source=winsys.dll;Mode=Read"));
    QVERIFY_OK(dataSet.open());
    // Mode=Read stops neither edit() nor the typing: the refusal comes from post(). The file is
    // then read by its name, apart from this connection, and still has 杭州市, not 西湖.
    QVERIFY_OK(dataSet.query.edit());
    QVERIFY_OK(dataSet.query.setFieldText(0, QStringLiteral("西湖")));
    QCOMPARE(dataSet.query.post().reason(), Error::ReadOnly);
    QCOMPARE(
        Fixture::select(QStringLiteral("winsys.dll"), QStringLiteral("select 地区名称 from abcd")),
        QList<QVariantList>{{QStringLiteral("杭州市")}});
}

static bool loaded(const char *library)
{
    return ProcessLibraries::loaded(QString::fromLatin1(library));
}

// The server's engine, and libpq with it, come with a plugin that only a
// connection to a server loads: a desk that works on its file never pays for
// them. A server that cannot be reached is told by the plugin's engine.
void TestConnection::serverEngineLoadedOnlyForAServer()
{
    QVERIFY2(!loaded("libpq"), "the test itself links libpq");
    {
        Fixture::DataSet dataSet(QStringLiteral("winsys.dll"));
        QVERIFY_OK(dataSet.open());
        QCOMPARE(dataSet.query.recordCount(), 1);
    }
    QVERIFY(!loaded("libquorvale-postgresql"));
    QVERIFY(!loaded("libpq"));

    TADOConnection connection;
    connection.setConnectionString(QStringLiteral(
        "Provider=PostgreSQL;Data Source=\"postgresql:///codes?host=/nowhere&connect_timeout=2\""));
    const Error error = connection.Open();
    QCOMPARE(error.reason(), Error::Unreachable);
    QVERIFY2(error.message().contains(QStringLiteral("无法连接数据库服务器")),
             qPrintable(error.message()));
    QVERIFY(loaded("libquorvale-postgresql"));
    QVERIFY(loaded("libpq"));
}

// A server's setting may ask for TLS and a server that proves who it is
// (sslmode=verify-full): the engine speaks TLS on every system, and tries to
// reach the server rather than refuse the setting.
void TestConnection::serverSettingThatAsksForTls()
{
    TADOConnection connection;
    connection.setConnectionString(
        QStringLiteral("Provider=PostgreSQL;Data Source=\"postgresql:///codes?host=/nowhere"
                       "&connect_timeout=2&sslmode=verify-full\""));
    const Error error = connection.Open();
    QCOMPARE(error.reason(), Error::Unreachable);
    QVERIFY2(error.message().contains(QStringLiteral("/nowhere"))
                 && !error.message().contains(QStringLiteral("SSL")),
             qPrintable(error.message()));
}

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
