// The shape of the default database that the data build writes.

#include "csv.h"
#include "sqlitequery.h"

#include "regions.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <QtTest>

namespace {

const QString dbPath = QStringLiteral(CODEDB_FILE);
const QString sourcesDir = QStringLiteral(CODEDB_SOURCES_DIR);
const QString factsDir = QStringLiteral(CODEDB_FACTS_DIR);

const QStringList allRegionNames = regionNames();

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The records of one of our CSV files, as the data build reads them.
QList<QStringList> csvLines(const QString &path)
{
    QList<QStringList> lines;
    CodeDb::CsvTable table;
    if (Error error = CodeDb::readCsvFile(path, &table))
        qWarning("%s", qPrintable(error.message()));
    for (const CodeDb::CsvRecord &record : table.records)
        lines << record.fields;
    return lines;
}

struct Build
{
    int exitCode = -1;
    QString errors;
};

Build runBuild(const QString &sources, const QString &facts, const QString &out)
{
    QProcess process;
    process.start(QStringLiteral(BUILDCODEDB_PATH),
                  {QStringLiteral("--sources"), sources, QStringLiteral("--facts"), facts,
                   QStringLiteral("--taiwan"), QStringLiteral(CODEDB_TAIWAN_DIR),
                   QStringLiteral("--edition"), QString::number(CODEDB_EDITION), out});
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    const QStringList names = QDir(from).entryList(QDir::Files);
    for (const QString &name : names) {
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return !names.isEmpty();
}

} // namespace

// Fails the calling test if the query fails, so an empty answer always means "no rows".
#define QUERY(rows, sql) \
    QList<QStringList> rows; \
    if (const Error error = query(dbPath, sql, &rows)) \
    QFAIL(qPrintable(error.message()))

class TestCodeDb : public QObject
{
    Q_OBJECT

private slots:
    void columns();
    void carriesItsEdition();
    void textColumnsIgnoreTrailingBlanks_data();
    void textColumnsIgnoreTrailingBlanks();
    void valuesHaveTheirForm_data();
    void valuesHaveTheirForm();
    void regionNamesAreExactlyTheList();
    void noPlaceTwiceUnderOneParent();
    void everyParentIsARow();
    void divisionCodesFitTheirRegion();
    void placesAreExactlyTheDivisionList();
    void placesOfTheCurrentMap_data();
    void placesOfTheCurrentMap();
    void postalCodesLieInTheirProvincesZones();
    void noPlaceholderPostalCodes();
    void everyUnitHasItsCodes();
    void currentAreaCodes_data();
    void currentAreaCodes();
    void taiwanRows_data();
    void taiwanRows();
    void rebuildIsByteIdentical();
    void buildStopsOnUnsettledValues_data();
    void buildStopsOnUnsettledValues();
};

void TestCodeDb::columns()
{
    QUERY(rows, QStringLiteral("SELECT name FROM pragma_table_info('abcd') ORDER BY cid"));
    QCOMPARE(rows,
             (QList<QStringList>{{QStringLiteral("地区名称")},
                                 {QStringLiteral("省市名")},
                                 {QStringLiteral("邮政编码")},
                                 {QStringLiteral("电话区号")},
                                 {QStringLiteral("所属地区")},
                                 {QStringLiteral("区划代码")}}));
}

// Installed copies take up a new default by its edition, a date no older than the
// newest source (the division list as of 2024-12-31).
void TestCodeDb::carriesItsEdition()
{
    QUERY(rows, QStringLiteral("PRAGMA user_version"));
    QCOMPARE(rows, (QList<QStringList>{{QString::number(CODEDB_EDITION)}}));
    const QDate date = QDate::fromString(rows[0][0], QStringLiteral("yyyyMMdd"));
    QVERIFY2(date.isValid(), qPrintable(rows[0][0]));
    QVERIFY(date > QDate(2024, 12, 31));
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
    QUERY(sample,
          QStringLiteral("SELECT \"%1\" FROM abcd WHERE \"%1\" IS NOT NULL ORDER BY rowid LIMIT 1")
              .arg(column));
    QCOMPARE(sample.size(), 1);
    const QString value = sample[0][0];
    QUERY(counts,
          QStringLiteral("SELECT (SELECT count(*) FROM abcd WHERE \"%1\" = '%2'),"
                         "       (SELECT count(*) FROM abcd WHERE \"%1\" = '%2   ')")
              .arg(column, value));
    QCOMPARE(counts[0][1], counts[0][0]);

    QUERY(
        indexes,
        QStringLiteral("SELECT il.name FROM pragma_index_list('abcd') AS il"
                       " WHERE (SELECT group_concat(name) FROM pragma_index_info(il.name)) = '%1'")
            .arg(column));
    QCOMPARE(indexes.size(), 1);
}

void TestCodeDb::valuesHaveTheirForm_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("rows");
    const QString all = QStringLiteral("1");
    QTest::newRow("postal code") << QStringLiteral("邮政编码") << QStringLiteral("^[0-9]{6}$")
                                 << QStringLiteral("\"省市名\" <> '台湾'");
    QTest::newRow("Taiwan postal code")
        << QStringLiteral("邮政编码") << QStringLiteral("^[1-9][0-9]{2}$")
        << QStringLiteral("\"省市名\" = '台湾'");
    QTest::newRow("area code") << QStringLiteral("电话区号") << QStringLiteral("^0[0-9]{2,}$")
                               << all;
    QTest::newRow("division code")
        << QStringLiteral("区划代码") << QStringLiteral("^[0-9]{6}$") << all;
    QTest::newRow("place name") << QStringLiteral("地区名称") << QStringLiteral("^\\S(.*\\S)?$")
                                << all;
    QTest::newRow("parent name") << QStringLiteral("所属地区") << QStringLiteral("^\\S(.*\\S)?$")
                                 << all;
}

