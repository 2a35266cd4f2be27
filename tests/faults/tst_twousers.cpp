// Two users of one file, each a faultworker process with its own connection,
// editing, inserting and deleting the same rows. A save may be refused, never
// lost: no committed change is overwritten by a user who had not seen it, and
// a refused edit stays in the user's row with the user's values.

#include "fixture.h"
#include "worker.h"

#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

using Row = QStringList; // the six values; the last is the row's id
using Table = QMap<QString, Row>;

// Columns 0 to 4 may be changed; column 5 holds the id by which Table files a row, so the random
// edits must never reach it.
constexpr int editableColumns = 5;

// Gives a row the form in which a worker reports one, so the two can be compared as plain text. It
// relies on no value containing the bar itself.
QString joined(const Row &row)
{
    return row.join(QLatin1Char('|'));
}

// Reads the table straight from the file, past both workers, so it shows what was really
// committed. Taking the id from the last column depends on the column order of the table, and two
// rows with the same id would merge into one entry.
Table readTable(const QString &path)
{
    Table table;
    for (const QVariantList &values : Fixture::select(path, QStringLiteral("select * from abcd"))) {
        Row row;
        for (const QVariant &value : values)
            row << value.toString();
        table.insert(row.last(), row);
    }
    return table;
}

using Reply = Worker::Reply;

// Turns the reply to "open" into a table. The first field is the outcome, "rows", and is skipped;
// each later field is one row. Splitting keeps empty parts, so a row with NULL columns still has
// all six places.
Table parseRows(const QStringList &reply)
{
    Table table;
    for (const QString &text : reply.mid(1)) {
        const Row row = text.split(QLatin1Char('|'));
        table.insert(row.last(), row);
    }
    return table;
}

} // namespace

// Three ways of checking the same promise: oneStepAtATime predicts each outcome from a model of
// the file and of what each user read, bothAtOnce cannot predict and reconstructs the order of the
// saves afterwards, and saveBlockedByAReader plays one fixed conflict over a lock.
class TestTwoUsers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneStepAtATime_data();
    void oneStepAtATime();
    void bothAtOnce_data();
    void bothAtOnce();
    void saveBlockedByAReader_data();
    void saveBlockedByAReader();

private:
    void makeFile(const QString &journal);
    QStringList randomChanges(QRandomGenerator &random, const QString &token, Row *row,
                              int columns = editableColumns) const;
    void stepOneUser(int user, QRandomGenerator &random, int round);

    QTemporaryDir *m_dir = nullptr;
    QString m_path;
    // oneStepAtATime: what the file holds, and what each user last read of it
    // (with the user's own saves since).
    Table m_file;
    Table m_seen[2];
    // Ids stay here after their rows are deleted, so that steps also try rows that are gone.
    QStringList m_ids;
    // Owned; deleted in cleanup(). They stay null in saveBlockedByAReader, which has workers of
    // its own.
    Worker *m_users[2] = {nullptr, nullptr};
    // Never set back, so a token or new id made from it does not come up twice, even across the
    // data rows of a test.
    int m_tokens = 0;
    int m_refusals = 0;
};

// Qt Test calls this before each data row of each test, so every run starts in a fresh directory.
void TestTwoUsers::init()
{
    m_dir = new QTemporaryDir;
    m_path = m_dir->filePath(QStringLiteral("winsys.dll"));
}

// Also runs after a failed check has left the test early, which is why the tests do not delete
// their workers themselves. The workers go before the directory that holds their file, and the
// pointers are cleared because a later test may leave them unset.
void TestTwoUsers::cleanup()
{
    delete m_users[0];
    delete m_users[1];
    m_users[0] = m_users[1] = nullptr;
    delete m_dir;
}

