// The loader as people use it: the mkcodedb program, its files and its messages.

#include "sqlitequery.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The columns of the table abcd. roundTrip() goes through them to find those a CSV did not name,
// so a column added to the table must be added here to be checked.
const QStringList tableColumns
    = {QStringLiteral("地区名称"), QStringLiteral("省市名"),   QStringLiteral("邮政编码"),
       QStringLiteral("电话区号"), QStringLiteral("所属地区"), QStringLiteral("区划代码")};

// The exit code stays -1 when the program did not start, ran too long or crashed. Tests of a
// refusal therefore ask for a code above 0, so that a crash does not pass as one.
struct Run
{
    int exitCode = -1;
    QString err;
};

// Runs the built program, whose path the build passes in as MKCODEDB_PATH, and waits up to 60
// seconds. A failed start also makes waitForFinished() return false. Standard error is read only
// after a normal exit.
Run mkcodedb(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(MKCODEDB_PATH), args);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Opening for writing empties a file that is already there. The file is closed on return, so the
// program started next sees all of its bytes.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file reads as empty, the same as a file without content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Double quotes make SQL take the names as columns and not as strings. Quotes inside a name are
// not doubled, which is enough for the fixed names used here.
QString quotedColumns(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted << QLatin1Char('"') + c + QLatin1Char('"');
    return quoted.join(QLatin1Char(','));
}

} // namespace

class TestMkcodedb : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void refusesBadInput_data();
    void refusesBadInput();
    void replacesOnlyWithForce();
    void edition_data();
    void edition();
};

// The CSV is given as bytes, so that marks and line ends reach the program unchanged. The expected
// values stand in the order of the CSV's header, with nullText for NULL.
void TestMkcodedb::roundTrip_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QStringList>>("expected");

    // Two quotes inside a quoted field stand for one, and a comma or newline there belongs to the
    // value. Four lines after the header's thus make fewer records: the result is two rows.
    QTest::newRow("quotes, commas, newline inside a field")
        << QByteArray("地区名称,省市名,邮政编码\n"
                      "\"西湖区, \"\"老城\"\"\",浙江,310000\n"
                      "\"第一行\n第二行\",上海,200000\n")
        << QStringList{QStringLiteral("地区名称"), QStringLiteral("省市名"),
                       QStringLiteral("邮政编码")}
        << QList<QStringList>{{QStringLiteral("西湖区, \"老城\""), QStringLiteral("浙江"),
                               QStringLiteral("310000")},
                              {QStringLiteral("第一行\n第二行"), QStringLiteral("上海"),
                               QStringLiteral("200000")}};
    // The mark's three bytes must not become part of the first column's name, and the blank line
    // must not become a row. The values are placed by the header's names, although 区划代码 comes last
    // in the table.
    QTest::newRow("CRLF, byte order mark, blank line, columns out of table order")
        << QByteArray("\xEF\xBB\xBF区划代码,电话区号,地区名称\r\n330100,0571,杭州市\r\n\r\n330106,"
                      "0571,西湖区\r\n")
        << QStringList{QStringLiteral("区划代码"), QStringLiteral("电话区号"),
                       QStringLiteral("地区名称")}
        << QList<QStringList>{
               {QStringLiteral("330100"), QStringLiteral("0571"), QStringLiteral("杭州市")},
               {QStringLiteral("330106"), QStringLiteral("0571"), QStringLiteral("西湖区")}};
    // A quoted empty field is NULL just like an unquoted one, so the second record is a row of
    // three NULLs. The two blanks after 美国 stay in the value.
    QTest::newRow("empty fields load as NULL, trailing blanks are kept")
        << QByteArray("地区名称,邮政编码,电话区号\n美国  ,,001\n\"\",\"\",\"\"\n")
        << QStringList{QStringLiteral("地区名称"), QStringLiteral("邮政编码"),
                       QStringLiteral("电话区号")}
        << QList<QStringList>{{QStringLiteral("美国  "), nullText, QStringLiteral("001")},
                              {nullText, nullText, nullText}};
    QTest::newRow("last line without a newline")
        << QByteArray("省市名\n非洲\n美洲") << QStringList{QStringLiteral("省市名")}
        << QList<QStringList>{{QStringLiteral("非洲")}, {QStringLiteral("美洲")}};
}

