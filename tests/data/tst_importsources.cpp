// importsources on small upstream folders made here: what it keeps, how it matches
// postal records to units, and what it refuses.

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <QtTest>

namespace {

// Runs the importsources program as a separate process on a small input tree and checks its exit
// code, its error text and the three CSV files it writes. fixture() holds the tree as a map from
// relative path to text, keyed by these constants; writeFiles() puts it into a temporary folder,
// runImport() starts the program there and readText() fetches the results. Two tests use the
// fixture unchanged, while refuses() first alters one piece of it. Each test run has its own
// folder, so no state passes between them.
const QString divisionsFile = QStringLiteral("upstream/divisions-2024/2024.txt");
const QString postcodesFile = QStringLiteral("upstream/county-postcodes/china_zipcode_adcode.json");
const QString areaCodesFile = QStringLiteral("upstream/area-codes/district.csv");
const QString predecessorsFile = QStringLiteral("facts/predecessors.csv");

QString postcodeRecord(const char *code, const char *name, const char *zipCode)
{
    // The three values go in through one arg() call, so a percent sign inside a value would not be
    // taken for a placeholder.
    return QStringLiteral(R"({"code": "%1", "name": "%2", "cityCode": "", "provinceCode": "",)"
                          R"( "province": "", "city": "", "zipCode": "%3", "pinyin": ""})")
        .arg(QLatin1String(code), QString::fromUtf8(name), QLatin1String(zipCode));
}

// id, name, parent id, initial, initials, pinyin, middle part, suffix, code, area code, order
QString areaCodeRow(const char *name, const char *suffix, const char *code, const char *areaCode)
{
    // Eleven columns parted by tabs. Name and suffix stand apart, so 北京 and 市 must be joined
    // before they can equal the division name 北京市.
    return QStringLiteral("1\t%1\t0\tx\tx\tx\t\t%2\t%3\t%4\t1\n")
        .arg(QString::fromUtf8(name), QString::fromUtf8(suffix), QLatin1String(code),
             QLatin1String(areaCode));
}

// A province with a city and its districts, a unit a province governs directly,
// a functional zone, two districts re-numbered after the postcode list was made,
// Taiwan and Hong Kong.
QMap<QString, QString> fixture()
{
    QMap<QString, QString> files;
    // One unit per line, code, blank, name. 419001 comes without any 41 province line, and the
    // import still has to accept it.
    files[divisionsFile] = QStringLiteral(
        "110000 北京市\n110101 东城区\n110102 西城区\n130000 河北省\n130100 石家庄市\n"
        "130102 长安区\n130171 石家庄高新技术产业开发区\n419001 济源市\n460000 海南省\n"
        "460300 三沙市\n460302 西沙区\n460303 南沙区\n710000 台湾省\n810000 香港特别行政区\n");
    // 110102 is put before 110101 on purpose of order: the expected output lists them by code, so
    // input order must not leak through.
    files[postcodesFile] = QLatin1Char('[')
        + QStringList{postcodeRecord("110102", "西城区", "100032"),
                      postcodeRecord("110101", "东城区", "100010"),
                      postcodeRecord("130102", "长安区", "050000"),
                      postcodeRecord("419001000", "济源市", "454650"),
                      postcodeRecord("460301", "西沙区", "573199"),
                      postcodeRecord("460302", "南沙区", "573299"),
                      postcodeRecord("810001", "中西区", "999077"),
                      postcodeRecord("910000", "国外", "")}
              .join(QStringLiteral(",\n"))
        + QLatin1String("]\n");
    // Of these eight rows only 北京, 东城 and 济源 reach the expected output. Hong Kong's 852 is absent
    // there too, although its code and name both match a division.
    files[areaCodesFile] = areaCodeRow("北京", "市", "110000", "010")
        + areaCodeRow("东城", "区", "110101", "010")
        + areaCodeRow("西城", "区", "110199", "010")  // an older code: not this unit's row
        + areaCodeRow("长安", "县", "130102", "0311") // the code's unit under another name
        + areaCodeRow("济源", "市", "419001", "0391") + areaCodeRow("台湾", "省", "710000", "0886")
        + areaCodeRow("香港", "特别行政区", "810000", "852") + areaCodeRow("海外", "", "", "");
    // The old and new codes overlap: 460302 is 西沙区 in the division list but 南沙区 in the postcode
    // list. Matching by code alone would give 西沙区 573299 instead of 573199.
    files[predecessorsFile]
        = QStringLiteral("区划代码,地区名称,前身代码,前身名称,依据\n"
                         "460302,西沙区,460301,西沙区,same name under the old code\n"
                         "460303,南沙区,460302,南沙区,same name under the old code\n");
    return files;
}

bool writeFiles(const QDir &root, const QMap<QString, QString> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(root.filePath(it.key()));
        // The folder must be made first, since QFile does not create missing parent folders.
        // Opening without the Text flag keeps \n as it is on every platform.
        if (!root.mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly))
            return false;
        file.write(it.value().toUtf8());
    }
    return true;
}