// Builds eight rows; the one for i = 3 is 地区3, 省, 10003, 010, p, r3. The journal mode is set
// before any worker opens the file. m_file is read back rather than copied from the list, so it
// went through the same conversion to text as the later reads it is compared with.
void TestTwoUsers::makeFile(const QString &journal)
{
    QList<QVariantList> rows;
    m_ids.clear();
    for (int i = 0; i < 8; ++i) {
        m_ids << QStringLiteral("r%1").arg(i);
        rows << QVariantList{
            QStringLiteral("地区%1").arg(i), QStringLiteral("省"), QStringLiteral("1000%1").arg(i),
            QStringLiteral("010"),           QStringLiteral("p"),  m_ids.last()};
    }
    Fixture::makeCodeDatabase(m_path, rows);
    Fixture::exec(m_path, QStringLiteral("pragma journal_mode = ") + journal);
    m_file = readTable(m_path);
}

// Changes one to three columns of the row; values come from a small pool so
// that a user sometimes writes what another already wrote, or the token.
QStringList TestTwoUsers::randomChanges(QRandomGenerator &random, const QString &token, Row *row,
                                        int columns) const
{
    QStringList assignments;
    // The same column can be drawn more than once, so three draws may change a single column; the
    // row then keeps the value drawn last.
    const int count = 1 + random.bounded(3);
    for (int i = 0; i < count; ++i) {
        const int column = random.bounded(columns);
        // With a token, half of the values are the token and the rest are p or q. With an empty
        // token the first test already decides, and all values are p or q.
        const QString value = token.isEmpty() || random.bounded(2)
            ? QStringLiteral("pq").mid(random.bounded(2), 1)
            : token;
        (*row)[column] = value;
        assignments << QStringLiteral("%1=%2").arg(column).arg(value);
    }
    return assignments;
}

void TestTwoUsers::oneStepAtATime_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << "delete";
    QTest::newRow("write-ahead log") << "wal";
}