void TestMkcodedb::roundTrip()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, header);
    QFETCH(QList<QStringList>, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    const QString out = dir.filePath(QStringLiteral("out.db"));
    QVERIFY(writeFile(in, csv));

    // The output comes first and the CSV after it. A run that succeeds must write nothing to
    // standard error.
    const Run run = mkcodedb({out, in});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);

    QList<QStringList> rows;
    // Selects the columns in the header's order, and the rows by rowid, so the result can be
    // compared with the CSV record by record.
    QVERIFY(!query(out,
                   QStringLiteral("SELECT %1 FROM abcd ORDER BY rowid").arg(quotedColumns(header)),
                   &rows));
    QCOMPARE(rows, expected);

    // Columns the CSV does not name are left NULL.
    for (const QString &column : tableColumns) {
        if (header.contains(column))
            continue;
        QList<QStringList> set;
        QVERIFY(!query(
            out, QStringLiteral("SELECT count(*) FROM abcd WHERE \"%1\" IS NOT NULL").arg(column),
            &set));
        QCOMPARE(set, QList<QStringList>{{QStringLiteral("0")}});
    }

    // The same CSV gives the same bytes, whatever the output is called.
    const QString again = dir.filePath(QStringLiteral("again.db"));
    QCOMPARE(mkcodedb({again, in}).exitCode, 0);
    // Holds only if neither the time nor the output's name gets into the database file.
    QVERIFY(readFile(out) == readFile(again));
}

void TestMkcodedb::refusesBadInput_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("line");

    QTest::newRow("invalid byte") << QByteArray("地区名称,省市名\n杭州市,浙江\n\xff杭州,浙江\n")
                                  << 3;
    // C0 AF is a two-byte spelling of the slash, which UTF-8 allows only as the single byte 2F.
    QTest::newRow("overlong encoding") << QByteArray("地区名称\n\xc0\xaf\n") << 2;
    QTest::newRow("encoded surrogate") << QByteArray("地区名称\n杭州\n\n\xed\xa0\x80\n") << 4;
    // E6 announces a sequence of three bytes, but the file ends after the second.
    QTest::newRow("truncated sequence at the end") << QByteArray("地区名称\n\xe6\x9d") << 2;
    QTest::newRow("too few fields") << QByteArray("地区名称,省市名\n杭州市,浙江\n西湖区\n") << 3;
    QTest::newRow("too many fields, after a quoted newline")
        << QByteArray("地区名称,省市名\n\"a\nb\",浙江\nc,浙江,多余\n") << 4;
    QTest::newRow("unknown column") << QByteArray("地区名称,邮编\n杭州市,310000\n") << 1;
    QTest::newRow("column named twice") << QByteArray("地区名称,地区名称\na,b\n") << 1;
    QTest::newRow("quote never closed") << QByteArray("地区名称\nx\n\"杭州\n") << 3;
    QTest::newRow("quote inside an unquoted field") << QByteArray("地区名称\n杭\"州\n") << 2;
    QTest::newRow("no header at all") << QByteArray() << 1;
}

void TestMkcodedb::refusesBadInput()
{
    QFETCH(QByteArray, csv);
    QFETCH(int, line);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    QVERIFY(writeFile(in, csv));

    const Run run = mkcodedb({dir.filePath(QStringLiteral("out.db")), in});
    // Above 0, so that the -1 of a crash or timeout does not count as a refusal.
    QVERIFY(run.exitCode > 0);
    // The message must be exactly one line: a single newline, and that at the end.
    QVERIFY2(run.err.endsWith(QLatin1Char('\n')) && run.err.count(QLatin1Char('\n')) == 1,
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("%1:%2: ").arg(in).arg(line)), qPrintable(run.err));
    // Nothing is left behind: no output, no temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("in.csv")});
}