// Unknown values are NULL, never '', and known ones have their form exactly.
void TestCodeDb::valuesHaveTheirForm()
{
    QFETCH(QString, column);
    QFETCH(QString, pattern);
    QFETCH(QString, rows);
    const QRegularExpression re(pattern);
    QUERY(values,
          QStringLiteral(
              "SELECT DISTINCT \"%1\" COLLATE BINARY FROM abcd WHERE \"%1\" IS NOT NULL AND %2")
              .arg(column, rows));
    QVERIFY(!values.isEmpty());
    for (const QStringList &row : values)
        QVERIFY2(re.match(row[0]).hasMatch(),
                 qPrintable(QStringLiteral("%1: \"%2\"").arg(column, row[0])));
}

void TestCodeDb::regionNamesAreExactlyTheList()
{
    QUERY(rows, QStringLiteral("SELECT DISTINCT \"省市名\" COLLATE BINARY FROM abcd"));
    QStringList found;
    for (const QStringList &row : rows)
        found << row[0];
    QStringList expected = allRegionNames;
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

// Same-named places (there are many 西湖区 and 城关镇) must be told apart by their parent.
void TestCodeDb::noPlaceTwiceUnderOneParent()
{
    QUERY(rows,
          QStringLiteral("SELECT \"所属地区\", \"省市名\", \"地区名称\", count(*) FROM abcd"
                         " GROUP BY \"所属地区\", \"省市名\", \"地区名称\" HAVING count(*) > 1"));
    QCOMPARE(rows, QList<QStringList>());
}

// A parent comes before its children: by division code, or for Taiwan's places,
// which have none, by row order.
void TestCodeDb::everyParentIsARow()
{
    QUERY(orphans,
          QStringLiteral(
              "SELECT \"地区名称\", \"所属地区\" FROM abcd AS a WHERE \"所属地区\" IS NOT NULL"
              " AND NOT EXISTS (SELECT 1 FROM abcd AS p WHERE p.\"地区名称\" = a.\"所属地区\""
              " AND p.\"省市名\" = a.\"省市名\" AND (p.\"区划代码\" < a.\"区划代码\""
              " OR (a.\"区划代码\" IS NULL AND p.rowid < a.rowid)))"));
    QCOMPARE(orphans, QList<QStringList>());
}

// Countries have no division code and are dialled with the international prefix;
// every other row's code starts with its province's two digits. Taiwan's places
// have no code in the national list, so only 台湾省 itself has one.
void TestCodeDb::divisionCodesFitTheirRegion()
{
    QUERY(countries,
          QStringLiteral("SELECT \"地区名称\" FROM abcd WHERE \"省市名\" IN ('非洲', '美洲')"
                         " AND (\"区划代码\" IS NOT NULL OR \"电话区号\" NOT LIKE '00_%')"));
    QCOMPARE(countries, QList<QStringList>());
    QUERY(mixed,
          QStringLiteral(
              "SELECT \"省市名\" FROM abcd WHERE \"省市名\" NOT IN ('非洲', '美洲')"
              " GROUP BY \"省市名\" HAVING count(DISTINCT substr(\"区划代码\", 1, 2)) != 1"));
    QCOMPARE(mixed, QList<QStringList>());
    QUERY(uncoded,
          QStringLiteral(
              "SELECT \"地区名称\" FROM abcd WHERE \"省市名\" NOT IN ('非洲', '美洲', '台湾')"
              " AND \"区划代码\" IS NULL"));
    QCOMPARE(uncoded, QList<QStringList>());
    QUERY(taiwan,
          QStringLiteral("SELECT \"地区名称\", \"区划代码\" FROM abcd WHERE \"省市名\" = '台湾' "
                         "AND \"区划代码\" IS NOT NULL"));
    QCOMPARE(taiwan, (QList<QStringList>{{QStringLiteral("台湾省"), QStringLiteral("710000")}}));
    QUERY(repeated,
          QStringLiteral("SELECT \"区划代码\" FROM abcd WHERE \"区划代码\" IS NOT NULL"
                         " GROUP BY \"区划代码\" HAVING count(*) > 1"));
    QCOMPARE(repeated, QList<QStringList>());
}

// The places with a division code are exactly those of the committed division list
// (the 2024 national list, with the districts of Hong Kong and Macau), each once,
// under its own name and with the parent its code gives.
void TestCodeDb::placesAreExactlyTheDivisionList()
{
    QHash<QString, QString> names;
    for (const QStringList &line :
         csvLines(QDir(sourcesDir).filePath(QStringLiteral("divisions.csv"))))
        names.insert(line[0], line[1]);
    QVERIFY(names.size() > 3000);

    QUERY(rows,
          QStringLiteral("SELECT \"区划代码\", \"地区名称\", ifnull(\"所属地区\", '') FROM abcd "
                         "WHERE \"区划代码\" IS NOT NULL"));
    QStringList wrong;
    QSet<QString> seen;
    for (const QStringList &row : rows) {
        const QString &code = row[0];
        seen.insert(code);
        QString parent;
        if (!code.endsWith(QLatin1String("0000"))) {
            const QString prefecture = code.left(4) + QLatin1String("00");
            parent = !code.endsWith(QLatin1String("00")) && names.contains(prefecture)
                ? names.value(prefecture)
                : names.value(code.left(2) + QLatin1String("0000"));
        }
        if (!names.contains(code) || names.value(code) != row[1] || parent != row[2])
            wrong << row.join(QLatin1Char(' '));
    }
    QCOMPARE(wrong, QStringList());
    QStringList missing;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (!seen.contains(it.key()))
            missing << it.key() + QLatin1Char(' ') + it.value();
    }
    QCOMPARE(missing, QStringList());
}