// Each step is finished before the next starts, so the outcome of every save
// is known beforehand: it is refused exactly when the row in the file is no
// longer what the user read.
void TestTwoUsers::oneStepAtATime()
{
    QFETCH(QString, journal);
    makeFile(journal);
    m_users[0] = new Worker(m_path, 2000);
    m_users[1] = new Worker(m_path, 2000);
    // Both users read the table before the first step, so the model of what each has seen starts
    // out equal to the file.
    for (int user = 0; user < 2; ++user) {
        const QStringList reply = m_users[user]->ask({QStringLiteral("open")}).all;
        QCOMPARE(reply.value(0), QStringLiteral("rows"));
        m_seen[user] = parseRows(reply);
    }
    // A fixed seed for each journal mode makes a failing round come back with the same steps.
    QRandomGenerator random(journal == QLatin1String("wal") ? 7 : 11);
    const int rounds = 600;
    m_refusals = 0;
    for (int round = 0; round < rounds; ++round) {
        stepOneUser(random.bounded(2), random, round);
        // A failed check in stepOneUser returns from that function alone. Without this test the
        // loop would go on with a model that no longer matches the file.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(Fixture::integrity(m_path), QStringLiteral("ok"));
    QCOMPARE(readTable(m_path), m_file);
    qInfo("%d rounds, %d saves refused as stale", rounds, m_refusals);
    // A run without any stale save would have passed without trying the case the test is about.
    QVERIFY(m_refusals > 0);
}

// Takes one random step for one user and checks the reply against the model. Of 100 draws, 0 to 14
// read the table again, 15 to 29 insert, 30 to 84 edit and 85 to 99 delete. m_file and the user's
// own m_seen change only after the reply agreed with the prediction; the other user's m_seen is
// left alone, and that is how rows become stale.
void TestTwoUsers::stepOneUser(int user, QRandomGenerator &random, int round)
{
    Worker &worker = *m_users[user];
    Table &seen = m_seen[user];
    const int kind = random.bounded(100);
    const QString id = m_ids[random.bounded(int(m_ids.size()))];
    const QString context
        = QStringLiteral("round %1, user %2, row %3: ").arg(round).arg(user).arg(id);

    if (kind < 15) {
        const QStringList reply = worker.ask({QStringLiteral("open")}).all;
        QVERIFY2(reply.value(0) == QLatin1String("rows"), qPrintable(context + reply.join(' ')));
        // Counted before parsing, because the table would merge two rows with the same id and hide
        // the surplus one.
        QCOMPARE(reply.size() - 1, m_file.size());
        seen = parseRows(reply);
        QCOMPARE(seen, m_file);
        return;
    }
    if (kind < 30) {
        const QString newId = QStringLiteral("n%1").arg(++m_tokens);
        Row row(6);
        row[5] = newId;
        QStringList command{QStringLiteral("insert"), QStringLiteral("5=") + newId};
        command += randomChanges(random, newId, &row);
        const Reply reply = worker.ask(command);
        // Columns the user left alone stay NULL, which reads back as empty.
        QVERIFY2(reply.outcome() == QLatin1String("saved"), qPrintable(context + reply.text()));
        QCOMPARE(reply.shown(), joined(row));
        m_file.insert(newId, row);
        // The other user does not have this row until the next "open", although m_ids offers it to
        // both from now on.
        seen.insert(newId, row);
        m_ids << newId;
        return;
    }

    const bool deleting = kind >= 85;
    QStringList command{deleting ? QStringLiteral("delete") : QStringLiteral("edit"), id};
    // The fallback of six empty values gives randomChanges places to write to when the user does
    // not have the row; an empty row would be indexed out of range.
    Row after = seen.value(id, Row(6));
    if (!deleting)
        command += randomChanges(random, QStringLiteral("t%1").arg(++m_tokens), &after);
    const Reply reply = worker.ask(command);
    // The user does not have the row: it was gone at the last read or deleted by this user since,
    // or the other user inserted it after that read.
    if (!seen.contains(id)) {
        QVERIFY2(reply.outcome() == QLatin1String("missing"), qPrintable(context + reply.text()));
        return;
    }
    // The edit must start from the version this user read, even if the file has moved on.
    QVERIFY2(reply.before() == joined(seen[id]), qPrintable(context + reply.text()));
    // Compares values, not who wrote them: if the other user wrote p over p, or changed a value
    // and changed it back, the save must still go through. For a deleted row value() gives an
    // empty row, which differs from any six values, so that counts as stale too.
    const bool stale = m_file.value(id) != seen[id];
    if (!stale) {
        QVERIFY2(reply.outcome() == (deleting ? QLatin1String("deleted") : QLatin1String("saved")),
                 qPrintable(context + reply.text()));
        QCOMPARE(reply.state(), QStringLiteral("browse"));
        if (deleting) {
            m_file.remove(id);
            seen.remove(id);
        } else {
            QCOMPARE(reply.shown(), joined(after));
            m_file[id] = after;
            seen[id] = after;
        }
        return;
    }
    // The user's m_seen stays as it was, so further saves of this row are refused as well until
    // the user reads the table again or the file returns to that version.
    ++m_refusals;
    QVERIFY2(reply.outcome() == QLatin1String("refused"), qPrintable(context + reply.text()));
    QVERIFY2(reply.message() != QLatin1String("-"), qPrintable(context + reply.text()));
    if (deleting) {
        // The row the user wanted gone is still there, as read.
        QCOMPARE(reply.state(), QStringLiteral("browse"));
        QCOMPARE(reply.shown(), joined(seen[id]));
        return;
    }
    QCOMPARE(reply.state(), QStringLiteral("edit"));
    QCOMPARE(reply.shown(), joined(after));
    // The user gives up the edit and sees the row as read.
    const Reply cancelled = worker.ask({QStringLiteral("cancel")});
    // Giving up must restore the version the user read, not the newer one in the file.
    QCOMPARE(cancelled.state(), QStringLiteral("browse"));
    QCOMPARE(cancelled.shown(), joined(seen[id]));
}

void TestTwoUsers::bothAtOnce_data()
{
    oneStepAtATime_data();
}

// Both users run a batch of steps at the same time, so their saves contend for
// the file's locks. The order of their saves is not known; instead every save
// writes a token of its own, and the saves of each row must form one chain
// from the row's first version to what the file holds at the end: two saves
// from the same version would mean one overwrote the other unseen.
void TestTwoUsers::bothAtOnce()
{
    QFETCH(QString, journal);
    makeFile(journal);
    // The starting versions of the chains. m_file itself is not kept up to date in this test.
    const Table initial = m_file;
    m_users[0] = new Worker(m_path, 5000);
    m_users[1] = new Worker(m_path, 5000);
    for (Worker *user : m_users)
        QCOMPARE(user->ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));

    // One committed change, from the version the worker started with to the one it left. For a
    // deletion, after is empty.
    struct Save
    {
        QString id;
        Row before;
        Row after;
        bool deleted;
    };
    QList<Save> saves;
    // The first version of each row that was really inserted; its chain starts there.
    QMap<QString, Row> inserted;
    // The seed fixes which commands are sent, but not how the two processes interleave.
    QRandomGenerator random(journal == QLatin1String("wal") ? 3 : 5);
    const int batches = 8;
    const int steps = 40;
    int refusals = 0;
    // Both users pick from every row either has made, and from the rows gone.
    QStringList ids = m_ids;

    for (int batch = 0; batch < batches; ++batch) {
        // What is needed to judge a reply later. An empty string in changes means the column was
        // not touched.
        struct Sent
        {
            QString verb;
            QString id;
            Row changes;
        };
        QList<Sent> sent[2];
        for (int user = 0; user < 2; ++user) {
            Worker &worker = *m_users[user];
            for (int step = 0; step < steps; ++step) {
                const int kind = random.bounded(100);
                const QString id = ids[random.bounded(int(ids.size()))];
                Row changes(6);
                const QString token = QStringLiteral("%1t%2").arg(user).arg(++m_tokens);
                if (kind < 15) {
                    worker.send({QStringLiteral("open")});
                    sent[user] << Sent{QStringLiteral("open"), QString(), changes};
                } else if (kind < 25) {
                    const QString newId = QStringLiteral("%1n%2").arg(user).arg(m_tokens);
                    worker.send({QStringLiteral("insert"), QStringLiteral("0=") + token,
                                 QStringLiteral("5=") + newId});
                    // Sent without knowing the outcome: after a refusal it takes the worker out of
                    // the unfinished row, so the next command does not start in the middle of it.
                    // It costs a second reply, which the reading loop must take as well.
                    worker.send({QStringLiteral("cancel")});
                    sent[user] << Sent{QStringLiteral("insert"), newId, changes};
                    ids << newId;
                } else if (kind < 93) {
                    // Every saved version carries a token of its own in column 4.
                    QStringList command{QStringLiteral("edit"), id, QStringLiteral("4=") + token};
                    changes[4] = token;
                    // The limit of 4 keeps the random changes off column 4, where they could
                    // overwrite the token. The empty token leaves p and q for the other columns,
                    // so column 4 alone makes each saved version unique.
                    command += randomChanges(random, QString(), &changes, 4);
                    worker.send(command);
                    worker.send({QStringLiteral("cancel")});
                    sent[user] << Sent{QStringLiteral("edit"), id, changes};
                } else {
                    worker.send({QStringLiteral("delete"), id});
                    sent[user] << Sent{QStringLiteral("delete"), id, changes};
                }
            }
        }
        // Both batches go out before any reply is awaited. Waiting for the first user before
        // flushing the second would run them one after the other, with nothing to contend for.
        m_users[0]->flush();
        m_users[1]->flush();
        for (int user = 0; user < 2; ++user) {
            for (const Sent &command : sent[user]) {
                // Replies are matched to commands by order alone: one for "open" and "delete", two
                // for "insert" and "edit".
                const QStringList fields = m_users[user]->receive();
                const Reply reply(fields);
                const QString context = QStringLiteral("batch %1, user %2, %3 %4: %5")
                                            .arg(batch)
                                            .arg(user)
                                            .arg(command.verb, command.id, reply.text());
                QVERIFY2(!fields.isEmpty(), qPrintable(context));
                if (command.verb == QLatin1String("open")) {
                    QVERIFY2(fields[0] == QLatin1String("rows"), qPrintable(context));
                    continue;
                }
                // Read before any of the exits below; skipping it for a missing or refused row
                // would shift all later replies by one.
                const Reply cancelled(command.verb == QLatin1String("delete")
                                          ? QStringList()
                                          : m_users[user]->receive());
                if (reply.outcome() == QLatin1String("missing"))
                    continue;
                if (reply.outcome() == QLatin1String("refused")) {
                    ++refusals;
                    QVERIFY2(reply.message() != QLatin1String("-"), qPrintable(context));
                    if (command.verb == QLatin1String("delete")) {
                        QVERIFY2(reply.state() == QLatin1String("browse")
                                     && reply.shown() == reply.before(),
                                 qPrintable(context));
                        continue;
                    }
                    QVERIFY2(reply.state()
                                 == (command.verb == QLatin1String("edit")
                                         ? QLatin1String("edit")
                                         : QLatin1String("insert")),
                             qPrintable(context));
                }
                if (command.verb == QLatin1String("insert")) {
                    if (reply.outcome() == QLatin1String("saved"))
                        inserted.insert(command.id, reply.shown().split(QLatin1Char('|')));
                    continue;
                }
                // The starting version comes from the worker's reply, since the test cannot know
                // what the user had read by then.
                const Row before = reply.before().split(QLatin1Char('|'));
                if (command.verb == QLatin1String("delete")) {
                    QVERIFY2(reply.outcome() == QLatin1String("deleted"), qPrintable(context));
                    saves << Save{command.id, before, Row(), true};
                    continue;
                }
                // The expected row is the starting version with the typed columns laid over it:
                // 地区1|省|10001|010|p|r1 with 1=q and 4=0t9 gives 地区1|q|10001|010|0t9|r1.
                Row after = before;
                for (int c = 0; c < editableColumns; ++c) {
                    if (!command.changes[c].isEmpty())
                        after[c] = command.changes[c];
                }
                // Saved or refused, the user sees the values typed.
                QVERIFY2(reply.shown() == joined(after), qPrintable(context));
                if (reply.outcome() == QLatin1String("saved"))
                    saves << Save{command.id, before, after, false};
                else
                    QVERIFY2(cancelled.shown() == reply.before(),
                             qPrintable(context + " / " + cancelled.text()));
            }
        }
    }

    QCOMPARE(Fixture::integrity(m_path), QStringLiteral("ok"));
    const Table stored = readTable(m_path);
    Table first = initial;
    for (auto it = inserted.cbegin(); it != inserted.cend(); ++it)
        first.insert(it.key(), it.value());
    // The saves are listed by batch and user, not by time, so the true order is rebuilt for each
    // row: from its first version, find the save that began there, move on to what it wrote, and
    // repeat. With saves A to B and B to C the walk ends at C; a second save from A fails it.
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        QList<Save> left;
        for (const Save &save : saves) {
            if (save.id == it.key())
                left << save;
        }
        Row current = it.value();
        bool deleted = false;
        while (!deleted) {
            QList<int> next;
            for (int i = 0; i < left.size(); ++i) {
                if (left[i].before == current)
                    next << i;
            }
            if (next.isEmpty())
                break;
            QVERIFY2(next.size() == 1,
                     qPrintable(QStringLiteral("row %1: two saves from the version %2")
                                    .arg(it.key(), joined(current))));
            // Both values are taken before removeAt(), after which the index would point at
            // another save.
            deleted = left[next[0]].deleted;
            current = left[next[0]].after;
            left.removeAt(next[0]);
        }
        // A save left over was never reached by the walk: it began from a version that was not
        // current, or came after the row's deletion.
        QVERIFY2(left.isEmpty(),
                 qPrintable(QStringLiteral("row %1: a save from the version %2, which the file "
                                           "never held at that point")
                                .arg(it.key(), joined(left.value(0).before))));
        QCOMPARE(stored.contains(it.key()), !deleted);
        if (!deleted)
            QCOMPARE(stored.value(it.key()), current);
    }
    // Finds rows in the file that belong to no chain: 8 first rows, 30 inserted and 5 deleted must
    // leave 33.
    QCOMPARE(stored.size(),
             int(first.size())
                 - int(std::count_if(saves.cbegin(), saves.cend(),
                                     [](const Save &save) { return save.deleted; })));
    qInfo("%d steps of two users at once: %lld saves and deletions, %lld insertions, %d refused",
          batches * steps * 2, qlonglong(saves.size()), qlonglong(inserted.size()), refusals);
}

