// Database files that are not what the program expects: the full listing and
// every kind of lookup must give a message or rows, never crash, never write
// to the file; lookups on the columns that exist must still find what the
// comparison finds in the listing. A save, a new row and a deletion on each
// file that lists change exactly one row of abcd and nothing else, or are
// refused with a message and change nothing, whatever the file's own conflict
// clauses and triggers say.

#include "codedatabase.h"
#include "connection.h"
#include "fixture.h"
#include "lookup.h"
#include "lookupcheck.h"
#include "query.h"
#include "statementtext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// The fields that each file is looked up on, and also the working list of those files whose abcd
// has all four columns.
const QList<int> allFields = {lfAreaName, lfProvince, lfPostalCode, lfAreaCode};

// A path that cannot be opened gives the same empty array as an empty file, so for the folder case
// the before and after comparison holds with nothing read.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stops the whole run on failure, because a QVERIFY here would only leave this helper and let the
// caller go on with a wrong file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncating matters where one path is written over and over, as in damagedFiles; a short
    // write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A row as the user sees it, short enough to compare rows by.
QByteArray signature(const TADOQuery &query, int row)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int c = 0; c < query.fieldCount(); ++c) {
        const QVariant value = query.value(row, c);
        // The type id keeps the number 1 apart from the text '1', and the closing 0x1f keeps the
        // cells "ab", "c" apart from "a", "bc". Rows with equal cells share a signature, so
        // callers must count repeats.
        hash.addData(QByteArray::number(value.typeId()) + ':' + value.toString().toUtf8() + '\x1f');
    }
    return hash.result();
}

// Whether the comparison worked out here applies to the value: text that reads
// back as it was stored. Numbers, blobs and undecodable bytes compare by the
// engine's rules for their types.
bool comparableText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    // Decoding puts the replacement character where bytes are not valid UTF-8, so such a text no
    // longer equals what is stored.
    return !text.contains(QChar(QChar::ReplacementCharacter)) && !text.contains(QChar(0));
}

// Reads every cell the way the grid shows and edits it.
void touchEveryCell(const TADOQuery &query)
{
    for (int r = 0; r < query.recordCount(); ++r) {
        for (int c = 0; c < query.fieldCount(); ++c) {
            // A failure here leaves only this helper; the caller has to ask
            // QTest::currentTestFailed() if it must stop as well. The limit holds for the megabyte
            // texts too, so a cell's display text has to be cut.
            QVERIFY(query.displayText(r, c).size() <= 4097);
            // The result is dropped on purpose: the call only has to survive whatever value the
            // cell holds.
            query.editText(r, c);
        }
    }
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each slot from the one of
// the same name ending in _data. The plain private methods are helpers and are not run by
// themselves.
class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lookupsOnAFile_data();
    void lookupsOnAFile();
    void damagedFiles();
    void writesOnAFile_data();
    void writesOnAFile();

private:
    // The schema and rows go in first and the afterwards statements run on the finished file, so
    // triggers created there do not act on the starting rows.
    QString makeFile(const QString &name, const QList<QVariantList> &rows, const QString &schema,
                     const QString &afterwards = QString());
    QByteArray validFile(int rows);
    void checkLookups(TADOQuery &query, int field);

    // Holds every file of the run and is deleted with the test object. lookupsOnAFile_data runs
    // for two tests, so the same file names are made a second time.
    QTemporaryDir m_dir;
    // Counts the lookups under test for the closing message; the listings that only prepare a
    // check, in checkLookups and writesOnAFile, are left out.
    int m_lookups = 0;
};

void TestHostileFiles::initTestCase()
{
    // If this fails, Qt Test skips the test functions, so none of them works with a missing
    // folder.
    QVERIFY(m_dir.isValid());
}

void TestHostileFiles::cleanupTestCase()
{
    qInfo("%d lookups run on hostile files", m_lookups);
}

QString TestHostileFiles::makeFile(const QString &name, const QList<QVariantList> &rows,
                                   const QString &schema, const QString &afterwards)
{
    const QString path = m_dir.filePath(name);
    Fixture::makeCodeDatabase(path, rows, schema);
    if (!afterwards.isEmpty())
        Fixture::exec(path, afterwards);
    return path;
}

