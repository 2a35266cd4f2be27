// Files that would make the program hang, or die for want of memory, before
// its window appears: a journal, log or shared-memory file beside the database
// that is a pipe or a folder, a view that never yields a row, a view of a
// thousand million rows. The first is refused at once with a message; the
// others can be stopped by the user through the dataset's watcher (in the
// program, a box with Cancel), and a result that would not fit into memory
// ends with a message. Either way the program goes on with an empty grid.
//
// The test ends every case itself: a child process that does not answer in
// time is killed, and a case run in this process that is still running at its
// deadline aborts the test.

#include "Unit1.h"
#include "cancelbox.h"
#include "connection.h"
#include "dbgrid.h"
#include "fixture.h"
#include "gui.h"
#include "query.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QString endlessView = QStringLiteral(
    "create view abcd as with recursive c(x) as (select 1 union all select x + 1 from c)"
    " select x as 地区名称, x as 省市名, x as 邮政编码, x as 电话区号 from c where x < 0");
const QString hugeView = QStringLiteral("create view abcd as with recursive c(x) as"
                                        " (select 1 union all select x + 1 from c limit 1000000000)"
                                        " select printf('地区%d', x) as 地区名称, printf('%0100d', "
                                        "x) as 省市名, x % 1000000 as 邮政编码,"
                                        " '0571' as 电话区号 from c");

// Aborts the test process if the scope is still running after the given time:
// a hang is the failure, and it must not run on until the suite's time-out.
class Deadline
{
public:
    Deadline(int seconds, const char *what)
        : m_thread([this, seconds, what] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_over; })) {
                std::fprintf(stderr, "FAIL: %s still running after %d s\n", what, seconds);
                std::abort();
            }
        })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

// Stops the work the n-th time it is asked, and counts what it hears.
class StopAfter : public SlowWorkWatcher
{
public:
    explicit StopAfter(int asks)
        : m_asks(asks)
    {
    }
    bool stillWanted(qint64) override { return ++asked < m_asks; }
    void finished() override { ++finishedCount; }
    int asked = 0;
    int finishedCount = 0;

private:
    int m_asks;
};

// A faultworker serving one file, every answer awaited for a limited time.
class Worker
{
public:
    explicit Worker(const QString &path, std::function<void()> childSetup = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (childSetup)
            m_process.setChildProcessModifier(childSetup);
        m_process.start(QStringLiteral(FAULTWORKER_PATH),
                        {QStringLiteral("serve"), path, QStringLiteral("100")});
        m_process.waitForStarted();
    }
    ~Worker()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The answer's fields, or nothing when none came in time (the worker is
    // then killed).
    QStringList ask(const QString &command, int seconds = 10)
    {
        m_process.write((command + QLatin1Char('\n')).toUtf8());
        QDeadlineTimer deadline(std::chrono::seconds{seconds});
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired()
                || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
                m_process.kill();
                m_process.waitForFinished();
                return {};
            }
        }
        return QString::fromUtf8(m_process.readLine()).chopped(1).split(QLatin1Char('\t'));
    }
    bool quit()
    {
        m_process.write("quit\n");
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

void makeCompanion(const QString &path, const QString &kind)
{
    if (kind == QLatin1String("pipe"))
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        QVERIFY(QDir().mkdir(path));
}

} // namespace

class TestHangingFiles : public QObject
{
    Q_OBJECT

private slots:
    void companionThatIsNoFile_data();
    void companionThatIsNoFile();
    void longListingIsStopped_data();
    void longListingIsStopped();
    void listingTooLargeForMemory();
    void listingTooLargeForALimitedProcess();
    void startUpListingIsStoppedFromItsBox_data();
    void startUpListingIsStoppedFromItsBox();
};