void TestTwoUsers::saveBlockedByAReader_data()
{
    QTest::addColumn<bool>("retry");
    QTest::newRow("the same save again") << true;
    QTest::newRow("cancel, then another edit") << false;
}

// In a rollback journal a save cannot commit while another user is reading;
// once the reader is done, the user's row must be as before the failed save:
// a retry is written, and cancelling shows what the file holds.
void TestTwoUsers::saveBlockedByAReader()
{
    QFETCH(bool, retry);
    // The write-ahead log would let the writer commit beside a reader, so this test needs the
    // rollback journal.
    makeFile(QStringLiteral("delete"));
    Worker writer(m_path, 200);
    Worker reader(m_path, 200);
    QCOMPARE(writer.ask({QStringLiteral("open")}).outcome(), QStringLiteral("rows"));
    // In SQLite a plain BEGIN takes no lock yet; the SELECT takes the shared lock, and the open
    // transaction keeps it until the COMMIT below.
    QCOMPARE(
        reader.ask({QStringLiteral("exec"), QStringLiteral("BEGIN; SELECT count(*) FROM abcd")})
            .outcome(),
        QStringLiteral("ok"));

    const Row read = m_file[QStringLiteral("r1")];
    Row typed = read;
    typed[0] = QStringLiteral("我的修改");
    const Reply refused
        = writer.ask({QStringLiteral("edit"), QStringLiteral("r1"), QStringLiteral("0=我的修改")});
    QCOMPARE(refused.outcome(), QStringLiteral("refused"));
    // Nobody changed the row, so the refusal must name the lock and not a stale row.
    QVERIFY2(refused.reason() == Error::Busy, qPrintable(refused.text()));
    QCOMPARE(refused.state(), QStringLiteral("edit"));
    QCOMPARE(refused.shown(), joined(typed));
    QCOMPARE(reader.ask({QStringLiteral("exec"), QStringLiteral("COMMIT")}).outcome(),
             QStringLiteral("ok"));
    // The refused save must have left nothing in the file, in this row or another.
    QCOMPARE(readTable(m_path), m_file);

    if (retry) {
        // Posts the row as it still stands in the worker, without sending the value again.
        const Reply saved = writer.ask({QStringLiteral("post")});
        QVERIFY2(saved.outcome() == QLatin1String("saved"), qPrintable(saved.text()));
        QCOMPARE(readTable(m_path)[QStringLiteral("r1")], typed);
        return;
    }
    const Reply cancelled = writer.ask({QStringLiteral("cancel")});
    QCOMPARE(cancelled.shown(), joined(read));
    // The second edit is expected on top of the row as read, so a remnant of the cancelled value
    // in column 0 would show up in the final comparison.
    typed = read;
    typed[1] = QStringLiteral("另一省");
    const Reply saved
        = writer.ask({QStringLiteral("edit"), QStringLiteral("r1"), QStringLiteral("1=另一省")});
    QVERIFY2(saved.outcome() == QLatin1String("saved"), qPrintable(saved.text()));
    QCOMPARE(readTable(m_path)[QStringLiteral("r1")], typed);
}

QTEST_GUILESS_MAIN(TestTwoUsers)
#include "tst_twousers.moc"