void TestCodeDb::placesOfTheCurrentMap_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("present");
    const QList<std::tuple<const char *, const char *, bool>> cases = {
        // Units that became others since 2021, beside their successors.
        {"350427", "沙县", false},
        {"350405", "沙县区", true},
        {"410322", "孟津县", false},
        {"410308", "孟津区", true},
        {"654223", "沙湾县", false},
        {"654203", "沙湾市", true},
        {"330103", "下城区", false},
        {"540422", "米林县", false},
        {"540481", "米林市", true},
        {"540530", "错那县", false},
        {"540581", "错那市", true},
        {"460321", "西沙群岛", false},
        {"460302", "西沙区", true},
        {"460303", "南沙区", true},
        // Numbered for statistics only, not divisions.
        {"232761", "加格达奇区", false},
        {"632857", "大柴旦行政委员会", false},
        // New since 2021.
        {"659012", "白杨市", true},
        {"653228", "和康县", true},
        {"653229", "和安县", true},
        {"820007", "路氹填海区", true},
        {"820007", "路凼填海区", false},
    };
    for (const auto &[code, name, present] : cases)
        QTest::newRow(name) << QString::fromLatin1(code) << QString::fromUtf8(name) << present;
}

void TestCodeDb::placesOfTheCurrentMap()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(bool, present);
    // A unit that is gone must not linger anywhere in its prefecture, under any code.
    QUERY(rows,
          QStringLiteral("SELECT \"区划代码\" FROM abcd WHERE \"地区名称\" = '%1' AND %2")
              .arg(name,
                   present
                       ? QStringLiteral("\"区划代码\" = '%1'").arg(code)
                       : QStringLiteral("substr(\"区划代码\", 1, 4) = '%1'").arg(code.left(4))));
    QCOMPARE(rows.size(), present ? 1 : 0);
}