// Returns the bytes rather than the path, so callers can cut and overwrite them in memory while
// valid.db stays whole.
QByteArray TestHostileFiles::validFile(int rows)
{
    QList<QVariantList> values;
    for (int i = 0; i < rows; ++i) {
        // The values repeat at different rates, and the fifth column varies in length from 0 to 49
        // characters. Row 53 becomes 地区53, 省4, 100053, 053, "yyy", 53.
        values << QVariantList{
            QStringLiteral("地区%1").arg(i),   QStringLiteral("省%1").arg(i % 7),
            QString::number(100000 + i),       QStringLiteral("0%1").arg(i % 900),
            QString(i % 50, QLatin1Char('y')), QString::number(i)};
    }
    const QString path = makeFile(QStringLiteral("valid.db"), values, Fixture::codeSchema());
    return fileBytes(path);
}

void TestHostileFiles::lookupsOnAFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("listing"); // rows, error, or either
    // Fields whose column exists in the file. If the listing gives rows, a lookup on any other
    // field must fail and name the missing column.
    QTest::addColumn<QList<int>>("working");
    QTest::addColumn<QString>("message"); // in the message of a failing listing

    const QString schema = Fixture::codeSchema();
    // The second row has a province with trailing spaces and the third is NULL throughout, so both
    // cases reach the comparison.
    const QList<QVariantList> plain
        = {{"杭州市", "浙江", "310000", "0571", QVariant(), "330100"},
           {"芜湖市", "安徽  ", "241000", "0553", "x", "340200"},
           {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}};
    const QString typeless = QStringLiteral(
        "create table abcd (地区名称, 省市名, 邮政编码, 电话区号, 所属地区, 区划代码)");
    // The length is given because the text starts with a NUL. Of the ten bytes only eight are
    // taken, which cuts the last character after its first byte.
    const QByteArray bytes("\x00\xff\xfe\x01杭州", 8);

    QTest::newRow("no table abcd")
        << makeFile("notable.db", {}, "create table other (x); create table abcd2 (地区名称)")
        << "error" << QList<int>{} << "abcd";
    // The second row of the underlying table puts an integer, a real, a blob and a NULL into
    // columns that elsewhere hold text.
    QTest::newRow("abcd is a view") << makeFile(
        "view.db", {},
        "create table t (地区名称, 省市名, 邮政编码, 电话区号); create view abcd as select * from "
        "t",
        "insert into t values ('杭州市', '浙江', '310000', '0571'), (1, 2.5, x'00', null)")
                                    << "rows" << allFields << "";
    QTest::newRow("missing columns")
        << makeFile("missing.db", {{"杭州市", "浙江"}, {"北京市", "北京"}},
                    "create table abcd (地区名称 text, 省市名 text)")
        << "rows" << QList<int>{lfAreaName, lfProvince} << "";
    // Real columns take all three names SQLite has for the row key, so none of them reaches the
    // key here. The last column has a quote inside its name and only works when quoted properly.
    QTest::newRow("extra columns, some named like the row key") << makeFile(
        "extra.db", {},
        "create table abcd (地区名称 varchar(20) collate rtrim, 省市名, 邮政编码 text, 电话区号 "
        "text,"
        " x integer, rowid text, oid text, _rowid_ text, \"a\"\"b\" blob)",
        "insert into abcd values ('杭州市', '浙江', '310000', '0571', 1, 'a', 'b', 'c', x'0102'),"
        " ('北京市', null, '100000', '010', null, null, null, null, null)")
                                                                << "rows" << allFields << "";
    // Columns without a type keep each value as the kind it was given. The third row holds a blob
    // with the same bytes as the text above it, and the largest 64-bit integer.
    QTest::newRow("numbers, blobs and NULLs in columns without a type")
        << makeFile("typeless.db",
                    {{310000, 0.5, QByteArray("\x00\x01", 2), QVariant(), -1, 1e300},
                     {"杭州市", "浙江", "310000", "0571", QVariant(), QVariant()},
                     {QByteArray("杭州市"), 9223372036854775807LL, -0.0, QByteArray(), 0,
                      QByteArray(100000, 'b')},
                     {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}},
                    typeless)
        << "rows" << allFields << "";
    // Text affinity leaves blobs as blobs, so a column declared as text still returns bytes.
    QTest::newRow("blobs in text columns") << makeFile(
        "blobs.db", {{QByteArray("杭州市"), bytes, QByteArray(), QByteArray(3000, '\0')}, plain[0]},
        schema) << "rows" << allFields << "";
    // SQLite converts text only where it reads as a number: '310000' becomes an integer and '1e5'
    // in the real column becomes 100000.0, while '12abc' and 'x' stay text. The blob column
    // converts nothing, so '0571' keeps its zero.
    QTest::newRow("text in columns of other types") << makeFile(
        "types.db", {{"杭州市", "浙江", "310000", "0571"}, {"12abc", "1e5", "x", " 7 "}},
        "create table abcd (地区名称 integer, 省市名 real, 邮政编码 numeric, 电话区号 blob)")
                                                    << "rows" << allFields << "";
    // The first name has 1048578 characters and differs only at its very end, so a contains lookup
    // for its tail has to compare the text to the last character.
    QTest::newRow("megabyte texts")
        << makeFile("long.db",
                    {{QString(1 << 20, QChar(0x676d)) + QStringLiteral("尾巴"), "浙江",
                      QString(2 << 20, 'a'), "0571"},
                     plain[0]},
                    schema)
        << "rows" << allFields << "";
    // Casting a blob to text keeps its bytes unchecked. The values are a broken sequence, a lone
    // lead byte, a NUL between letters, an encoded surrogate, a code point above U+10FFFF and a
    // single NUL.
    QTest::newRow("invalid UTF-8 and NUL in texts")
        << makeFile("utf8.db", plain, schema,
                    "insert into abcd values (cast(x'e6ff41' as text), cast(x'c0' as text), "
                    "cast(x'610062' as text),"
                    " cast(x'eda080' as text), cast(x'f4908080' as text), cast(x'00' as text))")
        << "rows" << allFields << "";
    QTest::newRow("UTF-16 file") << makeFile(
        "utf16.db", {}, "pragma encoding = 'UTF-16le'; " + schema,
        "insert into abcd values ('杭州市', '浙江', '310000', '0571', null, '😀')")
                                 << "rows" << allFields << "";
    // The all-NULL row is left out because the primary key of a table without rowid does not
    // accept NULL.
    QTest::newRow("table without rowid")
        << makeFile("norowid.db", plain.mid(0, 2),
                    "create table abcd (地区名称 text, 省市名 text, 邮政编码 text, 电话区号 text, "
                    "所属地区 text,"
                    " 区划代码 text primary key) without rowid")
        << "rows" << allFields << "";
    QTest::newRow("no rows") << makeFile("empty.db", {}, schema) << "rows" << allFields << "";

    // The file's own rules: conflict clauses that would replace or drop rows,
    // triggers that refuse, ignore or widen a write, a view with triggers of
    // its own and a column under the row key's name.
    const QList<QVariantList> distinct = {{"杭州市", "浙江", "310000", "0571", "", "330100"},
                                          {"北京市", "北京", "100000", "010", "", "110000"},
                                          {"合肥市", "安徽", "230000", "0551", "", "340100"}};
    // The starting rows differ in every unique column, so only a write can set off a clause.
    // Giving the first row the name 合肥市 would let "replace" delete the third row: two rows gone
    // and one added, which writesOnAFile rejects.
    QTest::newRow("conflict clauses")
        << makeFile("conflicts.db", distinct,
                    "create table abcd (地区名称 text unique on conflict replace,"
                    " 省市名 text not null on conflict ignore,"
                    " 邮政编码 text primary key on conflict replace,"
                    " 电话区号 text unique on conflict ignore,"
                    " 所属地区 text not null on conflict replace default '',"
                    " 区划代码 text unique on conflict rollback)")
        << "rows" << allFields << "";
    // ti drops a new row named 杭州市 without any error, tw deletes other rows that share the new
    // name, and tl records each deletion in a second table, where the dump shows it. ts alters
    // another column of the same row, which still counts as one row changed.
    QTest::newRow("triggers") << makeFile(
        "triggers.db", distinct, schema + "; create table log (x)",
        "create trigger ti before insert on abcd when new.地区名称 = '杭州市'"
        "  begin select raise(ignore); end;"
        "create trigger tu before update on abcd when new.地区名称 is null"
        "  begin select raise(abort, '地区名称不能为空'); end;"
        "create trigger tw after update of 地区名称 on abcd"
        "  begin delete from abcd where rowid <> new.rowid and 地区名称 = new.地区名称; end;"
        "create trigger tl after delete on abcd"
        "  begin insert into log values (old.rowid); end;"
        "create trigger ts after update of 电话区号 on abcd"
        "  begin update abcd set 所属地区 = 'stamp' where rowid = new.rowid; end;")
                              << "rows" << allFields << "";
    // The triggers only write to log and never touch t, so a write through the view would seem to
    // succeed while no row of abcd changed; the extra row in log gives it away.
    QTest::newRow("view with instead-of triggers and the row key as a column") << makeFile(
        "viewtriggers.db", {},
        "create table t (地区名称 text, 省市名 text, 邮政编码 text unique, 电话区号 text);"
        "create view abcd as select rowid as _rowid_, * from t;"
        "create table log (x);"
        "create trigger vu instead of update on abcd begin insert into log values (1); end;"
        "create trigger vi instead of insert on abcd begin insert into log values (2); end;"
        "create trigger vd instead of delete on abcd begin insert into log values (3); end",
        "insert into t values ('杭州市', '浙江', '310000', '0571'),"
        " ('北京市', '北京', '100000', '010')") << "rows" << allFields << "";

    // SQLite takes an empty file for an empty database, so the failure expected here is the
    // missing table, not a bad format.
    const QString zero = m_dir.filePath("zero.db");
    writeFile(zero, QByteArray());
    QTest::newRow("zero-length file") << zero << "error" << QList<int>{} << "abcd";

    const QByteArray valid = validFile(300);
    const QString truncated = m_dir.filePath("truncated.db");
    writeFile(truncated, valid.left(valid.size() / 2));
    QTest::newRow("truncated file") << truncated << "either" << QList<int>{} << "";

    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(23);
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    // fillRange counts 32-bit words, not bytes, hence the division by four.
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QString randomPath = m_dir.filePath("random.db");
    writeFile(randomPath, noise);
    QTest::newRow("random bytes") << randomPath << "error" << QList<int>{} << "not a database";

    const QString header = m_dir.filePath("header.db");
    // The SQLite header is the first 100 bytes, so the file passes as a database until its pages
    // are read.
    writeFile(header, valid.left(100) + noise.left(int(valid.size()) - 100));
    QTest::newRow("database header, random pages") << header << "either" << QList<int>{} << "";

    const QString folder = m_dir.filePath("folder.db");
    QDir().mkpath(folder);
    QTest::newRow("a folder") << folder << "error" << QList<int>{} << "folder.db";
}

