// Where the program finds the code table: the office's server named in a
// settings file, read as the text written, or the local file. A setting that
// cannot be read or used never opens the local file.

#include "codedatabase.h"
#include "connection.h"
#include "fixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The user's folder is the same for the whole run and is emptied before each data row; the
// machine's folder and the current directory are new for each row. Expected values are built with
// CodeDatabase's own functions, so the tests depend on which source is chosen, not on how a
// connection string looks.
class TestCodeDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingIsReadAsWritten_data();
    void settingIsReadAsWritten();
    void unusableSettingIsNamed_data();
    void unusableSettingIsNamed();
    void filesAreReadInTheOrderOfQSettings_data();
    void filesAreReadInTheOrderOfQSettings();

private:
    QString userFile() const
    {
        return m_home.filePath(QStringLiteral("user/quorvale/quorvale.conf"));
    }
    void write(const QString &path, const QByteArray &text);

    QTemporaryDir m_home;
    QTemporaryDir *m_config = nullptr;
    Fixture::TemporaryCurrentDirectory *m_current = nullptr;
};

// QSettings keeps the user's folder from its first use: the same one throughout.
void TestCodeDatabase::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("user"))));
}

void TestCodeDatabase::init()
{
    // Takes away the settings file of the row before. It also succeeds when the folder does not
    // exist, as before the first row.
    QVERIFY(QDir(m_home.filePath(QStringLiteral("user"))).removeRecursively());
    m_config = new QTemporaryDir;
    // This folder is not created here; write() makes it for the rows that need a machine-wide
    // file.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_config->filePath(QStringLiteral("machine"))));
    // A local file to open, so that a fall-back to it would show.
    m_current = new Fixture::TemporaryCurrentDirectory;
    Fixture::makeCodeDatabase(QStringLiteral("winsys.dll"), {{"杭州市", "浙江", "310000", "0571"}});
}

// Runs after each data row, failed ones included, so init() can set both pointers anew.
void TestCodeDatabase::cleanup()
{
    delete m_current;
    delete m_config;
}

void TestCodeDatabase::write(const QString &path, const QByteArray &text)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // The file is closed, and its text written out, when this function returns, before the
    // settings are read.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

void TestCodeDatabase::settingIsReadAsWritten_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("uri"); // empty: the local file

    // QSettings takes an unquoted comma as the separator of a list, so its value would not be this
    // one string. The setting has to come back whole.
    const QByteArray hosts = "postgresql://a.example,b.example:5433/quorvale?sslmode=require";
    QTest::newRow("several hosts") << "[database]\nconnection=" + hosts + "\n" << QString(hosts);
    // The percent escapes belong to the URI and must not be decoded: %3D stays %3D.
    QTest::newRow("options with commas")
        << QByteArray("[database]\nconnection=postgresql:///quorvale?options=-c%20a%3D1,b%3D2\n")
        << QStringLiteral("postgresql:///quorvale?options=-c%20a%3D1,b%3D2");
    // A semicolon after the start of a line begins no comment. The spaces around the equals sign
    // and at the end are dropped, those within the value kept.
    QTest::newRow("a semicolon in the value")
        << QByteArray("[database]\nconnection = host=db.example dbname=quorvale;x \n")
        << QStringLiteral("host=db.example dbname=quorvale;x");
    QTest::newRow("in double quotes, as QSettings writes a comma") << "[database]\nconnection=\""
            + hosts + "\"\n" << QString(hosts);
    // The connection under [General] comes first but does not count, as the group must be
    // [database]. The carriage return is not part of the value either.
    QTest::newRow("among comments and other groups")
        << QByteArray("; the office\n[General]\nconnection=nothing\n[database]\n"
                      "# the server\nconnection=postgresql:///q?host=/run/pg\r\nother=1\n")
        << QStringLiteral("postgresql:///q?host=/run/pg");
    QTest::newRow("with non-ASCII text")
        << QByteArray("[database]\nconnection=postgresql:///办公室\n")
        << QStringLiteral("postgresql:///办公室");
    QTest::newRow("empty: the local file") << QByteArray("[database]\nconnection=\n") << QString();
    // Neither a longer key in the right group nor the right key in another group counts.
    QTest::newRow("no such setting: the local file")
        << QByteArray("[database]\nconnections=postgresql:///x\n[other]\nconnection=x\n")
        << QString();
}

void TestCodeDatabase::settingIsReadAsWritten()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, uri);
    write(userFile(), settings);
    QCOMPARE(CodeDatabase::connectionString(),
             uri.isEmpty() ? CodeDatabase::fileConnectionString()
                           : CodeDatabase::serverConnectionString(uri));
}

