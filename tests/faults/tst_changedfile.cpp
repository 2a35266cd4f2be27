// The database file changed behind the program's back while the program (a
// faultworker process) has it open: a backup copied over it in place, a file
// put at its path while the program's saves still wait in the log, a second
// name for it made by a hard link, a symbolic link pointed at another file,
// and a folder the program may not write in. A save made through what the
// program remembers of the old file is refused and keeps the typed values;
// nothing of the old file reaches the new one; the next lookup reads the file
// that is at the path now.

#include "error.h"
#include "fixture.h"
#include "worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using Row = QVariantList;
using Reply = Worker::Reply;

namespace {

const QString codeTable = QStringLiteral(
    "create table abcd(地区名称 text, 省市名 text, 邮政编码 text, 电话区号 text);"
    "insert into abcd values('杭州市','浙江','310000','0571'),('北京市','北京','100000','010');");
const QString everything = QStringLiteral("select rowid, * from abcd order by rowid");

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows as the worker shows them: each row's values joined by '|'.
QStringList shownRows(const QString &path)
{
    QStringList rows;
    for (const Row &row : Fixture::select(path, QStringLiteral("select * from abcd"))) {
        QStringList values;
        for (const QVariant &value : row)
            values << value.toString();
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// Another database, unlike the first one page for page, so that pages of the
// one read as the other's show.
void makeOtherFile(const QString &path, const QString &journal)
{
    QFile::remove(path);
    Fixture::exec(path,
                  QStringLiteral("create table abcd(地区名称 text, 省市名 text, 邮政编码 text, "
                                 "电话区号 text);"));
    for (int i = 0; i < 60; ++i) {
        Fixture::exec(path,
                      QStringLiteral("insert into abcd values('新文件%1', '%2', '%3', 'n%1')")
                          .arg(i)
                          .arg(QString(40, QChar(0x7701)))
                          .arg(500000 + i));
    }
    Fixture::exec(path, QStringLiteral("pragma journal_mode = ") + journal);
}

// Writes the bytes into the file the path names, keeping the file itself, as
// cp does when it restores a backup.
void overwriteInPlace(const QString &path, const QByteArray &bytes)
{
    struct stat before = {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    struct stat after = {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
}

// The header fields that tell the engine whether the file changed (the change
// counter and the number it is valid for), made those of the file now at the
// path: the engine cannot see the difference by itself.
QByteArray withChangeCounterOf(QByteArray bytes, const QString &path)
{
    const QByteArray current = contents(path);
    bytes.replace(24, 4, current.mid(24, 4));
    bytes.replace(92, 4, current.mid(92, 4));
    return bytes;
}

bool rename(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void expectFileChanged(const Reply &reply, const QString &typedRow)
{
    QVERIFY2(reply.outcome() == QLatin1String("refused"), qPrintable(reply.text()));
    QVERIFY2(reply.reason() == Error::FileChanged, qPrintable(reply.text()));
    QCOMPARE(reply.state(), QStringLiteral("edit"));
    QCOMPARE(reply.shown(), typedRow);
}

} // namespace

class TestChangedFile : public QObject
{
    Q_OBJECT

private slots:
    void overwrittenInPlace_data();
    void overwrittenInPlace();
    void replacedWhileTheLogWaits_data();
    void replacedWhileTheLogWaits();
    void hardLinks_data();
    void hardLinks();
    void symbolicLinkPointedElsewhere_data();
    void symbolicLinkPointedElsewhere();
    void folderThatCannotBeWritten();
};

void TestChangedFile::overwrittenInPlace_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("backup"); // the file's backup; else another database

    QTest::newRow("log, backup restored") << "wal" << true;
    QTest::newRow("log, another database copied in") << "wal" << false;
    // The engine itself notices a header unlike the one it read; one alike it
    // cannot.
    QTest::newRow("rollback journal, backup with the same change counter") << "delete" << true;
    QTest::newRow("rollback journal, another database with the same change counter")
        << "delete" << false;
}

void TestChangedFile::overwrittenInPlace()
{
    QFETCH(QString, journal);
    QFETCH(bool, backup);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    Fixture::exec(path, QStringLiteral("pragma journal_mode = %1;").arg(journal) + codeTable);
    if (backup) {
        QVERIFY(QFile::copy(path, copy));
    } else {
        makeOtherFile(copy, journal);
    }
    Fixture::exec(path, QStringLiteral("update abcd set 省市名 = '北京市' where rowid = 2"));

    Worker worker(path, 300);
    QCOMPARE(worker.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    QByteArray bytes = contents(copy);
    if (journal == QLatin1String("delete"))
        bytes = withChangeCounterOf(bytes, path);
    overwriteInPlace(path, bytes);
    // What the restored file holds, read from a copy of its bytes.
    const QString expected = dir.filePath(QStringLiteral("expected.db"));
    {
        QFile file(expected);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QStringList restoredRows = shownRows(expected);

    const Reply refused
        = worker.ask({QStringLiteral("edit"), QStringLiteral("010"), QStringLiteral("2=999999")});
    if (journal == QLatin1String("delete") && !backup) {
        // The page count in the header differs: the engine reads the file
        // afresh and finds the row gone.
        QVERIFY2(refused.outcome() == QLatin1String("refused"), qPrintable(refused.text()));
        QVERIFY2(refused.reason() == Error::FileChanged || refused.reason() == Error::RowChanged,
                 qPrintable(refused.text()));
    } else {
        expectFileChanged(refused, QStringLiteral("北京市|北京市|999999|010"));
    }
    QCOMPARE(worker.ask({QStringLiteral("cancel")}).state(), QStringLiteral("browse"));

    // The next lookup reads the file now at the path.
    const QStringList reread = worker.ask({QStringLiteral("open")}).all;
    QCOMPARE(reread.value(0), QStringLiteral("rows"));
    QCOMPARE(reread.mid(1), restoredRows);
    QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
    QCOMPARE(shownRows(path), restoredRows);

    // Saves go into it from then on.
    const QString id = restoredRows.first().section(QLatin1Char('|'), 3, 3);
    const Reply saved = worker.ask({QStringLiteral("edit"), id, QStringLiteral("0=恢复之后")});
    QVERIFY2(saved.outcome() == QLatin1String("saved"), qPrintable(saved.text()));
    QStringList afterSave = restoredRows;
    afterSave[0] = QStringLiteral("恢复之后|") + afterSave[0].section(QLatin1Char('|'), 1);
    QCOMPARE(shownRows(path), afterSave);
    QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
}

void TestChangedFile::replacedWhileTheLogWaits_data()
{
    QTest::addColumn<QString>("fate");
    QTest::newRow("replaced by rename") << "replaced";
    QTest::newRow("deleted and put back") << "put back";
    QTest::newRow("moved away, another put in its place") << "moved away";
}

// Another copy of the program reads while the program saves, so the save's
// pages cannot leave the log at once; then the file is replaced.
void TestChangedFile::replacedWhileTheLogWaits()
{
    QFETCH(QString, fate);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    const QString other = dir.filePath(QStringLiteral("other.db"));
    const QString kept = dir.filePath(QStringLiteral("kept.dll"));
    Fixture::exec(path, QStringLiteral("pragma journal_mode = wal;") + codeTable);
    makeOtherFile(other, QStringLiteral("wal"));
    const QStringList otherRows = shownRows(other);

    Worker writer(path, 300);
    Worker reader(path, 300);
    QCOMPARE(writer.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    QCOMPARE(
        reader.ask({QStringLiteral("exec"), QStringLiteral("BEGIN; SELECT count(*) FROM abcd")})
            .outcome(),
        QStringLiteral("ok"));
    const Reply saved = writer.ask(
        {QStringLiteral("edit"), QStringLiteral("0571"), QStringLiteral("0=保存在日志里")});
    QVERIFY2(saved.outcome() == QLatin1String("saved"), qPrintable(saved.text()));
    QVERIFY2(QFileInfo(path + QLatin1String("-wal")).size() > 0,
             "the save's pages left the log although another program was reading");

    if (fate == QLatin1String("replaced")) {
        QVERIFY(rename(other, path));
    } else if (fate == QLatin1String("put back")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(other, path));
    } else {
        QVERIFY(rename(path, kept));
        QVERIFY(QFile::copy(other, path));
    }
    QCOMPARE(reader.ask({QStringLiteral("exec"), QStringLiteral("COMMIT")}).outcome(),
             QStringLiteral("ok"));

    // Both copies of the program read the new file as it is.
    for (Worker *worker : {&writer, &reader}) {
        const QStringList rows = worker->ask({QStringLiteral("open")}).all;
        QVERIFY2(rows.value(0) == QLatin1String("rows"), qPrintable(rows.join(QLatin1Char(' '))));
        QCOMPARE(rows.mid(1), otherRows);
    }
    QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
    QCOMPARE(shownRows(path), otherRows);
    if (fate == QLatin1String("moved away")) {
        QCOMPARE(Fixture::integrity(kept), QStringLiteral("ok"));
        QCOMPARE(shownRows(kept).value(0), QStringLiteral("保存在日志里|浙江|310000|0571"));
    }

    const Reply savedNew
        = writer.ask({QStringLiteral("edit"), QStringLiteral("n0"), QStringLiteral("0=新的保存")});
    QVERIFY2(savedNew.outcome() == QLatin1String("saved"), qPrintable(savedNew.text()));
    QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
    QCOMPARE(shownRows(path).value(0), QStringLiteral("新的保存|") + otherRows[0].section('|', 1));
}

void TestChangedFile::hardLinks_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("write-ahead log") << "wal";
    QTest::newRow("rollback journal") << "delete";
}

// Two copies of the program save through two names of one file. With a
// write-ahead log each name has a log of its own that the other never sees,
// so such a file is only read; with a rollback journal both save safely.
void TestChangedFile::hardLinks()
{
    QFETCH(QString, journal);
    const bool wal = journal == QLatin1String("wal");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    const QString second = dir.filePath(QStringLiteral("second.dll"));
    Fixture::exec(path, QStringLiteral("pragma journal_mode = %1;").arg(journal) + codeTable);
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData())
            == 0);
    const QStringList before = shownRows(path);

    Worker first(path, 2000);
    Worker other(second, 2000);
    QCOMPARE(first.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    QCOMPARE(other.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));

    // Each saves its own row over and over; what each last saved must be in
    // the file at the end.
    QString lastSaved[2];
    for (int round = 0; round < 40; ++round) {
        for (int user = 0; user < 2; ++user) {
            Worker &worker = user == 0 ? first : other;
            const QString value = QStringLiteral("%1-%2").arg(user).arg(round);
            const Reply reply = worker.ask(
                {QStringLiteral("edit"), user == 0 ? QStringLiteral("0571") : QStringLiteral("010"),
                 QStringLiteral("0=") + value});
            if (wal) {
                QVERIFY2(reply.outcome() == QLatin1String("refused"), qPrintable(reply.text()));
                QVERIFY2(reply.reason() == Error::ReadOnly, qPrintable(reply.text()));
                QVERIFY2(reply.message().contains(QStringLiteral("硬链接")),
                         qPrintable(reply.text()));
                QCOMPARE(worker.ask({QStringLiteral("cancel")}).state(), QStringLiteral("browse"));
            } else {
                QVERIFY2(reply.outcome() == QLatin1String("saved"), qPrintable(reply.text()));
                lastSaved[user] = value;
            }
        }
    }
    QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
    const QStringList after = shownRows(path);
    if (wal) {
        QCOMPARE(after, before);
    } else {
        QCOMPARE(after.value(0).section('|', 0, 0), lastSaved[0]);
        QCOMPARE(after.value(1).section('|', 0, 0), lastSaved[1]);
    }
}

void TestChangedFile::symbolicLinkPointedElsewhere_data()
{
    hardLinks_data();
}

void TestChangedFile::symbolicLinkPointedElsewhere()
{
    QFETCH(QString, journal);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    const QString first = dir.filePath(QStringLiteral("first.db"));
    const QString second = dir.filePath(QStringLiteral("second.db"));
    Fixture::exec(first, QStringLiteral("pragma journal_mode = %1;").arg(journal) + codeTable);
    makeOtherFile(second, journal);
    const QStringList firstRows = shownRows(first);
    const QStringList secondRows = shownRows(second);
    QVERIFY(QFile::link(QStringLiteral("first.db"), path));

    Worker worker(path, 300);
    QCOMPARE(worker.ask({QStringLiteral("open")}).all.mid(1), firstRows);

    // Pointed elsewhere the way ln -sf does it: a new link renamed over the old.
    const QString newLink = dir.filePath(QStringLiteral("new-link"));
    QVERIFY(QFile::link(QStringLiteral("second.db"), newLink));
    QVERIFY(rename(newLink, path));

    const Reply refused
        = worker.ask({QStringLiteral("edit"), QStringLiteral("010"), QStringLiteral("2=999999")});
    expectFileChanged(refused, QStringLiteral("北京市|北京|999999|010"));
    QCOMPARE(shownRows(first), firstRows);
    QCOMPARE(shownRows(second), secondRows);
    QCOMPARE(worker.ask({QStringLiteral("cancel")}).state(), QStringLiteral("browse"));

    // The next lookup reads the link's target now, and saves go there.
    QCOMPARE(worker.ask({QStringLiteral("open")}).all.mid(1), secondRows);
    const Reply saved
        = worker.ask({QStringLiteral("edit"), QStringLiteral("n1"), QStringLiteral("0=链接之后")});
    QVERIFY2(saved.outcome() == QLatin1String("saved"), qPrintable(saved.text()));
    QCOMPARE(shownRows(second).value(1),
             QStringLiteral("链接之后|") + secondRows[1].section('|', 1));
    QCOMPARE(shownRows(first), firstRows);
    QCOMPARE(Fixture::integrity(first), QStringLiteral("ok"));
    QCOMPARE(Fixture::integrity(second), QStringLiteral("ok"));
}

// A rollback-mode file that may be written, in a folder that may not: the save
// is refused for what it is, the folder.
void TestChangedFile::folderThatCannotBeWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    Fixture::exec(path, codeTable);
    QVERIFY(QFile::setPermissions(path,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                      | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    QVERIFY(QFile::setPermissions(dir.path(),
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // The superuser writes in any folder: the program runs as nobody then.
    QStringList runAs;
    if (::geteuid() == 0) {
        runAs = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                 QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    }
    const QStringList before = shownRows(path);
    {
        Worker worker(path, 300, runAs);
        const QStringList rows = worker.ask({QStringLiteral("open")}).all;
        QVERIFY2(rows.value(0) == QLatin1String("rows"), qPrintable(rows.join(QLatin1Char(' '))));
        const Reply refused = worker.ask(
            {QStringLiteral("edit"), QStringLiteral("010"), QStringLiteral("2=999999")});
        QVERIFY2(refused.outcome() == QLatin1String("refused"), qPrintable(refused.text()));
        QVERIFY2(refused.reason() == Error::ReadOnly, qPrintable(refused.text()));
        QVERIFY2(refused.message().contains(QStringLiteral("文件夹")), qPrintable(refused.text()));
        QCOMPARE(refused.state(), QStringLiteral("edit"));
    }
    QVERIFY(
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(shownRows(path), before);
}

QTEST_GUILESS_MAIN(TestChangedFile)
#include "tst_changedfile.moc"