void TestHostileFiles::lookupsOnAFile()
{
    QFETCH(QString, path);
    QFETCH(QString, listing);
    QFETCH(QList<int>, working);
    QFETCH(QString, message);
    // Taken before the data set opens the file, so a change made by merely opening it is caught as
    // well.
    const QByteArray before = fileBytes(path);

    Fixture::DataSet dataSet(path);
    TADOQuery &query = dataSet.query;

    const Error error = RunLookup(query, TLookupRequest());
    ++m_lookups;
    // A listing marked "either" passes both of these checks; what follows then depends on the
    // error alone.
    if (listing == QLatin1String("rows"))
        QVERIFY2(!error, qPrintable(error.message()));
    if (listing == QLatin1String("error"))
        QVERIFY2(error, "the listing opened");
    if (error) {
        // An empty expected message is contained in every text, so for those files the first half
        // is the real demand.
        QVERIFY2(!error.message().isEmpty() && error.message().contains(message),
                 qPrintable(error.message()));
        QVERIFY(!query.Active());
    } else {
        QVERIFY(query.Active());
        touchEveryCell(query);
    }
    // A failed check inside touchEveryCell has only returned from that helper, so the test has to
    // stop here itself.
    if (QTest::currentTestFailed())
        return;

    for (int field : allFields) {
        if (working.contains(field)) {
            checkLookups(query, field);
            if (QTest::currentTestFailed())
                return;
            continue;
        }
        for (TMatchMode match : {mmExact, mmContains}) {
            const Error failed = RunLookup(
                query, lookupRequest(TLookupField(field), match, QStringLiteral("杭州")));
            ++m_lookups;
            if (failed) {
                QVERIFY(!query.Active());
                // On a file that lists, only the missing column can be the cause.
                const QString expected = listing == QLatin1String("rows")
                    ? lookupColumn(TLookupField(field))
                    : message;
                QVERIFY2(!failed.message().isEmpty() && failed.message().contains(expected),
                         qPrintable(failed.message()));
            } else {
                QVERIFY2(listing == QLatin1String("either"), "a lookup on a missing column ran");
                touchEveryCell(query);
            }
        }
    }
    QVERIFY2(fileBytes(path) == before, "a lookup changed the file");
}