// Six digits whose first two name one of the province's postal zones, or of the
// zones that facts/postal-zones.csv adds for a prefecture or county served from a
// neighbouring province. Taiwan's three-digit codes are of their own system.
void TestCodeDb::postalCodesLieInTheirProvincesZones()
{
    QHash<QString, QStringList> zones;
    for (const QStringList &line :
         csvLines(QDir(factsDir).filePath(QStringLiteral("postal-zones.csv"))))
        zones.insert(line[0], line[2].split(QLatin1Char(' ')));
    QVERIFY(zones.size() >= 31);

    QUERY(rows,
          QStringLiteral("SELECT \"区划代码\", \"地区名称\", \"邮政编码\" FROM abcd"
                         " WHERE \"邮政编码\" IS NOT NULL AND \"省市名\" <> '台湾'"));
    QVERIFY(rows.size() > 3000);
    QStringList outside;
    for (const QStringList &row : rows) {
        const QString &code = row[0];
        const QString zone = row[2].left(2);
        const bool fits = zones.value(code.left(2) + QLatin1String("0000")).contains(zone)
            || zones.value(code.left(4) + QLatin1String("00")).contains(zone)
            || zones.value(code).contains(zone);
        if (row[2].size() != 6 || !fits)
            outside << row.join(QLatin1Char(' '));
    }
    QCOMPARE(outside, QStringList());
}

// 999077 and 999078 stand for Hong Kong and Macau in international mail; they are no
// postal codes, and neither place has any.
void TestCodeDb::noPlaceholderPostalCodes()
{
    QUERY(placeholders,
          QStringLiteral("SELECT \"地区名称\", \"邮政编码\" FROM abcd WHERE \"邮政编码\" LIKE '99%'"
                         " OR (\"省市名\" IN ('香港', '澳门') AND \"邮政编码\" IS NOT NULL)"));
    QCOMPARE(placeholders, QList<QStringList>());
}

// Every prefecture-level and county-level unit of the mainland can be dialled, and
// every prefecture-level unit has a postal code: its own or its seat's.
void TestCodeDb::everyUnitHasItsCodes()
{
    QUERY(noArea,
          QStringLiteral(
              "SELECT \"区划代码\", \"地区名称\" FROM abcd WHERE \"区划代码\" NOT LIKE '%0000'"
              " AND \"电话区号\" IS NULL"));
    QCOMPARE(noArea, QList<QStringList>());
    QUERY(noPostal,
          QStringLiteral("SELECT \"区划代码\", \"地区名称\" FROM abcd WHERE \"区划代码\" LIKE '%00'"
                         " AND \"区划代码\" NOT LIKE '%0000' AND \"邮政编码\" IS NULL"));
    QCOMPARE(noPostal, QList<QStringList>());
}

