// The CSV writer against the reader: what one writes, the other reads back as it
// was, and plain fields are written plain, so that the committed files diff well.

#include "csv.h"

#include <QTemporaryDir>
#include <QtTest>

using Records = QList<QStringList>;

// Qt Test finds the private slots through moc and pairs a test with the slot of the same name plus
// _data, running it once for each row made there.
class TestCsv : public QObject
{
    Q_OBJECT

private slots:
    void readsBackWhatItWrites_data();
    void readsBackWhatItWrites();
    void quotesOnlyWhatNeedsIt_data();
    void quotesOnlyWhatNeedsIt();
};

void TestCsv::readsBackWhatItWrites_data()
{
    // The test fetches these columns by name and type at run time, so a renamed column here still
    // compiles and fails only when run.
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<Records>("records");
    const QStringList two = {QStringLiteral("区划代码"), QStringLiteral("地区名称")};
    QTest::newRow("plain") << two << Records{{QStringLiteral("330100"), QStringLiteral("杭州市")}};
    QTest::newRow("comma and quotes")
        << two
        << Records{{QStringLiteral("a,b"), QStringLiteral("\"西城\"区")},
                   {QStringLiteral("\""), QStringLiteral(",")}};
    // The last field ends in a carriage return right where its record ends, so a reader that
    // strips line ends too eagerly would lose it.
    QTest::newRow("line breaks")
        << two
        << Records{{QStringLiteral("one\ntwo"), QStringLiteral("three\r\nfour")},
                   {QStringLiteral("cr\rinside"), QStringLiteral("cr at the end\r")}};
    // A null QString equals an empty one in the comparison, so the reader may return either.
    QTest::newRow("empty fields") << two
                                  << Records{{QString(), QString()},
                                             {QStringLiteral("x"), QString()}};
    // With one column an empty record has no comma to show it is there; set between two others, it
    // would be missed if read as a blank line.
    QTest::newRow("one column, an empty record")
        << QStringList{QStringLiteral("地区名称")}
        << Records{{QStringLiteral("杭州市")}, {QString()}, {QStringLiteral("西湖区")}};
    QTest::newRow("no records") << two << Records{};
}

void TestCsv::readsBackWhatItWrites()
{
    QFETCH(QStringList, header);
    QFETCH(Records, records);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("table.csv"));
    const Error written = CodeDb::writeCsvFile(path, header, records);
    QVERIFY2(!written, qPrintable(written.message()));

    CodeDb::CsvTable table;
    const Error read = CodeDb::readCsvFile(path, header, &table);
    QVERIFY2(!read, qPrintable(read.message()));
    Records readBack;
    for (const CodeDb::CsvRecord &record : table.records)
        readBack << record.fields;
    QCOMPARE(readBack, records);
}

void TestCsv::quotesOnlyWhatNeedsIt_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("line");
    // The middle field is expected as UTF-8, three bytes to a character.
    QTest::newRow("plain") << QStringList{QStringLiteral("110102"), QStringLiteral("西城区"),
                                          QStringLiteral("100032")}
                           << QByteArray("110102,\xe8\xa5\xbf\xe5\x9f\x8e\xe5\x8c\xba,100032\n");
    // Blanks at the edges of a field stay without quotes, and the empty field is just two commas
    // in a row.
    QTest::newRow("blanks and an empty field")
        << QStringList{QStringLiteral(" a b "), QString(), QStringLiteral("c")}
        << QByteArray(" a b ,,c\n");
    QTest::newRow("comma") << QStringList{QStringLiteral("a,b"), QStringLiteral("c")}
                           << QByteArray("\"a,b\",c\n");
    // The quotes inside are doubled and the field is wrapped in two more: 8 characters become 12,
    // then the newline.
    QTest::newRow("quote") << QStringList{QStringLiteral("say \"hi\"")}
                           << QByteArray("\"say \"\"hi\"\"\"\n");
}

void TestCsv::quotesOnlyWhatNeedsIt()
{
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, line);
    QCOMPARE(CodeDb::csvLine(fields), line);
}

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