// Every lookup kind on the field, with texts taken from the listing among
// others; the rows must be those of the listing that the comparison picks out,
// as far as the comparison is worked out here.
void TestHostileFiles::checkLookups(TADOQuery &query, int field)
{
    // The same query object has just served other lookups, so the full listing is fetched again as
    // the base for all comparisons below.
    QVERIFY(!RunLookup(query, TLookupRequest()));
    const int column = query.fieldIndex(lookupColumn(TLookupField(field)));
    QVERIFY(column >= 0);
    QList<QVariant> cells;
    QList<QByteArray> rows;
    // The empty text, the two LIKE wildcards and a single space are tried on every file, whatever
    // its listing holds.
    QStringList texts = {QString(),
                         QStringLiteral("%"),
                         QStringLiteral("_"),
                         QStringLiteral("杭州"),
                         QStringLiteral("310000"),
                         QStringLiteral(" ")};
    for (int r = 0; r < query.recordCount(); ++r) {
        cells << query.value(r, column);
        rows << signature(query, r);
        // The text form is tested, not the cell, so an integer 310000 also supplies the text
        // 310000. Of a text longer than 200 characters the last 20 are used, which should be found
        // by contains but not by exact.
        const QString text = query.value(r, column).toString();
        if (comparableText(text))
            texts << (text.size() > 200 ? text.right(20) : text);
    }

    for (const QString &text : texts) {
        for (TMatchMode match : {mmExact, mmContains}) {
            const TLookupRequest request = lookupRequest(TLookupField(field), match, text);
            const QString what = QStringLiteral("%1 %2 '%3'")
                                     .arg(lookupColumn(TLookupField(field)),
                                          match == mmExact ? "exact" : "contains", text.left(40));
            const Error error = RunLookup(query, request);
            ++m_lookups;
            QVERIFY2(!error, qPrintable(what + ": " + error.message()));
            touchEveryCell(query);
            QList<QByteArray> expected;
            QList<QByteArray> unknown;
            for (int r = 0; r < cells.size(); ++r) {
                // NULL matches neither comparison, so its row is not expected, not even for an
                // empty text.
                if (cells[r].isNull())
                    continue;
                // The row may or may not be found, since the engine's rules for its type decide;
                // it is set aside instead of being guessed.
                if (!comparableText(cells[r]))
                    unknown << rows[r];
                else if (match == mmExact
                             ? LookupCheck::exactMatches(cells[r].toString(), text)
                             : LookupCheck::likeMatches(cells[r].toString(), '%' + text + '%'))
                    expected << rows[r];
            }
            QList<QByteArray> found;
            for (int r = 0; r < query.recordCount(); ++r) {
                const QByteArray row = signature(query, r);
                QVERIFY2(rows.contains(row),
                         qPrintable(what + ": a row that is not in the listing"));
                // Rows set aside above must still come from the listing, but they take no part in
                // the comparison of the results.
                if (!unknown.contains(row))
                    found << row;
            }
            // Sorting makes the order of rows irrelevant while rows that occur twice must still be
            // found twice.
            std::sort(expected.begin(), expected.end());
            std::sort(found.begin(), found.end());
            QVERIFY2(found == expected,
                     qPrintable(QStringLiteral("%1: %2 rows, expected %3")
                                    .arg(what)
                                    .arg(found.size())
                                    .arg(expected.size())));
        }
    }
}