// The same output file goes through three runs: without --force, with --force and a bad CSV, and
// with --force and a good one. Only the last may replace it, and the text that is no database
// shows whether an earlier run touched it.
void TestMkcodedb::replacesOnlyWithForce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    const QString out = dir.filePath(QStringLiteral("out.db"));
    QVERIFY(writeFile(in, "地区名称\n杭州市\n"));
    const QByteArray before("not a database, but someone's file");
    QVERIFY(writeFile(out, before));

    const Run refused = mkcodedb({out, in});
    QVERIFY(refused.exitCode > 0);
    QVERIFY2(refused.err.contains(out), qPrintable(refused.err));
    QCOMPARE(readFile(out), before);

    // A bad CSV with --force still leaves the old file alone.
    const QString bad = dir.filePath(QStringLiteral("bad.csv"));
    QVERIFY(writeFile(bad, "地区名称\n\xff\n"));
    QVERIFY(mkcodedb({QStringLiteral("--force"), out, bad}).exitCode > 0);
    QCOMPARE(readFile(out), before);

    QCOMPARE(mkcodedb({QStringLiteral("--force"), out, in}).exitCode, 0);
    QList<QStringList> names;
    QVERIFY(!query(out, QStringLiteral("SELECT \"地区名称\" FROM abcd"), &names));
    QCOMPARE(names, QList<QStringList>{{QStringLiteral("杭州市")}});
    // The exact listing shows that neither the refused runs nor the one that replaced the file
    // left a temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("bad.csv"), QStringLiteral("in.csv"),
                          QStringLiteral("out.db")}));
}

void TestMkcodedb::edition_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("userVersion"); // empty: refused, no file
    QTest::newRow("none given") << QStringList() << QStringLiteral("0");
    QTest::newRow("a date") << QStringList{QStringLiteral("--edition"), QStringLiteral("20260101")}
                            << QStringLiteral("20260101");
    // 2147483647 is 2^31 - 1, the largest value that fits user_version, a signed number of 32
    // bits. The next case is one more and must be refused, not wrapped round to a negative number.
    QTest::newRow("the largest") << QStringList{QStringLiteral("--edition"),
                                                QStringLiteral("2147483647")}
                                 << QStringLiteral("2147483647");
    QTest::newRow("too large") << QStringList{QStringLiteral("--edition"),
                                              QStringLiteral("2147483648")}
                               << QString();
    // user_version could hold -1, but an edition with a sign is refused, and so is the +5 below.
    QTest::newRow("negative") << QStringList{QStringLiteral("--edition"), QStringLiteral("-1")}
                              << QString();
    QTest::newRow("with a sign") << QStringList{QStringLiteral("--edition"), QStringLiteral("+5")}
                                 << QString();
    QTest::newRow("not a number") << QStringList{QStringLiteral("--edition"),
                                                 QStringLiteral("2026-01-01")}
                                  << QString();
}

// Runs the program without a CSV, which still makes a database, so the edition can be checked by
// itself.
void TestMkcodedb::edition()
{
    QFETCH(QStringList, options);
    QFETCH(QString, userVersion);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out.db"));
    const Run run = mkcodedb(options + QStringList{out});
    if (userVersion.isEmpty()) {
        // Bad options must end with exactly 2, where the tests of bad CSV accept any code above 0.
        // No output file may have been made by then.
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!QFile::exists(out));
        return;
    }
    QCOMPARE(run.exitCode, 0);
    QList<QStringList> rows;
    QVERIFY(!query(out, QStringLiteral("PRAGMA user_version"), &rows));
    // query() gives values as text, so the edition is compared as a string.
    QCOMPARE(rows, QList<QStringList>{{userVersion}});
}

// Needs no display, since it sets up a QCoreApplication. The tests wait on QProcess directly and
// run no event loop of their own.
QTEST_GUILESS_MAIN(TestMkcodedb)
#include "tst_mkcodedb.moc"