void TestHangingFiles::companionThatIsNoFile_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("kind");   // pipe or folder
    QTest::addColumn<bool>("afterOpen"); // made once the program has the file open
    QTest::addColumn<bool>("linked");    // the path is a link to the file in another folder

    QTest::newRow("journal pipe") << "delete"
                                  << "-journal"
                                  << "pipe" << false << false;
    QTest::newRow("journal pipe, made while open") << "delete"
                                                   << "-journal"
                                                   << "pipe" << true << false;
    QTest::newRow("journal folder") << "delete"
                                    << "-journal"
                                    << "folder" << false << false;
    QTest::newRow("log pipe beside a rollback-mode file") << "delete"
                                                          << "-wal"
                                                          << "pipe" << false << false;
    QTest::newRow("log pipe") << "wal"
                              << "-wal"
                              << "pipe" << false << false;
    QTest::newRow("shared-memory pipe") << "wal"
                                        << "-shm"
                                        << "pipe" << false << false;
    // The engine puts the companions beside the link's target.
    QTest::newRow("journal pipe beside a link's target") << "delete"
                                                         << "-journal"
                                                         << "pipe" << false << true;
    QTest::newRow("journal pipe beside a link's target, made while open") << "delete"
                                                                          << "-journal"
                                                                          << "pipe" << true << true;
    QTest::newRow("log pipe beside a link's target") << "wal"
                                                     << "-wal"
                                                     << "pipe" << false << true;
}

void TestHangingFiles::companionThatIsNoFile()
{
    QFETCH(QString, journal);
    QFETCH(QString, suffix);
    QFETCH(QString, kind);
    QFETCH(bool, afterOpen);
    QFETCH(bool, linked);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    QString file = path;
    if (linked) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("data")));
        file = dir.filePath(QStringLiteral("data/real.db"));
        QVERIFY(QFile::link(QStringLiteral("data/real.db"), path));
    }
    Fixture::makeCodeDatabase(file, {{"杭州市", "浙江", "310000", "0571", "", "1"}});
    Fixture::exec(file, QStringLiteral("pragma journal_mode = ") + journal);
    const QString companion = file + suffix;

    Worker worker(path);
    if (afterOpen) {
        QCOMPARE(worker.ask(QStringLiteral("open")).value(0), QStringLiteral("rows"));
        makeCompanion(companion, kind);
        // A save is refused as promptly as a lookup.
        const QStringList saved = worker.ask(QStringLiteral("edit\t1\t0=西湖"));
        QVERIFY2(!saved.isEmpty(), "the save did not come back");
        QCOMPARE(saved.value(0), QStringLiteral("refused"));
        QVERIFY2(saved.value(4).contains(QFileInfo(companion).fileName()),
                 qPrintable(saved.value(4)));
        QCOMPARE(saved.value(3), QStringLiteral("edit"));
        QCOMPARE(worker.ask(QStringLiteral("cancel")).value(0), QStringLiteral("cancelled"));
    } else {
        makeCompanion(companion, kind);
    }

    const QStringList opened = worker.ask(QStringLiteral("open"));
    QVERIFY2(!opened.isEmpty(), "the lookup did not come back");
    QCOMPARE(opened.value(0), QStringLiteral("error"));
    QVERIFY2(opened.value(1).contains(QFileInfo(companion).fileName()),
             qPrintable(opened.value(1)));

    // Once the companion is gone, the program goes on.
    if (kind == QLatin1String("pipe"))
        QVERIFY(QFile::remove(companion));
    else
        QVERIFY(QDir().rmdir(companion));
    const QStringList again = worker.ask(QStringLiteral("open"));
    QCOMPARE(again.value(0), QStringLiteral("rows"));
    QVERIFY(worker.quit());
    QCOMPARE(Fixture::select(file, QStringLiteral("select 地区名称 from abcd")),
             QList<QVariantList>({{QStringLiteral("杭州市")}}));
}

void TestHangingFiles::longListingIsStopped_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("view that never yields a row") << endlessView;
    QTest::newRow("view of a thousand million rows") << hugeView;
}

void TestHangingFiles::longListingIsStopped()
{
    QFETCH(QString, view);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    Fixture::makeCodeDatabase(path, {}, "create table t (x); insert into t values (1);" + view);

    Fixture::DataSet dataSet(path);
    TADOConnection &connection = dataSet.connection;
    StopAfter watcher(20);
    connection.setSlowWorkWatcher(&watcher);
    TADOQuery &query = dataSet.query;
    query.setSQL({QStringLiteral("select * from abcd")});
    {
        Deadline deadline(60, "a listing the watcher stopped");
        const Error error = query.Open();
        QVERIFY(error);
        QCOMPARE(error.reason(), Error::Cancelled);
    }
    QCOMPARE(watcher.asked, 20);
    QCOMPARE(watcher.finishedCount, 1);
    QVERIFY(!query.Active());
    QCOMPARE(query.recordCount(), 0);

    // The next lookup on the same connection runs as ever.
    query.setSQL({QStringLiteral("select x from t")});
    const Error next = query.Open();
    QVERIFY2(!next, qPrintable(next.message()));
    QCOMPARE(query.recordCount(), 1);
}