// A valid file with bytes overwritten at random places, many times over.
void TestHostileFiles::damagedFiles()
{
    const QByteArray valid = validFile(300);
    const QString path = m_dir.filePath(QStringLiteral("damaged.db"));
    QRandomGenerator random(29);
    const int trials = 150;
    int opened = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // Each trial starts again from the whole file, so damage does not add up from one trial to
        // the next.
        QByteArray damaged = valid;
        const int spots = 1 + random.bounded(8);
        for (int s = 0; s < spots; ++s) {
            const int at = random.bounded(int(damaged.size()));
            // The run is cut at the end of the file: starting five bytes before it, a drawn length
            // of 16 becomes 5.
            const int length = qMin(1 + random.bounded(16), int(damaged.size()) - at);
            for (int i = 0; i < length; ++i)
                damaged[at + i] = char(random.bounded(256));
        }
        writeFile(path, damaged);

        // Created inside the loop so that it is gone before the next trial overwrites the same
        // path.
        Fixture::DataSet dataSet(path);
        TADOQuery &query = dataSet.query;
        // One listing and two lookups on each of the four fields make nine requests a file, 1350
        // over the 150 trials.
        QList<TLookupRequest> requests = {TLookupRequest()};
        for (int field : allFields) {
            requests << lookupRequest(TLookupField(field), mmExact, QStringLiteral("地区1"))
                     << lookupRequest(TLookupField(field), mmContains, "1");
        }
        for (const TLookupRequest &request : requests) {
            const Error error = RunLookup(query, request);
            ++m_lookups;
            if (error) {
                // Which requests fail depends on where the damage fell, so either outcome is
                // accepted as long as a failure has a message and leaves the query closed.
                QVERIFY2(!error.message().isEmpty(),
                         qPrintable(QStringLiteral("trial %1").arg(trial)));
                QVERIFY(!query.Active());
            } else {
                // Adds one only when the full listing itself succeeded, so a file is counted at
                // most once.
                opened += request.Kind == lkFullListing;
                touchEveryCell(query);
            }
        }
        QVERIFY2(fileBytes(path) == damaged,
                 qPrintable(QStringLiteral("trial %1 changed the file").arg(trial)));
    }
    qInfo("%d damaged files, %d of them listed", trials, opened);
}