void TestCodeDb::currentAreaCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("areaCode");
    // Changed since the 2010 national list, or missing from it.
    QTest::newRow("开封市") << QStringLiteral("410200") << QStringLiteral("0371");
    QTest::newRow("兰考县") << QStringLiteral("410225") << QStringLiteral("0371");
    QTest::newRow("眉山市") << QStringLiteral("511400") << QStringLiteral("028");
    QTest::newRow("资阳市") << QStringLiteral("512000") << QStringLiteral("028");
    QTest::newRow("亳州市") << QStringLiteral("341600") << QStringLiteral("0558");
    QTest::newRow("咸阳市") << QStringLiteral("610400") << QStringLiteral("029");
    QTest::newRow("彬州市") << QStringLiteral("610482") << QStringLiteral("029");
    QTest::newRow("海西蒙古族藏族自治州") << QStringLiteral("632800") << QStringLiteral("0977");
    QTest::newRow("茫崖市") << QStringLiteral("632803") << QStringLiteral("0977");
    // A county under its old name in the area-code list: a fact of ours says its code.
    QTest::newRow("沙湾市") << QStringLiteral("654203") << QStringLiteral("0993");
}

void TestCodeDb::currentAreaCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, areaCode);
    QUERY(rows,
          QStringLiteral("SELECT \"电话区号\" FROM abcd WHERE \"区划代码\" = '%1'").arg(code));
    QCOMPARE(rows, (QList<QStringList>{{areaCode}}));
}

void TestCodeDb::taiwanRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("postalCode");
    QTest::addColumn<QString>("areaCode");
    // A city, and districts: simplified names, Taiwan's own three-digit codes, and the
    // local area code as dialled from the mainland, with the exceptions to a county's.
    QTest::newRow("city") << QStringLiteral("台北市") << QStringLiteral("台湾省") << nullText
                          << QStringLiteral("008862");
    QTest::newRow("district") << QStringLiteral("万华区") << QStringLiteral("台北市")
                              << QStringLiteral("108") << QStringLiteral("008862");
    QTest::newRow("county's code") << QStringLiteral("苗栗市") << QStringLiteral("苗栗县")
                                   << QStringLiteral("360") << QStringLiteral("0088637");
    QTest::newRow("district's own code") << QStringLiteral("卓兰镇") << QStringLiteral("苗栗县")
                                         << QStringLiteral("369") << QStringLiteral("008864");
    QTest::newRow("island district") << QStringLiteral("乌坵乡") << QStringLiteral("金门县")
                                     << QStringLiteral("896") << QStringLiteral("00886826");
    QTest::newRow("Matsu") << QStringLiteral("南竿乡") << QStringLiteral("连江县")
                           << QStringLiteral("209") << QStringLiteral("00886836");
}

void TestCodeDb::taiwanRows()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, postalCode);
    QFETCH(QString, areaCode);
    QUERY(rows,
          QStringLiteral(
              "SELECT ifnull(\"邮政编码\", '%1'), \"电话区号\", ifnull(\"区划代码\", '%1') "
              "FROM abcd"
              " WHERE \"省市名\" = '台湾' AND \"地区名称\" = '%2' AND \"所属地区\" = '%3'")
              .arg(nullText, name, parent));
    QCOMPARE(rows, (QList<QStringList>{{postalCode, areaCode, nullText}}));

    QUERY(shape,
          QStringLiteral(
              "SELECT count(*), count(\"邮政编码\"), count(DISTINCT \"所属地区\") FROM abcd"
              " WHERE \"省市名\" = '台湾' AND \"所属地区\" <> '台湾省'"));
    QCOMPARE(shape[0][0], shape[0][1]); // every district has its postal code
    QUERY(counties,
          QStringLiteral("SELECT count(*) FROM abcd WHERE \"省市名\" = '台湾' AND \"所属地区\" = "
                         "'台湾省'"));
    QCOMPARE(shape[0][2], counties[0][0]); // and every county or city has districts
}

