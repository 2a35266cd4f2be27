#include "fixture.h"
#include "htmltable.h"
#include "spreadsheetcell.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// What a spreadsheet makes of the answers: LibreOffice Calc, headless, reads
// quorvale-find's .xlsx and CSV and the clipboard's HTML table, and writes
// each back as CSV. Codes with a leading zero come back as written, and no
// text that begins as a formula does is evaluated.
class TestSpreadsheets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workbookAndClipboardTableKeepEveryCell();
    void csvEvaluatesNothing();
    void charactersXmlForbids_data();
    void charactersXmlForbids();
    void rowsAfterCharactersXmlForbidsAreKept();

private:
    QStringList find(const QStringList &arguments);
    QList<QStringList> tsvCells(const QStringList &arguments);
    // Calc's reading of each file, as rows of cells; one run of Calc for all.
    QList<QList<QStringList>> readBack(const QStringList &files, const QString &inputFilter = {});

    QTemporaryDir m_dir;
    QString m_db;
    QList<QStringList> m_written; // the answers' cells, as the tool has them
};

static const QStringList inputs
    = {"北京东城区", "呼和浩特", "010000", "=1+1", "+1+1", "-1+1", "@SUM(1;2)", "0471-6666666"};

void TestSpreadsheets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_db = m_dir.filePath("codes.db");
    Fixture::makeCodeDatabase(
        m_db,
        {
            {"北京市", "北京", "100000", "010", QVariant(), "110000"},
            {"东城区", "北京", "100010", "010", "北京市", "110101"},
            {"呼和浩特市", "内蒙古", "010000", "0471", "内蒙古自治区", "150100"},
        });
    m_written = tsvCells(QStringList{"--format", "tsv", "--"} + inputs);
    QVERIFY(m_written.size() > inputs.size());
    QCOMPARE(m_written[1].value(1), QStringLiteral("北京东城区"));
    QCOMPARE(m_written[1].value(7), QStringLiteral("010"));
}

QStringList TestSpreadsheets::find(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUORVALE_FIND_PATH), QStringList{"--db", m_db} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Tab-separated text has no quoting: each line splits into its cells.
QList<QStringList> TestSpreadsheets::tsvCells(const QStringList &arguments)
{
    QList<QStringList> rows;
    for (const QString &line : find(arguments)) {
        QStringList cells = line.split('\t');
        // The apostrophe that guards a formula there is no part of the text.
        for (QString &cell : cells) {
            if (cell.startsWith('\''))
                cell.remove(0, 1);
        }
        rows << cells;
    }
    return rows;
}

// Calc's CSV: comma-separated, quoted only where a cell needs it; no cell here
// holds a comma or a quote.
QList<QList<QStringList>> TestSpreadsheets::readBack(const QStringList &files,
                                                     const QString &inputFilter)
{
    const QString out = m_dir.filePath("calc");
    QStringList arguments
        = {"-env:UserInstallation=" + QUrl::fromLocalFile(m_dir.filePath("profile")).toString(),
           "--headless",
           "--convert-to",
           "csv:Text - txt - csv (StarCalc):44,34,76",
           "--outdir",
           out};
    if (!inputFilter.isEmpty())
        arguments << "--infilter=" + inputFilter;
    QProcess calc;
    calc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    calc.start("soffice", arguments + files);
    if (!calc.waitForFinished(120000) || calc.exitCode() != 0)
        return {};
    QList<QList<QStringList>> sheets;
    for (const QString &file : files) {
        QFile csv(QDir(out).filePath(QFileInfo(file).completeBaseName() + ".csv"));
        if (!csv.open(QIODevice::ReadOnly))
            return {};
        QList<QStringList> rows;
        for (const QString &line : QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts))
            rows << QString(line).remove('\r').split(',');
        sheets << rows;
    }
    return sheets;
}

void TestSpreadsheets::workbookAndClipboardTableKeepEveryCell()
{
    const QString workbook = m_dir.filePath("answers.xlsx");
    QVERIFY(find(QStringList{"--format", "xlsx", "-o", workbook, "--"} + inputs).isEmpty());
    QVERIFY(QFile::exists(workbook));
    // Calc opens HTML as a sheet when the name says spreadsheet.
    const QString table = m_dir.filePath("clipboard.xls");
    QFile html(table);
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write(HtmlTable::html(m_written[0], m_written.mid(1), {0}).toUtf8());
    html.close();

    const QList<QList<QStringList>> sheets = readBack({workbook, table});
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[0], m_written); // 010, 010000, =1+1 ... all as written
    QCOMPARE(sheets[1], m_written);
}

