// The merge of a newer default into a user's copy, on small files made here:
// each rule of the three-way merge, row by row, run twice; and the files it
// refuses to merge, which it must leave exactly as they were.

#include "fixture.h"
#include "merge.h"
#include "mergefiles.h"
#include "verify.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using Rows = QList<QVariantList>;

namespace {

// The tests spell this number out in the backup's file name, winsys.dll.20250430.bak, so a change
// here must be made there too. It has to stay below newEdition, or no merge would be due.
constexpr int oldEdition = 20250430;
constexpr int newEdition = 20260101;

// Keeps a null pointer apart from "": the first gives a null value, the second an empty text. The
// rows below need both, for a missing division code and for an emptied one.
QVariant text(const char *value)
{
    return value ? QVariant(QString::fromUtf8(value)) : QVariant();
}

// The arguments follow the column order of the table, because tableOf() reads with SELECT * and
// rows are compared value by value.
QVariantList row(const char *name, const char *region, const char *postal, const char *area,
                 const char *parent, const char *code)
{
    return {text(name), text(region), text(postal), text(area), text(parent), text(code)};
}

// Takes its own copy of the row, so the shared constants keep their six values; the note becomes
// the seventh.
QVariantList withNote(QVariantList values, const char *note)
{
    values << text(note);
    return values;
}

// Rows with a division code, and a country, which has none and is known by its names.
const QVariantList hangzhou = row("杭州市", "浙江", "310000", "0571", "浙江省", "330100");
// The three forms of this row differ only in the postal code: 310000 in the base, 310001 in the
// new data, 310099 as the user's edit. The division code stays 330100, so they have one key.
const QVariantList hangzhouNew = row("杭州市", "浙江", "310001", "0571", "浙江省", "330100");
const QVariantList hangzhouYours = row("杭州市", "浙江", "310099", "0571", "浙江省", "330100");
const QVariantList xihu = row("西湖区", "浙江", "310013", "0571", "杭州市", "330106");
const QVariantList binjiang = row("滨江区", "浙江", "310051", "0571", "杭州市", "330108");
const QVariantList binjiangYours = row("滨江区", "浙江", "310052", "0571", "杭州市", "330108");
const QVariantList usa = row("美国", "美洲", nullptr, "001", nullptr, nullptr);
// Only the area code differs from usa, so the names still match the two; usaRenamed changes the
// name itself and therefore counts as another row.
const QVariantList usaNew = row("美国", "美洲", nullptr, "0001", nullptr, nullptr);
const QVariantList usaRenamed = row("美利坚", "美洲", nullptr, "001", nullptr, nullptr);
// Two rows of one key: the same place twice, with different postal codes.
const QVariantList twinA = row("某镇", "浙江", "311000", "0571", "杭州市", nullptr);
const QVariantList twinB = row("某镇", "浙江", "311100", "0571", "杭州市", nullptr);
// Has the same names as both twins, so the key alone cannot tell which of them it replaces.
const QVariantList twinBNew = row("某镇", "浙江", "311199", "0571", "杭州市", nullptr);

// A file that is missing or cannot be opened reads as empty, so two missing files compare equal;
// the tests therefore compare the folder's file names as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The old file is removed first, so the new one does not inherit its permissions; a merge leaves
// the base read-only. A failed removal is not reported here but shows when the file cannot be
// opened or written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The rowid order makes a row's place part of the comparison: an updated row must stay where it
// was, and an added one must come last.
Rows tableOf(const QString &path)
{
    return Fixture::select(path, QStringLiteral("SELECT * FROM abcd ORDER BY rowid"));
}

// If the query gives no row, the two value(0) calls fall back to empty values and the edition
// reads as 0.
int editionOf(const QString &path)
{
    return Fixture::select(path, QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt();
}

void makeDatabase(const QString &path, const Rows &rows, int edition,
                  const QString &schema = Fixture::codeSchema())
{
    Fixture::makeCodeDatabase(path, rows, schema);
    Fixture::exec(path, QStringLiteral("PRAGMA user_version=%1").arg(edition));
}

// The three files of a merge in a folder of their own: the installed default, and
// the user's file with its base.
struct Files
{
    // Has to be declared first: members are initialised in this order, the paths below are built
    // from dir, and base in turn from user. The folder is deleted with the object.
    QTemporaryDir dir;
    QString fresh = dir.filePath(QStringLiteral("default.db"));
    QString user = dir.filePath(QStringLiteral("winsys.dll"));
    QString base = CodeDb::basePath(user);

    // The base and the user's file get the old edition and the default the new one, which is what
    // makes a merge due. Only the user's file takes userSchema; the other two keep the standard
    // table.
    void make(const Rows &baseRows, const Rows &freshRows, const Rows &userRows,
              const QString &userSchema = Fixture::codeSchema())
    {
        makeDatabase(base, baseRows, oldEdition);
        makeDatabase(fresh, freshRows, newEdition);
        makeDatabase(user, userRows, oldEdition, userSchema);
    }

    // Hidden files are listed too, so a temporary file left under a dotted name would show.
    // Sorting by name lets two lists be compared directly.
    QStringList names() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

// Short waits, so that the refusals caused by a lock, which is not released during the test, come
// after a fraction of a second.
CodeDb::MergeSettings quick()
{
    CodeDb::MergeSettings settings;
    settings.busyTimeoutMs = 200;
    settings.lockTimeoutMs = 200;
    return settings;
}

} // namespace

// Each test builds a Files of its own and calls mergeNewEdition() with the default and the user's
// file; the base is not passed, since its path follows from the user's. What counts afterwards is
// the returned Error, the report and the files in the folder.
class TestMergeCodeDb : public QObject
{
    Q_OBJECT

private slots:
    void merges_data();
    void merges();
    void nothingToDo_data();
    void nothingToDo();
    void refuses_data();
    void refuses();
    void keepsEveryBackup();
    void writesNewFilesInPlaceOfLinks();
    void namesTheUsersIndexThatRefusesTheNewData();
};

void TestMergeCodeDb::merges_data()
{
    // The base is what both sides started from: a difference between base and yours is the user's
    // change, one between base and fresh is the change in the data.
    QTest::addColumn<Rows>("base");
    QTest::addColumn<Rows>("fresh");
    QTest::addColumn<Rows>("yours");
    QTest::addColumn<Rows>("expected");     // the user's table afterwards, in rowid order
    QTest::addColumn<QList<int>>("counts"); // added, updated, removed, kept
    QTest::addColumn<bool>("withNotes");    // the user added a column 备注 to the table

    // What the user did × what the new data did, to one row among others.
    QTest::newRow("unchanged × kept")
        << Rows{hangzhou, xihu} << Rows{hangzhou, xihu} << Rows{hangzhou, xihu}
        << Rows{hangzhou, xihu} << QList<int>{0, 0, 0, 0} << false;
    QTest::newRow("unchanged × changed: the new values")
        << Rows{hangzhou, xihu} << Rows{hangzhouNew, xihu} << Rows{hangzhou, xihu}
        << Rows{hangzhouNew, xihu} << QList<int>{0, 1, 0, 0} << false;
    QTest::newRow("unchanged × removed: goes")
        << Rows{hangzhou, xihu} << Rows{xihu} << Rows{hangzhou, xihu} << Rows{xihu}
        << QList<int>{0, 0, 1, 0} << false;
    // The kept count is 0 although the user's value stays: it counts only rows where the new data
    // wanted something else.
    QTest::newRow("changed × kept: the user's")
        << Rows{hangzhou, xihu} << Rows{hangzhou, xihu} << Rows{hangzhouYours, xihu}
        << Rows{hangzhouYours, xihu} << QList<int>{0, 0, 0, 0} << false;
    // The base has 310000, the new data 310001 and the user 310099. The user's value stays, and
    // the row counts as kept because the data's change was passed over.
    QTest::newRow("changed × changed: the user's, reported kept")
        << Rows{hangzhou, xihu} << Rows{hangzhouNew, xihu} << Rows{hangzhouYours, xihu}
        << Rows{hangzhouYours, xihu} << QList<int>{0, 0, 0, 1} << false;
    // Both sides went from 310000 to 310001, so there is nothing to write and no user's change to
    // defend.
    QTest::newRow("changed × changed alike: nothing to report")
        << Rows{hangzhou, xihu} << Rows{hangzhouNew, xihu} << Rows{hangzhouNew, xihu}
        << Rows{hangzhouNew, xihu} << QList<int>{0, 0, 0, 0} << false;
    QTest::newRow("changed × removed: the user's, reported kept")
        << Rows{hangzhou, xihu} << Rows{xihu} << Rows{hangzhouYours, xihu}
        << Rows{hangzhouYours, xihu} << QList<int>{0, 0, 0, 1} << false;
    QTest::newRow("deleted × kept: stays deleted")
        << Rows{hangzhou, xihu} << Rows{hangzhou, xihu} << Rows{xihu} << Rows{xihu}
        << QList<int>{0, 0, 0, 0} << false;
    // A deletion is a change like any other, so kept is 1 here even though the user's table has no
    // such row.
    QTest::newRow("deleted × changed: stays deleted, reported kept")
        << Rows{hangzhou, xihu} << Rows{hangzhouNew, xihu} << Rows{xihu} << Rows{xihu}
        << QList<int>{0, 0, 0, 1} << false;
    QTest::newRow("deleted × removed") << Rows{hangzhou, xihu} << Rows{xihu} << Rows{xihu}
                                       << Rows{xihu} << QList<int>{0, 0, 0, 0} << false;
    QTest::newRow("added by the user: stays")
        << Rows{hangzhou} << Rows{hangzhouNew} << Rows{hangzhou, binjiang}
        << Rows{hangzhouNew, binjiang} << QList<int>{0, 1, 0, 0} << false;
    // The new default has 滨江区 in the middle, but it goes after the user's rows, which keep their
    // places.
    QTest::newRow("added by the data: added at the end")
        << Rows{hangzhou, xihu} << Rows{hangzhou, binjiang, xihu} << Rows{hangzhouYours, xihu}
        << Rows{hangzhouYours, xihu, binjiang} << QList<int>{1, 0, 0, 0} << false;
    QTest::newRow("added by both alike: once")
        << Rows{hangzhou} << Rows{hangzhou, binjiang} << Rows{hangzhou, binjiang}
        << Rows{hangzhou, binjiang} << QList<int>{0, 0, 0, 0} << false;
    // There is no base row to compare with, but both rows have the code 330108 and so meet as one
    // key; they differ in the postal code, 310051 against 310052.
    QTest::newRow("added by both differently: the user's, reported kept")
        << Rows{hangzhou} << Rows{hangzhou, binjiang} << Rows{hangzhou, binjiangYours}
        << Rows{hangzhou, binjiangYours} << QList<int>{0, 0, 0, 1} << false;

    // Keys.
    const QVariantList hangzhouRecoded
        = row("杭州市", "浙江", "310000", "0571", "浙江省", "330199");
    // By key, the user deleted 330100 and added 330199. The data changed 330100, so this is a
    // deleted row that was changed, which gives the one kept; the 330199 row is simply the user's
    // own.
    QTest::newRow("division code edited: the old row deleted, the new one added")
        << Rows{hangzhou, xihu} << Rows{hangzhouNew, xihu} << Rows{hangzhouRecoded, xihu}
        << Rows{hangzhouRecoded, xihu} << QList<int>{0, 0, 0, 1} << false;
    // The same by names: 美国 counts as deleted by the user and changed by the data, and 美利坚 as a
    // row the user added.
    QTest::newRow("name edited on a row without a division code")
        << Rows{usa, xihu} << Rows{usaNew, xihu} << Rows{usaRenamed, xihu} << Rows{usaRenamed, xihu}
        << QList<int>{0, 0, 0, 1} << false;
    QTest::newRow("row without a division code, by its names")
        << Rows{usa, xihu} << Rows{usaNew, xihu} << Rows{usa, xihu} << Rows{usaNew, xihu}
        << QList<int>{0, 1, 0, 0} << false;
    // The user's row has "" in three columns where the base has null. That is not taken for an
    // edit, so the row is still updated to the area code 0001.
    QTest::newRow("empty division code: by its names, and empty is no change")
        << Rows{usa} << Rows{usaNew} << Rows{row("美国", "美洲", "", "001", "", "")} << Rows{usaNew}
        << QList<int>{0, 1, 0, 0} << false;
    // The code with two blanks at its end finds the data's row of 330108, so no second row is
    // added. The blanks still count as a difference in value, hence one kept, as for a row both
    // sides added differently.
    QTest::newRow("trailing blanks do not make another key")
        << Rows{} << Rows{binjiang}
        << Rows{row("滨江区", "浙江", "310051", "0571", "杭州市", "330108  ")}
        << Rows{row("滨江区", "浙江", "310051", "0571", "杭州市", "330108  ")}
        << QList<int>{0, 0, 0, 1} << false;

    // Several rows of one key.
    QTest::newRow("one key twice: an unchanged row is matched by its values")
        << Rows{twinA, twinB} << Rows{twinA, twinBNew} << Rows{twinB} << Rows{twinBNew}
        << QList<int>{0, 1, 0, 0} << false;
    // The user's one row pairs with one of the two base rows and is updated to twinB. The other
    // base row was deleted by the user and changed by the data, so it stays away and counts as
    // kept.
    QTest::newRow("the same row twice, the user deleted one")
        << Rows{twinA, twinA} << Rows{twinB, twinB} << Rows{twinA} << Rows{twinB}
        << QList<int>{0, 1, 0, 1} << false;
    // twinA is equal in all three tables and pairs off first by its values. That leaves the base's
    // twinB against the user's changed row, with nothing in the new data: changed and removed, so
    // kept.
    QTest::newRow("one key twice, the user changed one, the data removed one")
        << Rows{twinA, twinB} << Rows{twinA} << Rows{twinA, twinBNew} << Rows{twinA, twinBNew}
        << QList<int>{0, 0, 0, 1} << false;
    // twinA pairs with its equal, and twinB finds no partner in the base or the user's table, so
    // it is new although its key is already there.
    QTest::newRow("the data adds a second row of a key")
        << Rows{twinA} << Rows{twinA, twinB} << Rows{twinA} << Rows{twinA, twinB}
        << QList<int>{1, 0, 0, 0} << false;

    // A column of the user's own.
    QTest::newRow("a column of the user's: kept through an update, keeps a row the data removes")
        << Rows{hangzhou, xihu, usa} << Rows{hangzhouNew, usa}
        << Rows{withNote(hangzhou, "总部"), withNote(xihu, "分店"), withNote(usa, nullptr)}
        << Rows{withNote(hangzhouNew, "总部"), withNote(xihu, "分店"), withNote(usa, nullptr)}
        << QList<int>{0, 1, 0, 1} << true;
    // Without a text in the note, 西湖区 is removed as usual, while the note 分店 in the row before
    // held it back. Its six values in yours are filled up to seven by merges(); the expected rows
    // are not, so they must be given in full.
    QTest::newRow("a column of the user's, empty: the row goes")
        << Rows{hangzhou, xihu} << Rows{hangzhou} << Rows{withNote(hangzhou, nullptr), xihu}
        << Rows{withNote(hangzhou, nullptr)} << QList<int>{0, 0, 1, 0} << true;
}

void TestMergeCodeDb::merges()
{
    QFETCH(Rows, base);
    QFETCH(Rows, fresh);
    QFETCH(Rows, yours);
    QFETCH(Rows, expected);
    QFETCH(QList<int>, counts);
    QFETCH(bool, withNotes);

    Files files;
    // ALTER TABLE puts the new column last, which is why withNote() appends its value. Only the
    // user's file gets this schema.
    const QString schema = Fixture::codeSchema()
        + (withNotes ? QStringLiteral("ALTER TABLE abcd ADD COLUMN \"备注\" TEXT;") : QString());
    if (withNotes) {
        // Fills up the rows given without a note, as the backup is later compared with yours and
        // SELECT * returns seven values for it.
        for (QVariantList &values : yours) {
            if (values.size() < 7)
                values << QVariant();
        }
    }
    files.make(base, fresh, yours, schema);
    // Both copies must be taken before the merge: the first shows whether the file changed, and
    // the second is put back later to play a merge that was stopped.
    const QByteArray before = readFile(files.user);
    const QByteArray oldBase = readFile(files.base);

    CodeDb::MergeReport report;
    // An Error tests true when something failed, so !error means success.
    const Error error = CodeDb::mergeNewEdition(files.fresh, files.user, &report, quick());
    QVERIFY2(!error, qPrintable(error.message()));
    QVERIFY(report.merged);
    QCOMPARE(report.oldEdition, oldEdition);
    QCOMPARE(report.newEdition, newEdition);
    QCOMPARE(tableOf(files.user), expected);
    // The outer parentheses stop the commas in the braces from splitting the macro's arguments,
    // and int() is there because braces allow no narrowing from a wider size type.
    QCOMPARE((QList<int>{int(report.added.size()), int(report.updated.size()),
                         int(report.removed.size()), int(report.kept.size())}),
             counts);
    QCOMPARE(editionOf(files.user), newEdition);
    // The base is now the new default, read-only; the backup is the file as it was.
    QCOMPARE(readFile(files.base), readFile(files.fresh));
    // The mask leaves out Qt's user bits, which tell what the current user may do and so depend on
    // who runs the test.
    const QFileDevice::Permissions modeBits(0x7077); // owner, group, others
    QCOMPARE(QFile::permissions(files.base) & modeBits,
             QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString backup = CodeDb::backupPath(files.user, oldEdition);
    QCOMPARE(tableOf(backup), yours);
    QCOMPARE(editionOf(backup), oldEdition);
    const QString report1 = QString::fromUtf8(readFile(CodeDb::reportPath(files.user)));
    QCOMPARE(report1, CodeDb::reportText(report, files.user));
    // The comparison above would pass even if reportText() gave wrong numbers, so the counts of
    // the data row are looked for in the text itself.
    QVERIFY2(report1.contains(QStringLiteral("新增 %1 行").arg(counts[0]))
                 && report1.contains(QStringLiteral("更新 %1 行").arg(counts[1]))
                 && report1.contains(QStringLiteral("删除 %1 行").arg(counts[2]))
                 && report1.contains(QStringLiteral("保留你的修改 %1 行").arg(counts[3])),
             qPrintable(report1));
    // The list is exact, so a lock, journal or temporary file left behind fails the test.
    QCOMPARE(
        files.names(),
        (QStringList{QStringLiteral("default.db"), QStringLiteral("winsys.dll"),
                     QStringLiteral("winsys.dll.20250430.bak"), QStringLiteral("winsys.dll.base"),
                     QStringLiteral("winsys.dll.merge.txt")}));
    const QByteArray merged = readFile(files.user);
    // The kept count is left out because a kept row writes nothing to the table; when the other
    // three are 0 this check is skipped.
    if (counts.mid(0, 3) != QList<int>{0, 0, 0})
        QVERIFY(merged != before);

    // The next start: nothing newer, nothing done.
    CodeDb::MergeReport again;
    // The base now has the same edition as the default, which is what makes this second call do
    // nothing.
    QVERIFY(!CodeDb::mergeNewEdition(files.fresh, files.user, &again, quick()));
    QVERIFY(!again.merged);
    QCOMPARE(readFile(files.user), merged);

    // A merge stopped after its commit, before the base was replaced, is done again
    // from the start: it changes no row twice, keeps the first backup, and reports
    // what the merge did, as read from that backup.
    QFile::remove(files.base);
    QVERIFY(writeFile(files.base, oldBase));
    // Without the report of the first merge, the comparison below can pass only if the repeated
    // merge writes it again.
    QVERIFY(QFile::remove(CodeDb::reportPath(files.user)));
    const QByteArray backupBytes = readFile(backup);
    QVERIFY(!CodeDb::mergeNewEdition(files.fresh, files.user, &again, quick()));
    QVERIFY(again.merged);
    // The user's file already holds the merged rows, so counting from it would give 0 updated
    // where the first merge had 1; equal counts show that the backup was used.
    QCOMPARE((QList<int>{int(again.added.size()), int(again.updated.size()),
                         int(again.removed.size()), int(again.kept.size())}),
             counts);
    QCOMPARE(readFile(files.user), merged);
    QCOMPARE(readFile(backup), backupBytes);
    QCOMPARE(QString::fromUtf8(readFile(CodeDb::reportPath(files.user))), report1);
    QCOMPARE(CodeDb::summaryLine(again, files.user), CodeDb::summaryLine(report, files.user));
    QCOMPARE(readFile(files.base), readFile(files.fresh));
}

void TestMergeCodeDb::nothingToDo_data()
{
    // The user's file gets the base's edition as well, so a row sets only two numbers for the
    // three files. An edition of 0 is what SQLite reports where none was set.
    QTest::addColumn<int>("baseEdition");
    QTest::addColumn<int>("defaultEdition");
    QTest::newRow("the same edition") << oldEdition << oldEdition;
    QTest::newRow("an older default") << newEdition << oldEdition;
    QTest::newRow("no editions") << 0 << 0;
}

// Only a newer default is merged; otherwise no file is touched or made.
void TestMergeCodeDb::nothingToDo()
{
    QFETCH(int, baseEdition);
    QFETCH(int, defaultEdition);
    Files files;
    makeDatabase(files.base, {hangzhou}, baseEdition);
    // The default differs from the base in its rows too, so a merge made by mistake would change
    // the user's table and be noticed.
    makeDatabase(files.fresh, {hangzhouNew, binjiang}, defaultEdition);
    makeDatabase(files.user, {hangzhou, xihu}, baseEdition);
    const QByteArray before = readFile(files.user);
    const QStringList names = files.names();
    CodeDb::MergeReport report;
    const Error error = CodeDb::mergeNewEdition(files.fresh, files.user, &report, quick());
    QVERIFY2(!error, qPrintable(error.message()));
    QVERIFY(!report.merged);
    QCOMPARE(readFile(files.user), before);
    QCOMPARE(files.names(), names);
}

void TestMergeCodeDb::refuses_data()
{
    // The fault picks the branch in refuses(), and the message is a part of the expected error. A
    // fault that matches no branch spoils nothing, so the merge succeeds and the test fails at
    // QVERIFY(error).
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("no base: the file did not come from a default")
        << "no base" << QStringLiteral("winsys.dll.base：不存在");
    QTest::newRow("base not a database") << "base not a database" << QStringLiteral("基准副本");
    QTest::newRow("base without the code table")
        << "empty base" << QStringLiteral("没有代码表 abcd");
    QTest::newRow("default not a database")
        << "default not a database" << QStringLiteral("默认数据库");
    QTest::newRow("user's file damaged") << "damaged" << QStringLiteral("已损坏");
    QTest::newRow("user's file not a database") << "not a database" << QStringLiteral("不是数据库");
    QTest::newRow("user's table without a column")
        << "no column" << QStringLiteral("没有“区划代码”列");
    QTest::newRow("user's file being written by another program")
        << "locked" << QStringLiteral("正被另一个程序使用");
    QTest::newRow("another merge of the folder under way")
        << "folder locked" << QStringLiteral("另一个启动器正在合并");
}

// Whatever stops a merge, the user's file and the base stay exactly as they were,
// no backup or report is made, and the message names the cause.
void TestMergeCodeDb::refuses()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    Files files;
    // Enough rows for a second page of the table, which the damage hits.
    Rows many;
    // The codes 0 to 199 give each row a key of its own. The bytes from qPrintable last only until
    // the end of the statement, which is enough because text() makes a QString of them.
    for (int i = 0; i < 200; ++i)
        many << row("地方", "浙江", "310000", "0571", "杭州市", qPrintable(QString::number(i)));
    // The extra 滨江区 gives the merge something to add, so what stops it is the fault and not a lack
    // of changes.
    files.make(many, many + Rows{binjiang}, many);

    // Declared outside the branches so that the locks last through the merge, and after files so
    // that they are released before the folder is deleted.
    std::unique_ptr<Fixture::OtherConnection> other;
    CodeDb::Merging::FolderLock folderLock;
    if (fault == QLatin1String("no base")) {
        QVERIFY(QFile::remove(files.base));
    } else if (fault == QLatin1String("base not a database")) {
        QVERIFY(writeFile(files.base, QByteArray(8192, 'x')));
    } else if (fault == QLatin1String("empty base")) {
        // SQLite takes a file of no bytes for an empty database, so it opens and the merge is
        // stopped by the missing table instead.
        QVERIFY(writeFile(files.base, QByteArray()));
    } else if (fault == QLatin1String("default not a database")) {
        // The first 15 bytes are those of a real database, but the 16th, a zero in SQLite's
        // header, is an x.
        QVERIFY(writeFile(files.fresh, QByteArray("SQLite format 3") + QByteArray(8192, 'x')));
    } else if (fault == QLatin1String("damaged")) {
        QByteArray bytes = readFile(files.user);
        // More than 12288 bytes means that the second block of 4096, overwritten below, is not the
        // end of the file. The first block, with the header, is left intact, so the file still
        // looks like a database.
        QVERIFY(bytes.size() > 3 * 4096);
        bytes.replace(4096, 4096, QByteArray(4096, '\x5a'));
        QVERIFY(writeFile(files.user, bytes));
    } else if (fault == QLatin1String("not a database")) {
        QVERIFY(writeFile(files.user, QByteArray("someone's notes, not a database")));
    } else if (fault == QLatin1String("no column")) {
        QString schema = Fixture::codeSchema();
        schema.replace(QStringLiteral(",\n    \"区划代码\" VARCHAR(6)  COLLATE RTRIM"), QString());
        // The replacement above needs the exact text of the schema. If that text changes, nothing
        // is cut out and this check fails, rather than the test running with a complete table.
        QVERIFY(schema != Fixture::codeSchema());
        makeDatabase(files.user, {}, oldEdition, schema);
    } else if (fault == QLatin1String("locked")) {
        other = std::make_unique<Fixture::OtherConnection>(files.user);
        // Takes SQLite's write lock at once and holds it, as the transaction is not ended; the
        // merge gives up when its 200 ms are over.
        other->exec(QStringLiteral("BEGIN IMMEDIATE"));
    } else if (fault == QLatin1String("folder locked")) {
        QVERIFY_OK(folderLock.lock(files.dir.path(), 0));
    }
    // Taken after the fault is in place, so the damaged or locked state is what must remain, along
    // with any file the lock itself put in the folder.
    const QByteArray userBefore = readFile(files.user);
    const QByteArray baseBefore = readFile(files.base);
    const QStringList names = files.names();

    CodeDb::MergeReport report;
    const Error error = CodeDb::mergeNewEdition(files.fresh, files.user, &report, quick());
    QVERIFY(error);
    QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    // Besides the cause, the message has to say that nothing was merged and which file stays as it
    // was.
    QVERIFY2(
        error.message().contains(QStringLiteral("没有合并新版数据，%1 保持原样").arg(files.user)),
        qPrintable(error.message()));
    QVERIFY(!report.merged);
    QCOMPARE(readFile(files.user), userBefore);
    QCOMPARE(readFile(files.base), baseBefore);
    QCOMPARE(files.names(), names);
}

// A backup left by an earlier merge of the same edition stays as it is: this
// merge's backup gets a name of its own, which the report and summary give.
void TestMergeCodeDb::keepsEveryBackup()
{
    Files files;
    files.make({hangzhou, xihu}, {hangzhouNew, xihu}, {hangzhou, xihu, binjiangYours});
    const QString earlier = CodeDb::backupPath(files.user, oldEdition);
    // Has the name this merge would choose first, but other rows than the user's file, so it
    // cannot serve as this merge's backup. In merges(), by contrast, a repeated merge goes on with
    // the backup it finds.
    makeDatabase(earlier, {usa}, oldEdition);
    const QByteArray earlierBytes = readFile(earlier);

    CodeDb::MergeReport report;
    const Error error = CodeDb::mergeNewEdition(files.fresh, files.user, &report, quick());
    QVERIFY2(!error, qPrintable(error.message()));
    QVERIFY(report.merged);
    QCOMPARE(readFile(earlier), earlierBytes);
    // The first free name after the taken one adds .2 to the end.
    const QString backup = earlier + QStringLiteral(".2");
    QCOMPARE(tableOf(backup), (Rows{hangzhou, xihu, binjiangYours}));
    QCOMPARE(tableOf(files.user), (Rows{hangzhouNew, xihu, binjiangYours}));
    const QString name = QStringLiteral("winsys.dll.20250430.bak.2");
    QVERIFY2(QString::fromUtf8(readFile(CodeDb::reportPath(files.user))).contains(name),
             qPrintable(QString::fromUtf8(readFile(CodeDb::reportPath(files.user)))));
    // The summary must give the full path of the backup, while the report is searched only for its
    // file name.
    QVERIFY(CodeDb::summaryLine(report, files.user).contains(backup));
}

// Where the report or the backup would go, a symbolic link is replaced by a new
// file (the report) or left alone as a backup of its own (the backup); the files
// the links point to are never written.
void TestMergeCodeDb::writesNewFilesInPlaceOfLinks()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut on Windows, which no program writes through");
#endif
    Files files;
    files.make({hangzhou, xihu}, {hangzhouNew}, {hangzhou, xihu});
    QTemporaryDir elsewhere;
    const QString notes = elsewhere.filePath(QStringLiteral("notes.txt"));
    const QString other = elsewhere.filePath(QStringLiteral("other.db"));
    QVERIFY(writeFile(notes, "someone's notes\n"));
    // A real database with other rows and another edition, so both writing through the link and
    // taking it for the user's backup would show.
    makeDatabase(other, {usa}, 1);
    const QByteArray otherBytes = readFile(other);
    const QString report = CodeDb::reportPath(files.user);
    const QString backup = CodeDb::backupPath(files.user, oldEdition);
    // Both links stand at the very names the merge would use, so they have to be made before it
    // runs.
    QVERIFY(QFile::link(notes, report));
    QVERIFY(QFile::link(other, backup));

    CodeDb::MergeReport merged;
    const Error error = CodeDb::mergeNewEdition(files.fresh, files.user, &merged, quick());
    QVERIFY2(!error, qPrintable(error.message()));
    QCOMPARE(readFile(notes), QByteArray("someone's notes\n"));
    QCOMPARE(readFile(other), otherBytes);
    QVERIFY(!QFileInfo(report).isSymLink());
    QCOMPARE(QString::fromUtf8(readFile(report)), CodeDb::reportText(merged, files.user));
    // The link itself must survive and still point to the same file, which is why the backup of
    // the user's rows is looked for under .2.
    QCOMPARE(QFileInfo(backup).symLinkTarget(), other);
    QCOMPARE(tableOf(backup + QStringLiteral(".2")), (Rows{hangzhou, xihu}));
}

// A UNIQUE index the user made that a row of the new data would break: the
// message names the index and what to do, and says that every start will stop
// there until then; the file stays as it was, and no backup piles up.
void TestMergeCodeDb::namesTheUsersIndexThatRefusesTheNewData()
{
    Files files;
    // The new data drops 西湖区 (a delete comes first) and adds 滨江区, whose postal
    // code the user has already given a row of their own.
    const QVariantList mine = row("我的小区", "浙江", "310051", "0571", "杭州市", nullptr);
    // The user's own row has no division code and another name, so it does not pair with 滨江区. The
    // merge must therefore insert 滨江区, and the index refuses its postal code 310051 as a
    // duplicate.
    files.make({hangzhou, xihu, usa}, {hangzhou, usa, binjiang}, {hangzhou, xihu, usa, mine},
               Fixture::codeSchema()
                   + QStringLiteral("CREATE UNIQUE INDEX \"邮编不重复\" ON abcd (\"邮政编码\");"));
    const QByteArray before = readFile(files.user);
    const QStringList names = files.names();

    QString first;
    // The second round stands for the next start: it must fail with the same words, and the folder
    // is compared with the names from before the first round.
    for (int start = 0; start < 2; ++start) {
        CodeDb::MergeReport report;
        const Error error = CodeDb::mergeNewEdition(files.fresh, files.user, &report, quick());
        QVERIFY(error);
        for (const QString &said :
             {QStringLiteral("没有合并新版数据，%1 保持原样").arg(files.user),
              QStringLiteral("唯一索引“邮编不重复”"), QStringLiteral("滨江区"),
              QStringLiteral("DROP INDEX"), QStringLiteral("每次启动")})
            QVERIFY2(error.message().contains(said), qPrintable(error.message()));
        // This is SQLite's text for success. It would get into the message if the error were read
        // only after a later call, such as a rollback, had succeeded.
        QVERIFY2(!error.message().contains(QStringLiteral("not an error")),
                 qPrintable(error.message()));
        QVERIFY(!report.merged);
        // Equal bytes show that the delete of 西湖区, made before the refused insert, was undone as
        // well.
        QCOMPARE(readFile(files.user), before);
        QCOMPARE(files.names(), names);
        if (start == 0)
            first = error.message();
        else
            QCOMPARE(error.message(), first);
    }
}

QTEST_GUILESS_MAIN(TestMergeCodeDb)
#include "tst_mergecodedb.moc"