void TestCodeDb::rebuildIsByteIdentical()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString again = dir.filePath(QStringLiteral("again.db"));
    const Build build = runBuild(sourcesDir, factsDir, again);
    QVERIFY2(build.exitCode == 0, qPrintable(build.errors));
    const QByteArray original = readFile(dbPath);
    QVERIFY(!original.isEmpty());
    QVERIFY(readFile(again) == original);
}

void TestCodeDb::buildStopsOnUnsettledValues_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("from"); // a pattern matching once
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");
    const QString postcodes = QStringLiteral("sources/postcodes.csv");
    const QString decisions = QStringLiteral("facts/postcode-decisions.csv");
    QTest::newRow("value failing a check, no decision")
        << decisions << QStringLiteral("410704,凤泉区,4453011,453011,format,[^\n]*\n") << QString()
        << QStringLiteral("410704 凤泉区 4453011 (format)");
    QTest::newRow("decision for another value")
        << postcodes << QStringLiteral("410704,凤泉区,4453011")
        << QStringLiteral("410704,凤泉区,4530111")
        << QStringLiteral("410704 凤泉区: the line is for source value 4453011");
    QTest::newRow("decision naming a check the value passes")
        << decisions << QStringLiteral("453011,format,") << QStringLiteral("453011,zone,")
        << QStringLiteral("check zone does not fit");
    QTest::newRow("kept value outside the zones")
        << decisions << QStringLiteral("4453011,453011,") << QStringLiteral("4453011,553011,")
        << QStringLiteral("410704 凤泉区 553011");
    QTest::newRow("kept value against our facts")
        << decisions << QStringLiteral("673200,673100,") << QStringLiteral("673200,673200,")
        << QStringLiteral("codes.csv says 673100");
    QTest::newRow("code of another prefecture")
        << postcodes << QStringLiteral("130102,长安区,050000")
        << QStringLiteral("130102,长安区,062650")
        << QStringLiteral("130102 长安区 062650 (shared)");
    QTest::newRow("delivery office's code for a county")
        << postcodes << QStringLiteral("130123,正定县,050800")
        << QStringLiteral("130123,正定县,050801")
        << QStringLiteral("130123 正定县 050801 (delivery-office)");
    QTest::newRow("placeholder") << postcodes << QStringLiteral("130123,正定县,050800")
                                 << QStringLiteral("130123,正定县,999077")
                                 << QStringLiteral("130123 正定县 999077 (placeholder)");
}

// A source postal code that fails a check, or a decision that no longer fits the
// source, stops the build with the case named, rather than going in unreviewed.
void TestCodeDb::buildStopsOnUnsettledValues()
{
    QFETCH(QString, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(copyFolder(sourcesDir, dir.filePath(QStringLiteral("sources"))));
    QVERIFY(copyFolder(factsDir, dir.filePath(QStringLiteral("facts"))));

    const QString path = dir.filePath(file);
    QString text = QString::fromUtf8(readFile(path));
    const QRegularExpression pattern(from);
    QCOMPARE(text.count(pattern), 1);
    text.replace(pattern, to);
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(out.write(text.toUtf8()) > 0);
    out.close();

    const Build build
        = runBuild(dir.filePath(QStringLiteral("sources")), dir.filePath(QStringLiteral("facts")),
                   dir.filePath(QStringLiteral("out.db")));
    QCOMPARE(build.exitCode, 1);
    QVERIFY2(build.errors.contains(message), qPrintable(build.errors));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.db"))));
}

QTEST_GUILESS_MAIN(TestCodeDb)
#include "tst_codedb.moc"