void TestCodeDatabase::unusableSettingIsNamed_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("cause");

    QTest::newRow("quotes not closed")
        << QByteArray("[database]\nconnection=\"postgresql:///q,x\n") << QStringLiteral("双引号");
    // The first of these two bytes can only continue a UTF-8 sequence, not begin one.
    QTest::newRow("not UTF-8") << QByteArray("[database]\nconnection=postgresql:///\xb0\xec\n")
                               << QStringLiteral("UTF-8");
    QTest::newRow("not a URI libpq reads")
        << QByteArray("[database]\nconnection=postgresql://a,b/q?nosuchoption=1\n")
        << QStringLiteral("不是有效的 PostgreSQL URI");
    // The message must point to .pgpass, where libpq looks for passwords, and must not repeat the
    // one in the URI.
    QTest::newRow("a password in it")
        << QByteArray("[database]\nconnection=postgresql://desk:geheim42@a,b/q\n")
        << QStringLiteral(".pgpass");
    // Empty settings tell the test to put a folder in the file's place. Such a path cannot be read
    // as a file even by root, whom file permissions would not stop.
    QTest::newRow("the file cannot be read") << QByteArray() << QStringLiteral("不能读取");
}

// The window shows the message of the connection's Open: it names the file
// and the setting, says why, and the local file is not opened in its place.
void TestCodeDatabase::unusableSettingIsNamed()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, cause);
    if (settings.isEmpty()) {
        QVERIFY(QDir().mkpath(userFile())); // a folder where the file should be
    } else {
        write(userFile(), settings);
    }
    TADOConnection connection;
    // connectionString() reports nothing itself here: the bad setting travels in the string it
    // returns and comes out as the error of Open().
    connection.setConnectionString(CodeDatabase::connectionString());
    const Error error = connection.Open();
    QVERIFY2(error, "the connection opened");
    // Each row must name the file, the setting, its own cause, and that winsys.dll was not opened
    // instead. init() has put a usable winsys.dll in the current directory, so a silent fall-back
    // would connect and fail the test.
    for (const QString &said : {userFile(), QStringLiteral("[database] 的 connection"), cause,
                                QStringLiteral("没有改用本地的 winsys.dll")})
        QVERIFY2(error.message().contains(said), qPrintable(error.message()));
    QVERIFY2(!error.message().contains(QStringLiteral("geheim42")), "the password is repeated");
    QVERIFY(!connection.Connected());
}

void TestCodeDatabase::filesAreReadInTheOrderOfQSettings_data()
{
    // Files by their place: u (the user's), m (XDG_CONFIG_DIRS), each as the
    // application's (quorvale/quorvale.conf) or the organisation's (quorvale.conf).
    QTest::addColumn<QStringList>("holding");
    // The place, out of those in "holding", whose value must win.
    QTest::addColumn<QString>("decides");
    QTest::newRow("the user's before the machine's")
        << QStringList{"u/quorvale/quorvale.conf", "m/quorvale/quorvale.conf"}
        << "u/quorvale/quorvale.conf";
    QTest::newRow("the machine's alone")
        << QStringList{"m/quorvale/quorvale.conf"} << "m/quorvale/quorvale.conf";
    // The user's folder goes before the more specific name: a general file there beats an
    // application's file of the machine.
    QTest::newRow("the user's organisation's before the machine's application's")
        << QStringList{"u/quorvale.conf", "m/quorvale/quorvale.conf"} << "u/quorvale.conf";
    // The losing file is listed, and so written, first: neither the order in the list nor the
    // order of writing decides.
    QTest::newRow("the machine's application's before its organisation's")
        << QStringList{"m/quorvale.conf", "m/quorvale/quorvale.conf"} << "m/quorvale/quorvale.conf";
}

// Plain values, which QSettings reads right, show that the same file decides.
void TestCodeDatabase::filesAreReadInTheOrderOfQSettings()
{
    QFETCH(QStringList, holding);
    QFETCH(QString, decides);
    // The letter is replaced by its folder: u/quorvale.conf becomes user/quorvale.conf in m_home,
    // and m/quorvale.conf becomes machine/quorvale.conf in m_config.
    const auto pathOf = [this](const QString &place) {
        return place.startsWith(QLatin1Char('u'))
            ? m_home.filePath(QStringLiteral("user") + place.mid(1))
            : m_config->filePath(QStringLiteral("machine") + place.mid(1));
    };
    // Each file names a database of its own: u_quorvale, u, m_quorvale, m.
    const auto uriOf = [](QString place) {
        return QStringLiteral("postgresql:///")
            + place.remove(QStringLiteral(".conf")).replace(QLatin1Char('/'), QLatin1Char('_'));
    };
    for (const QString &place : holding)
        write(pathOf(place), "[database]\nconnection=" + uriOf(place).toUtf8() + "\n");

    QCOMPARE(CodeDatabase::connectionString(),
             CodeDatabase::serverConnectionString(uriOf(decides)));
    // With an organisation and an application name, QSettings falls back from the user's
    // application file to the user's organisation file, then to the machine's two in the same
    // order.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("quorvale"), QStringLiteral("quorvale"));
    QCOMPARE(settings.value(QStringLiteral("database/connection")).toString(), uriOf(decides));
    // fileName() is the user's application file whether or not it exists, so it must head the list
    // in every row, even where the machine's file decides.
    QCOMPARE(CodeDatabase::settingsFiles().value(0), settings.fileName());
}

QTEST_GUILESS_MAIN(TestCodeDatabase)
#include "tst_codedatabase.moc"
