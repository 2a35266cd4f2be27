// The shape of the default database that the data build writes.

#include "sqlitequery.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include "regions.h"

#include <QtTest>

namespace {

const QString kDb = QStringLiteral(CODEDB_FILE);

const QStringList kRegionNames = regionNames();

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Fails the calling test if the query fails, so an empty answer always means "no rows".
#define QUERY(rows, sql)                                                                                               \
    QString rows##Error;                                                                                               \
    const QList<QStringList> rows = query(kDb, sql, &rows##Error);                                                     \
    QVERIFY2(rows##Error.isEmpty(), qPrintable(rows##Error))

class TestCodeDb : public QObject
{
    Q_OBJECT

private slots:
    void columns();
    void textColumnsIgnoreTrailingBlanks_data();
    void textColumnsIgnoreTrailingBlanks();
    void valuesHaveTheirForm_data();
    void valuesHaveTheirForm();
    void regionNamesAreExactlyTheList();
    void noPlaceTwiceUnderOneParent();
    void everyParentIsARow();
    void divisionCodesFitTheirRegion();
    void rebuildIsByteIdentical();
};

void TestCodeDb::columns()
{
    QUERY(rows, QStringLiteral("SELECT name FROM pragma_table_info('abcd') ORDER BY cid"));
    QCOMPARE(rows, (QList<QStringList>{{QStringLiteral("地区名称")}, {QStringLiteral("省市名")},
                                       {QStringLiteral("邮政编码")}, {QStringLiteral("电话区号")},
                                       {QStringLiteral("所属地区")}, {QStringLiteral("区划代码")}}));
}

void TestCodeDb::textColumnsIgnoreTrailingBlanks_data()
{
    QTest::addColumn<QString>("column");
    for (const char *column : {"地区名称", "省市名", "邮政编码", "电话区号"})
        QTest::newRow(column) << QString::fromUtf8(column);
}

// Lookups compare with trailing blanks ignored, through the column's own collation,
// and each of these columns has an index for them.
void TestCodeDb::textColumnsIgnoreTrailingBlanks()
{
    QFETCH(QString, column);
    QUERY(sample, QStringLiteral("SELECT \"%1\" FROM abcd WHERE \"%1\" IS NOT NULL ORDER BY rowid LIMIT 1").arg(column));
    QCOMPARE(sample.size(), 1);
    const QString value = sample[0][0];
    QUERY(counts, QStringLiteral("SELECT (SELECT count(*) FROM abcd WHERE \"%1\" = '%2'),"
                                 "       (SELECT count(*) FROM abcd WHERE \"%1\" = '%2   ')").arg(column, value));
    QCOMPARE(counts[0][1], counts[0][0]);

    QUERY(indexes, QStringLiteral("SELECT il.name FROM pragma_index_list('abcd') AS il"
                                  " WHERE (SELECT group_concat(name) FROM pragma_index_info(il.name)) = '%1'").arg(column));
    QCOMPARE(indexes.size(), 1);
}

void TestCodeDb::valuesHaveTheirForm_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("postal code") << QStringLiteral("邮政编码") << QStringLiteral("^[0-9]{6}$");
    QTest::newRow("area code") << QStringLiteral("电话区号") << QStringLiteral("^0[0-9]{2,}$");
    QTest::newRow("division code") << QStringLiteral("区划代码") << QStringLiteral("^[0-9]{6}$");
    QTest::newRow("place name") << QStringLiteral("地区名称") << QStringLiteral("^\\S(.*\\S)?$");
    QTest::newRow("parent name") << QStringLiteral("所属地区") << QStringLiteral("^\\S(.*\\S)?$");
}

// Unknown values are NULL, never '', and known ones have their form exactly.
void TestCodeDb::valuesHaveTheirForm()
{
    QFETCH(QString, column);
    QFETCH(QString, pattern);
    const QRegularExpression re(pattern);
    QUERY(values, QStringLiteral("SELECT DISTINCT \"%1\" COLLATE BINARY FROM abcd WHERE \"%1\" IS NOT NULL").arg(column));
    QVERIFY(!values.isEmpty());
    for (const QStringList &row : values)
        QVERIFY2(re.match(row[0]).hasMatch(), qPrintable(QStringLiteral("%1: \"%2\"").arg(column, row[0])));
}

void TestCodeDb::regionNamesAreExactlyTheList()
{
    QUERY(rows, QStringLiteral("SELECT DISTINCT \"省市名\" COLLATE BINARY FROM abcd"));
    QStringList found;
    for (const QStringList &row : rows)
        found << row[0];
    QStringList expected = kRegionNames;
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

// Same-named places (there are many 西湖区 and 城关镇) must be told apart by their parent.
void TestCodeDb::noPlaceTwiceUnderOneParent()
{
    QUERY(rows, QStringLiteral("SELECT \"所属地区\", \"省市名\", \"地区名称\", count(*) FROM abcd"
                               " GROUP BY \"所属地区\", \"省市名\", \"地区名称\" HAVING count(*) > 1"));
    QCOMPARE(rows, QList<QStringList>());
}

void TestCodeDb::everyParentIsARow()
{
    QUERY(orphans, QStringLiteral("SELECT \"地区名称\", \"所属地区\" FROM abcd AS a WHERE \"所属地区\" IS NOT NULL"
                                  " AND NOT EXISTS (SELECT 1 FROM abcd AS p WHERE p.\"地区名称\" = a.\"所属地区\""
                                  " AND p.\"省市名\" = a.\"省市名\" AND p.\"区划代码\" < a.\"区划代码\")"));
    QCOMPARE(orphans, QList<QStringList>());
}

// Countries have no division code and are dialled with the international prefix;
// every other row's code starts with its province's two digits.
void TestCodeDb::divisionCodesFitTheirRegion()
{
    QUERY(countries, QStringLiteral("SELECT \"地区名称\" FROM abcd WHERE \"省市名\" IN ('非洲', '美洲')"
                                    " AND (\"区划代码\" IS NOT NULL OR \"电话区号\" NOT LIKE '00_%')"));
    QCOMPARE(countries, QList<QStringList>());
    QUERY(mixed, QStringLiteral("SELECT \"省市名\" FROM abcd WHERE \"省市名\" NOT IN ('非洲', '美洲')"
                                " GROUP BY \"省市名\" HAVING count(DISTINCT ifnull(substr(\"区划代码\", 1, 2), '')) != 1"));
    QCOMPARE(mixed, QList<QStringList>());
    QUERY(repeated, QStringLiteral("SELECT \"区划代码\" FROM abcd WHERE \"区划代码\" IS NOT NULL"
                                   " GROUP BY \"区划代码\" HAVING count(*) > 1"));
    QCOMPARE(repeated, QList<QStringList>());
}

void TestCodeDb::rebuildIsByteIdentical()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString again = dir.filePath(QStringLiteral("again.db"));
    QProcess build;
    build.start(QStringLiteral(BUILDCODEDB_PATH),
                {QStringLiteral("--package"), QStringLiteral(CODEDB_PACKAGE_DIR), QStringLiteral("--facts"),
                 QStringLiteral(CODEDB_FACTS_DIR), again});
    QVERIFY(build.waitForFinished(120000));
    QVERIFY2(build.exitCode() == 0, build.readAllStandardError().constData());
    const QByteArray original = readFile(kDb);
    QVERIFY(!original.isEmpty());
    QVERIFY(readFile(again) == original);
}

QTEST_GUILESS_MAIN(TestCodeDb)
#include "tst_codedb.moc"