void TestHangingFiles::listingTooLargeForMemory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    Fixture::makeCodeDatabase(path, {}, "create table t (x); insert into t values (1);" + hugeView);

    Fixture::DataSet dataSet(path);
    TADOQuery &query = dataSet.query;
    query.setSQL({QStringLiteral("select * from abcd")});
    query.setMemoryLimit(std::size_t(16) << 20);
    {
        Deadline deadline(60, "a listing too large for its memory");
        const Error error = query.Open();
        QVERIFY(error);
        QCOMPARE(error.reason(), Error::TooLarge);
    }
    QVERIFY(!query.Active());
    QCOMPARE(query.recordCount(), 0);
    QVERIFY(query.bytesHeld() < 1024);

    query.setSQL({QStringLiteral("select x from t")});
    QVERIFY(!query.Open());
    QCOMPARE(query.recordCount(), 1);
}

// The limit the dataset works out for itself, in a process whose address
// space is limited as a small machine's memory would be: the listing ends with
// the message, and the process lives on.
void TestHangingFiles::listingTooLargeForALimitedProcess()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves more address space than the limit allows");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    Fixture::makeCodeDatabase(path, {}, hugeView);
    Worker worker(path, [] {
        const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
        setrlimit(RLIMIT_AS, &limit);
    });
    const QStringList opened = worker.ask(QStringLiteral("open"), 240);
    QVERIFY2(!opened.isEmpty(), "the worker died or never answered");
    QCOMPARE(opened.value(0), QStringLiteral("error"));
    QVERIFY2(opened.value(1).contains(QStringLiteral("太大")), qPrintable(opened.value(1)));
    QVERIFY(worker.quit());
}

void TestHangingFiles::startUpListingIsStoppedFromItsBox_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("escape"); // Esc, or a click on Cancel
    QTest::newRow("view that never yields a row, Esc") << endlessView << true;
    QTest::newRow("view of a thousand million rows, Cancel") << hugeView << false;
}

void TestHangingFiles::startUpListingIsStoppedFromItsBox()
{
    QFETCH(QString, view);
    QFETCH(bool, escape);
    Fixture::TemporaryCurrentDirectory folder;
    Fixture::makeCodeDatabase(QStringLiteral("winsys.dll"), {}, view);
    CancelBox::setDelayMs(0);

    // The user, once the box is up: nothing else of the program takes input.
    QStringList seen;
    QTimer user;
    user.setInterval(20);
    connect(&user, &QTimer::timeout, this, [&] {
        auto box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen << box->labelText();
        user.stop();
        if (escape) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
            QCOMPARE(buttons.size(), 1);
            seen << buttons.first()->text();
            buttons.first()->click();
        }
    });
    user.start();

    BoxAnswers answers;
    std::unique_ptr<TForm1> form;
    {
        Deadline deadline(60, "the listing at start-up");
        form = std::make_unique<TForm1>();
    }
    CancelBox::setDelayMs(2000);
    QVERIFY2(!seen.isEmpty(), "no box came up");
    QVERIFY2(seen.first().contains(QStringLiteral("取消")), qPrintable(seen.first()));
    if (!escape)
        QCOMPARE(seen.value(1), QStringLiteral("取消"));
    QCOMPARE(answers.boxes.size(), 1);
    const QString shown = answers.boxes.first().text;
    QVERIFY2(shown.contains(QStringLiteral("取消")), qPrintable(shown));
    QVERIFY(!QApplication::activeModalWidget());

    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(!form->ADOQuery1->Active());
    QCOMPARE(form->DBGrid1->model()->rowCount(), 1);
    QCOMPARE(form->DBGrid1->model()->columnCount(), 1);
}

QTEST_MAIN(TestHangingFiles)
#include "tst_hangingfiles.moc"