struct Run
{
    // Stays -1 when the program did not finish normally, so it equals neither the 0 nor the 1 the
    // tests expect.
    int exitCode = -1;
    QString errors;
};

Run runImport(const QDir &root, const QString &outDir)
{
    QProcess process;
    // IMPORTSOURCES_PATH must be a macro that expands to a string literal. The arguments go as a
    // list without a shell, so paths need no quoting.
    process.start(QStringLiteral(IMPORTSOURCES_PATH),
                  {QStringLiteral("--facts"), root.filePath(QStringLiteral("facts")),
                   root.filePath(QStringLiteral("upstream")), outDir});
    // A failed start, a crash or more than 60 seconds all give the default Run, with exit code -1
    // and no error text.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

QString readText(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so callers that compare two results
    // must rule out emptiness themselves.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestImportSources : public QObject
{
    Q_OBJECT

private slots:
    void writesOurFiles();
    void rerunGivesTheSameBytes();
    void refuses_data();
    void refuses();
};

// Only code, name and value, in code order. Postal records match by code and name
// (济源市's nine-digit code included), or through a predecessor line: 西沙区 takes
// 460301's value, not that of 南沙区 which the postcode list numbers 460302.
// Functional zones stay out; Hong Kong's districts come from the postcode list.
// Area codes count only where code and name both fit, and never Taiwan's.
void TestImportSources::writesOurFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(writeFiles(root, fixture()));
    const Run run = runImport(root, dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    // Fourteen units go in and fourteen come out, but not the same ones: 130171 is dropped, and
    // 810001 is added from the postcode list.
    QCOMPARE(readText(root.filePath(QStringLiteral("divisions.csv"))),
             QStringLiteral(
                 "区划代码,地区名称\n110000,北京市\n110101,东城区\n110102,西城区\n130000,"
                 "河北省\n"
                 "130100,石家庄市\n130102,长安区\n419001,济源市\n460000,海南省\n460300,三沙市\n"
                 "460302,西沙区\n460303,南沙区\n710000,台湾省\n810000,香港特别行政区\n810001,"
                 "中西区\n"));
    // 130100 and 460300 have no postcode record and get no row, yet the run succeeds; a missing
    // record is not an error for cities as it is for the district 460303 in refuses_data().
    QCOMPARE(
        readText(root.filePath(QStringLiteral("postcodes.csv"))),
        QStringLiteral("区划代码,地区名称,邮政编码\n110101,东城区,100010\n110102,西城区,100032\n"
                       "130102,长安区,050000\n419001,济源市,454650\n460302,西沙区,573199\n"
                       "460303,南沙区,573299\n810001,中西区,999077\n"));
    QCOMPARE(readText(root.filePath(QStringLiteral("areacodes.csv"))),
             QStringLiteral("区划代码,地区名称,电话区号\n110000,北京市,010\n110101,东城区,"
                            "010\n419001,济源市,0391\n"));
}

// Two separate processes read the same input, so an order that varies from one process to the
// next, as with hash seeds, could show up. Separate output folders keep the second run from
// overwriting the first.
void TestImportSources::rerunGivesTheSameBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(writeFiles(root, fixture()));
    QVERIFY(root.mkpath(QStringLiteral("first")) && root.mkpath(QStringLiteral("second")));
    QCOMPARE(runImport(root, root.filePath(QStringLiteral("first"))).exitCode, 0);
    QCOMPARE(runImport(root, root.filePath(QStringLiteral("second"))).exitCode, 0);
    for (const char *name : {"divisions.csv", "postcodes.csv", "areacodes.csv"}) {
        const QString first
            = readText(root.filePath(QStringLiteral("first/%1").arg(QLatin1String(name))));
        // Without this, two missing files would both read as empty and compare equal.
        QVERIFY(!first.isEmpty());
        QCOMPARE(readText(root.filePath(QStringLiteral("second/%1").arg(QLatin1String(name)))),
                 first);
    }
}

// Each row names a file of the fixture, the text to replace in it, the replacement, and a part of
// the error text that must appear.
void TestImportSources::refuses_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");
    // The empty replacement deletes the line. 南沙区 is then left with a postcode record only under
    // 460302, which does not fit its code 460303.
    QTest::newRow("unit with neither a record nor a predecessor")
        << predecessorsFile
        << QStringLiteral("460303,南沙区,460302,南沙区,same name under the old code\n") << QString()
        << QStringLiteral("460303 南沙区: no postcode record with this code and name");
    // The replacement repeats "460303," at its end, so a new line is slipped in and the old one
    // stays whole.
    QTest::newRow("predecessor for a unit that has its own record")
        << predecessorsFile << QStringLiteral("460303,")
        << QStringLiteral("110101,东城区,110102,西城区,x\n460303,")
        << QStringLiteral("110101 东城区 has a postcode record of its own");
    // The code 460301 exists but under another name, so a predecessor too must match by both.
    QTest::newRow("predecessor the postcode list does not have")
        << predecessorsFile << QStringLiteral("460301,西沙区") << QStringLiteral("460301,西沙群岛")
        << QStringLiteral("the postcode list has no 460301 西沙群岛");
    // The last comma stays, so the line still has five fields and only the basis is empty.
    QTest::newRow("predecessor line without its basis")
        << predecessorsFile << QStringLiteral("460301,西沙区,same name under the old code")
        << QStringLiteral("460301,西沙区,") << QStringLiteral("says nothing of what it rests on");
    // The changed unit is the third line of the list, and the message counts lines from 1.
    QTest::newRow("division line without a six-digit code")
        << divisionsFile << QStringLiteral("110102 西城区") << QStringLiteral("11010 西城区")
        << QStringLiteral("2024.txt:3: not a six-digit code and a name");
    // The 西城区 record takes 东城区's code. The names still differ, so the repeated code alone must be
    // enough to refuse.
    QTest::newRow("postcode record listed twice")
        << postcodesFile << QStringLiteral("\"code\": \"110102\"")
        << QStringLiteral("\"code\": \"110101\"") << QStringLiteral("code 110101 listed twice");
}

// Nothing is written when a unit cannot be matched for sure: a guessed match would
// be worse than a missing postal code.
void TestImportSources::refuses()
{
    QFETCH(QString, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    QMap<QString, QString> files = fixture();
    // Guards the row itself: with no match the fixture would stay valid, and with several the edit
    // would reach further than meant.
    QCOMPARE(files[file].count(from), 1);
    files[file].replace(from, to);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(writeFiles(root, files));
    const Run run = runImport(root, dir.path());
    // Exactly 1, so that a crash or a timeout, which gives -1, does not pass for a refusal.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    // None of the three may exist, even one whose own input was sound: a bad postcode record must
    // also hold back divisions.csv.
    for (const char *name : {"divisions.csv", "postcodes.csv", "areacodes.csv"})
        QVERIFY(!QFile::exists(root.filePath(QLatin1String(name))));
}

QTEST_GUILESS_MAIN(TestImportSources)
#include "tst_importsources.moc"