// Opened as it comes, the CSV loses the zeros of codes (the README says how
// to keep them) but evaluates no input; opened with its columns as text, as
// the README says, every cell is as written, the guarding apostrophe shown.
void TestSpreadsheets::csvEvaluatesNothing()
{
    const QString path = m_dir.filePath("answers.csv");
    QVERIFY(find(QStringList{"--bom", "-o", path, "--"} + inputs).isEmpty());
    const QString csvFilter = "Text - txt - csv (StarCalc):44,34,76,1";
    QList<QList<QStringList>> sheets = readBack({path}, csvFilter);
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets[0].size(), m_written.size());
    QList<QStringList> guarded = m_written;
    for (int r = 1; r < guarded.size(); ++r) {
        const QString input = guarded[r].value(1);
        if (!QString("=+-@").contains(input.front()))
            continue;
        guarded[r][1] = "'" + input;
        QCOMPARE(sheets[0][r].value(1), guarded[r][1]);
    }

    QStringList textColumns;
    for (int c = 1; c <= m_written[0].size(); ++c)
        textColumns << QString::number(c) << "2";
    sheets = readBack({path}, csvFilter + "," + textColumns.join('/'));
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets[0], guarded);
}

// XML 1.0 has no way to write these, not even as a character reference.
void TestSpreadsheets::charactersXmlForbids_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    const QString stand(QChar::ReplacementCharacter);
    QTest::newRow("U+FFFE") << QStringLiteral("\uFFFE杭州") << stand + QStringLiteral("杭州");
    QTest::newRow("U+FFFF") << QStringLiteral("杭\uFFFF州") << QStringLiteral("杭\uFFFD州");
    QTest::newRow("controls") << QStringLiteral("\x01北\x08京\x0B\x0C\x1F")
                              << QStringLiteral("\uFFFD北\uFFFD京\uFFFD\uFFFD\uFFFD");
    QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("上海")
                         << QStringLiteral("\uFFFD上海");
    QTest::newRow("lone surrogates")
        << QChar(0xD840) + QStringLiteral("上") + QChar(0xDC00) << QStringLiteral("\uFFFD上\uFFFD");
    QTest::newRow("surrogates turned round")
        << QString(QChar(0xDC00)) + QChar(0xD840) << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("surrogate pair")
        << QStringLiteral("\U00020000区") << QStringLiteral("\U00020000区");
    QTest::newRow("tab, line ends") << QStringLiteral("a\tb\nc\rd") << QStringLiteral("a\tb\nc\rd");
    QTest::newRow("edges allowed") << QStringLiteral(" \uD7FF\uE000\uFFFD\U0010FFFF")
                                   << QStringLiteral(" \uD7FF\uE000\uFFFD\U0010FFFF");
}

void TestSpreadsheets::charactersXmlForbids()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QCOMPARE(SpreadsheetCell::xmlSafe(text), written);
    const QString html = HtmlTable::html({"输入"}, {{text}}, {});
    QVERIFY2(html.contains("\">" + written.toHtmlEscaped() + "</td>"), qPrintable(html));
}

// A line holding a character XML forbids made the sheet unreadable from that
// row on; it reads back with the usual stand-in, and every row after it too.
void TestSpreadsheets::rowsAfterCharactersXmlForbidsAreKept()
{
    const QStringList lines = {"北京东城区", QStringLiteral("\uFFFE呼和浩特"),
                               QStringLiteral("北\x01京\uFFFF"), "呼和浩特", "010000"};
    const QList<QStringList> written = tsvCells(QStringList{"--format", "tsv", "--"} + lines);
    QVERIFY(written.size() > lines.size());
    QList<QStringList> rows = written;
    const QRegularExpression forbidden(QStringLiteral("[\\x{0}-\\x{8}\\x{B}\\x{C}\\x{E}-\\x{1F}"
                                                      "\\x{FFFE}\\x{FFFF}]"));
    int replaced = 0;
    for (QStringList &cells : rows) {
        const QString input = cells.value(1);
        cells.replaceInStrings(forbidden, QString(QChar::ReplacementCharacter));
        replaced += cells.value(1) != input;
    }
    QCOMPARE(replaced, 2);
    QCOMPARE(rows.last().value(1), QStringLiteral("010000"));

    const QString workbook = m_dir.filePath("forbidden.xlsx");
    QVERIFY(find(QStringList{"--format", "xlsx", "-o", workbook, "--"} + lines).isEmpty());
    const QString table = m_dir.filePath("forbidden.xls");
    QFile html(table);
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write(HtmlTable::html(written[0], written.mid(1), {0}).toUtf8());
    html.close();
    // Calc reads past what a stricter reader refuses: the sheet is parsed here.
    QProcess unzip;
    unzip.start("python3",
                {"-c",
                 "import sys, zipfile; "
                 "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))",
                 workbook, "xl/worksheets/sheet1.xml"});
    QVERIFY(unzip.waitForFinished(60000) && unzip.exitCode() == 0);
    QXmlStreamReader sheet(unzip.readAllStandardOutput());
    int sheetRows = 0;
    while (!sheet.atEnd()) {
        if (sheet.readNext() == QXmlStreamReader::StartElement && sheet.name() == u"row")
            ++sheetRows;
    }
    QVERIFY2(!sheet.hasError(),
             qPrintable(QStringLiteral("row %1: %2").arg(sheetRows).arg(sheet.errorString())));
    QCOMPARE(sheetRows, rows.size());

    const QList<QList<QStringList>> sheets = readBack({workbook, table});
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[0], rows);
    QCOMPARE(sheets[1], rows);
}

QTEST_GUILESS_MAIN(TestSpreadsheets)
#include "tst_spreadsheets.moc"