void TestHostileFiles::writesOnAFile_data()
{
    lookupsOnAFile_data();
}

namespace {

// Every table of the file, each a sorted list of its rows (value kinds
// included), and the check of the file as a whole.
QMap<QString, QStringList> dump(const QString &path)
{
    QMap<QString, QStringList> tables;
    // The leading space keeps this entry apart from the table names, so it can be compared along
    // with them.
    tables.insert(QStringLiteral(" integrity"), {Fixture::integrity(path)});
    // Views are not listed, so for a file whose abcd is a view the map has no abcd entry and its
    // rows come out as an empty list.
    const QString tableNames
        = QStringLiteral("select name from sqlite_schema where type = 'table'");
    for (const QVariantList &table : Fixture::select(path, tableNames)) {
        QStringList rows;
        const QString name = table[0].toString();
        for (const QVariantList &row :
             Fixture::select(path, "select * from " + StatementText::quotedName(name))) {
            QStringList cells;
            // The type id makes a write that turns the text '1' into the number 1 show up as a
            // changed row.
            for (const QVariant &cell : row)
                cells << QString::number(cell.typeId()) + QLatin1Char(':') + cell.toString();
            rows << cells.join(QChar(0x1f));
        }
        rows.sort();
        tables.insert(name, rows);
    }
    return tables;
}

// The rows of the first list not in the second, each as often as it is
// there more often.
QStringList missingFrom(QStringList rows, const QStringList &others)
{
    // Takes off one occurrence at a time from its own copy of the list: {a, a, b} without {a, c}
    // leaves {a, b}.
    for (const QString &row : others)
        rows.removeOne(row);
    return rows;
}

} // namespace

