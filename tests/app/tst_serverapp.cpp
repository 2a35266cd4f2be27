// The real program on a table of a PostgreSQL server (a throw-away one the
// test starts), named in the user's quorvale.conf: under a virtual X server a
// user types into a cell and moves off the row, and the row is read back
// from the server.

#include "fixture.h"
#include "pgserver.h"
#include "serverload.h"
#include "verify.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestServerApp : public QObject
{
    Q_OBJECT

private slots:
    void typedCellIsSavedOnTheServer();
    void passwordInTheSettingIsRefused();

private:
    QString run(const QString &configHome, const QString &actions);
};

// Runs the program in an empty folder (so that no winsys.dll is there to
// open) with the settings in configHome, through the real-program tests'
// session helper: once the main window is there (and focused as $w), the
// actions. What it printed: the exit code and "main" when the window came.
QString TestServerApp::run(const QString &configHome, const QString &actions)
{
    QTemporaryDir folder;
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    session.setProcessEnvironment(environment);
    session.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral("source \"$0\"; run_program \"$1\" \"$2\" \"$main_window $3\""),
                   QStringLiteral(XSESSION_SCRIPT), QStringLiteral(PROGRAM_PATH), folder.path(),
                   actions});
    session.waitForFinished(120000);
    return QString::fromUtf8(session.readAllStandardOutput()).trimmed();
}

namespace {

QString writeSettings(const QTemporaryDir &dir, const QString &uri)
{
    const QString home = dir.filePath(QStringLiteral("config"));
    QDir().mkpath(home + QStringLiteral("/quorvale"));
    QFile settings(home + QStringLiteral("/quorvale/quorvale.conf"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[database]\nconnection=" + uri.toUtf8() + "\n");
    return home;
}

} // namespace

void TestServerApp::typedCellIsSavedOnTheServer()
{
    PgServer server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    const QString uri = server.createDatabase(QStringLiteral("office"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("codes.db"));
    Fixture::makeCodeDatabase(
        file, {{"北京市", "北京", "100000", "010"}, {"杭州市", "浙江", "310000", "0571"}});
    ServerLoad::Loaded loaded;
    QVERIFY_OK(ServerLoad::load(uri, file, false, &loaded));
    const QString home = writeSettings(dir, uri);

    // The first row's first cell is current at the start: two steps right is
    // its postal code.
    const QString result
        = run(home,
              QStringLiteral("xdotool key Right Right; xdotool type 21; xdotool key Down;"
                             " sleep 0.5; xdotool key Escape"));
    QCOMPARE(result, QStringLiteral("0 main"));
    QCOMPARE(server.query(QStringLiteral("office"),
                          QStringLiteral("select 地区名称, 邮政编码 from abcd order by 编号")),
             (QList<QVariantList>{{"北京市", "21"}, {"杭州市", "310000"}}));
}

// At start a URI with a password is refused before the window shows: two
// boxes (the connection's and the listing's), which Enter closes; then the
// window opens with an empty grid, and Esc ends the program. (That no message
// names the password, the engine's tests check.)
void TestServerApp::passwordInTheSettingIsRefused()
{
    QTemporaryDir dir;
    const QString home
        = writeSettings(dir, QStringLiteral("postgresql://desk:geheim42@localhost/office"));
    QTemporaryDir folder;
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    session.setProcessEnvironment(environment);
    const QString answerBoxes = QStringLiteral(
        "last=; for _ in $(seq 40); do"
        " w=$(xdotool search --onlyvisible --name '^Quorvale1.0$' 2>/dev/null | head -n1); [ -n "
        "\"$w\" ] && break;"
        " b=$(xdotool search --onlyvisible --name '^quorvale$' 2>/dev/null | head -n1);"
        " if [ -n \"$b\" ] && [ \"$b\" != \"$last\" ]; then seen=\"${seen}box\"; last=$b;"
        " xdotool windowfocus --sync $b; xdotool key Return; fi; sleep 0.25; done;"
        " [ -n \"$w\" ] && seen=\"${seen}main\"; xdotool windowfocus --sync $w; sleep 0.3;"
        " xdotool key Escape");
    session.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral("source \"$0\"; run_program \"$1\" \"$2\" \"$3\""),
                   QStringLiteral(XSESSION_SCRIPT), QStringLiteral(PROGRAM_PATH), folder.path(),
                   answerBoxes});
    session.waitForFinished(120000);
    QCOMPARE(QString::fromUtf8(session.readAllStandardOutput()).trimmed(),
             QStringLiteral("0 boxboxmain"));
}

QTEST_GUILESS_MAIN(TestServerApp)
#include "tst_serverapp.moc"