// A save, a new row and a deletion on every file that lists: each is refused
// with a message and changes nothing, or changes exactly one row of abcd and
// nothing else in the file.
void TestHostileFiles::writesOnAFile()
{
    QFETCH(QString, path);
    QFETCH(QString, listing);
    if (listing != QLatin1String("rows"))
        QSKIP("no rows to write");
    // Works on a copy so that the file made for the table of cases stays as it was. QFile::copy
    // does not overwrite, so the previous case's copy has to go first.
    const QString copy = m_dir.filePath(QStringLiteral("writes.db"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(path, copy));

    Fixture::DataSet dataSet(copy);
    TADOQuery &query = dataSet.query;
    QVERIFY(!RunLookup(query, TLookupRequest()));
    // Stays -1 if every column is read-only; the edit and the new row are then posted without
    // setting a value.
    int editable = -1;
    for (int c = 0; c < query.fieldCount() && editable < 0; ++c) {
        if (!query.field(c).readOnly)
            editable = c;
    }

    // The three actions run on the same copy, one after another, so each starts from what the one
    // before left and takes its own dump first.
    for (const char *verb : {"edit", "insert", "delete"}) {
        const QString action = QLatin1String(verb);
        QVERIFY(!RunLookup(query, TLookupRequest()));
        const int rows = query.recordCount();
        const QMap<QString, QStringList> before = dump(copy);
        Error error;
        if (action == QLatin1String("delete")) {
            error = query.remove();
        } else {
            const bool editing = action == QLatin1String("edit");
            error = editing ? query.edit() : query.append();
            // Another row's value, what a conflict clause or trigger takes
            // up; the first row is the one edited, a new row goes last.
            const int other = editing ? rows - 1 : 0;
            // With three rows an edit copies the value of the third and a new row that of the
            // first. With a single row to edit, or none at all, there is no other row to copy from
            // and the fixed text is used.
            if (!error && editable >= 0 && other > (editing ? 0 : -1) && other < rows)
                error = query.setFieldValue(editable, query.value(other, editable));
            else if (!error && editable >= 0)
                error = query.setFieldText(editable, QStringLiteral("新值"));
            if (!error)
                error = query.post();
            // Runs after success and failure alike, so a refused edit is not still pending when
            // the next action lists again.
            query.cancel();
        }
        const QMap<QString, QStringList> after = dump(copy);
        const QString what = action + QLatin1String(": ");
        // Checked before the outcome is looked at, so a refused write must leave a sound file too.
        QCOMPARE(after.value(" integrity"), QStringList{"ok"});
        if (error) {
            QVERIFY2(!error.message().isEmpty(), qPrintable(what + "a refusal without a message"));
            QVERIFY2(after == before,
                     qPrintable(what + "refused, yet the file changed: " + error.message()));
            continue;
        }
        // Deleting from an empty result may report success although nothing can be modified, since
        // there was nothing to delete.
        QVERIFY2(query.canModify() || (rows == 0 && action == QLatin1String("delete")),
                 qPrintable(what + "written through a result that cannot be modified"));
        for (auto table = before.begin(); table != before.end(); ++table) {
            if (table.key() != QLatin1String("abcd"))
                QVERIFY2(after.value(table.key()) == table.value(),
                         qPrintable(what + "table " + table.key() + " changed"));
        }
        // Rows are compared by content, so a changed row appears once as gone in its old form and
        // once as added in its new one.
        const QStringList gone = missingFrom(before.value("abcd"), after.value("abcd"));
        const QStringList added = missingFrom(after.value("abcd"), before.value("abcd"));
        bool oneRow = false;
        // None gone and none added also passes, as when a row is written back with the values it
        // already had. An edit on an empty result falls to the next branch and must add one row.
        if (action == QLatin1String("edit") && rows > 0)
            oneRow = gone.size() <= 1 && added.size() == gone.size();
        else if (action != QLatin1String("delete")) // a new row, or an empty result's first
            oneRow = gone.isEmpty() && added.size() == 1;
        else
            oneRow = gone.size() == (rows > 0 ? 1 : 0) && added.isEmpty();
        QVERIFY2(
            oneRow,
            qPrintable(
                what
                + QStringLiteral("%1 rows gone, %2 added").arg(gone.size()).arg(added.size())));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
